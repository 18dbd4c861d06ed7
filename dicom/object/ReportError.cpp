#include "dicom/object/ReportError.h"

#include <cstdio>

ErrorHandlerFunction ErrorHandler = nullptr;

int ReportError(int level, const char* format, uint32_t value) {
    if (ErrorHandler) {
        ErrorHandler(level, format, value);
        return 1;
    }
    // One call to stdio, so that reports of different threads stay whole lines.
    char message[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(message, sizeof message, format, value);
#pragma GCC diagnostic pop
    printf("DICOM ERROR %s", message);
    return 0;
}
