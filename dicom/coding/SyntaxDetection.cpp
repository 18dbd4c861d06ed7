// SPDX-License-Identifier: MIT
#include "dicom/coding/SyntaxDetection.h"

#include "dicom/coding/TransferSyntaxTable.h"
#include "dicom/object/ByteOrder.h"
#include "dicom/object/DataSetTags.h"
#include "dicom/object/TypeCodes.h"
#include "dicom/object/VRTraits.h"

namespace coding {

bool IsVRLetters(unsigned char first, unsigned char second) {
    return IsKnownVR(TypeCodeOf(char(first), char(second)));
}

int32_t DetectDataSetSyntax(const unsigned char* head, uint32_t count, uint64_t available) {
    if (count < 6 || !IsVRLetters(head[4], head[5])) return SyntaxImplicitLittle;
    const bool longForm = IsLongForm(BigEndian16(head + 4));
    const uint32_t headerSize = longForm ? 12 : 8;
    // Too few bytes to hold the length field, so the byte order cannot be judged.
    if (count < headerSize) return SyntaxExplicitLittle;
    const uint32_t little = longForm ? LittleEndian32(head + 8) : LittleEndian16(head + 6);
    const uint32_t big = longForm ? BigEndian32(head + 8) : BigEndian16(head + 6);
    // Group bytes 00 08 are 0008 as big endian and 0800 as little endian, so the smaller reading
    // points to big endian. Length bytes 00 04 must agree, 4 against 1024, and the element must
    // fit the input; undefined length reads the same both ways and is exempt from the fit.
    const bool groupSwapped = BigEndian16(head) < LittleEndian16(head);
    const bool lengthFits = big == UndefinedLength || headerSize + uint64_t(big) <= available;
    return groupSwapped && big <= little && lengthFits ? SyntaxExplicitBig : SyntaxExplicitLittle;
}

} // namespace coding
