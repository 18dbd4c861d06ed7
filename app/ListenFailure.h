// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>

// Prints "<lead> on port <port>: <the system's reason for error>" as one line on stream.
void PrintListenFailure(std::FILE* stream, const char* lead, const char* port, int error);
