// SPDX-License-Identifier: MIT
#include "app/ListenFailure.h"

#include <cstring>

void PrintListenFailure(std::FILE* stream, const char* lead, const char* port, int error) {
    char reason[256];
    // The GNU strerror_r, safe on the gateway's threads: it may return its own text.
    const char* text = strerror_r(error, reason, sizeof reason);
    std::fprintf(stream, "%s on port %s: %s\n", lead, port, text);
}
