// SPDX-License-Identifier: MIT
#include "dicom/object/ReportError.h"

#include <cstdio>

ErrorHandlerFunction ErrorHandler = nullptr;

int ReportError(int level, const char* format, uint32_t value) {
    if (ErrorHandler) {
        ErrorHandler(level, format, value);
        return 1;
    }
    // One call to stdio, so that reports of different threads stay whole lines. The report is
    // flushed at once: notices such as "Connected by address: ..." end without a line end, and
    // a server stopped from outside must not take them with it in the buffer.
    char message[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(message, sizeof message, format, value);
#pragma GCC diagnostic pop
    printf("DICOM ERROR %s", message);
    fflush(stdout);
    return 0;
}
