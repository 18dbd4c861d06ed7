// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Closes a connection after a last word to the peer (an A-ASSOCIATE-RJ) so that the word
// arrives: a close with input unread makes the system answer with a reset, which may destroy
// what was sent before it. The sending side is shut at once; then, on a thread of its own,
// what the peer still sends is read and dropped until it closes, or for at most
// LingerMilliseconds and LingerBytes, and the connection is closed. Takes the handle over.
// When LingerHeld connections linger already (or no thread can be had) it is closed at once.
void LingeringClose(int handle);

// Closes every lingering connection now (descriptors are short).
void CloseLingering();

constexpr int LingerMilliseconds = 1000;
constexpr size_t LingerBytes = 64 * 1024;
constexpr size_t LingerHeld = 64;
