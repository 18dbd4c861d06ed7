// SPDX-License-Identifier: MIT
#include "dicom/object/ReportError.h"

#include <cstddef>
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

int ReportText(int level, const char* text) {
    // The text becomes the format, each '%' doubled.
    char format[1024];
    size_t used = 0;
    for (; *text && used + 2 < sizeof format; ++text) {
        if (*text == '%') format[used++] = '%';
        format[used++] = *text;
    }
    format[used] = '\0';
    return ReportError(level, format, 0);
}
