// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Starts routine(argument) on a detached thread with a stack of stack bytes (never less than
// PTHREAD_STACK_MIN); false when no thread could be had, the argument then stays the caller's.
bool StartDetachedThread(void* (*routine)(void*), void* argument, size_t stack);
