// SPDX-License-Identifier: MIT
#pragma once

// One C-MOVE at the study root of host:port that asks for the matching instances to be sent to
// LocalAE; reports the progress of the move on standard error. 1 when the move completed with
// a success status, 0 otherwise.
int RetrieveClient(const char* host, const char* port, int keyCount, const char* const* keys);
