// SPDX-License-Identifier: MIT
#include "dicom/coding/DataEndReports.h"

#include "dicom/coding/ElementHeaders.h"
#include "dicom/coding/ParseLevel.h"
#include "dicom/object/ReportError.h"

namespace coding {

namespace {

// The bytes of a header not there: those before the field, and those of the field that came,
// stay short of its size.
uint32_t MissingHeaderBytes(const Buffer& buffer, uint32_t offset, uint32_t headerSize) {
    const uint32_t present = offset + buffer.InputCount;
    return present < headerSize ? headerSize - present : 1;
}

} // namespace

bool ReportDataEnd(uint32_t tag, uint64_t missing) {
    ReportError(2, "Data ended inside %08x during load of DCM file\n", tag);
    ReportError(2, "Missing bytes = %u\n", uint32_t(missing));
    return false;
}

bool CutInHeader(Buffer& buffer, uint32_t tag, uint32_t offset, uint32_t headerSize) {
    return ReportDataEnd(tag, MissingHeaderBytes(buffer, offset, headerSize));
}

bool CutInTag(Buffer& buffer, const ParseLevel& level, uint32_t offset) {
    ReportError(2, "Data ended in the element after %08x during load of DCM file\n",
                TagValue(level.LastGroup, level.LastElement));
    ReportError(2, "Missing bytes = %u\n", MissingHeaderBytes(buffer, offset, 8));
    return false;
}

uint64_t MissingBytes(Buffer& buffer, uint64_t needed) {
    const uint64_t available = buffer.Available();
    return needed > available ? needed - available : 0;
}

} // namespace coding
