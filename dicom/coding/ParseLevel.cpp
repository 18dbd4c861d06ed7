// SPDX-License-Identifier: MIT
#include "dicom/coding/ParseLevel.h"

#include "dicom/coding/ElementHeaders.h"
#include "dicom/object/ReportError.h"

namespace coding {

bool ParseLevel::GroupInOrder(uint16_t group, const char* message) const {
    if (group >= LastGroup) return true;
    return !ReportError(2, message, TagValue(LastGroup, LastElement));
}

void ParseLevel::EnterGroup(uint16_t group) {
    if (group == LastGroup) return;
    LastGroup = group;
    LastElement = 0;
    GroupLength = UndefinedLength;
}

bool ParseLevel::ElementInOrder(uint16_t element, const char* message) {
    if (element < LastElement && ReportError(2, message, TagValue(LastGroup, LastElement)))
        return false;
    LastElement = element;
    return true;
}

bool ParseLevel::LengthAcceptable(uint32_t length, uint16_t group, uint16_t element,
                                  const char* message) const {
    if (length <= GroupLength && !(length & 1)) return true;
    int taken = ReportError(2, message, TagValue(group, element));
    ReportError(2, "Length = %d\n", length);
    if (length > GroupLength) ReportError(2, "Group Length = %u\n", GroupLength);
    if (taken && length > 0xFFFF && GroupLength != 0) return false;
    ReportError(2, "Continuing parsing", 0);
    return true;
}

bool NestingLevel::Allowed() const {
    if (Depth <= MaxNestingDepth) return true;
    ReportError(2, "Sequences nested deeper than %d levels during load of DCM file\n",
                MaxNestingDepth);
    return false;
}

} // namespace coding
