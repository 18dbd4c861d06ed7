// SPDX-License-Identifier: MIT
#include "dicom/coding/ElementHeaders.h"

#include "dicom/coding/DataEndReports.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/ByteOrder.h"
#include "dicom/object/ReportError.h"
#include "dicom/object/TypeCodes.h"
#include "dicom/object/VRTraits.h"

namespace coding {

// On failure value stays unset, and callers pass uninitialised variables, so the result must be
// tested before value is used.
bool ReadU16(Buffer& buffer, uint16_t& value) {
    unsigned char b[2];
    if (!buffer.Read(b, 2)) return false;
    value = Assemble16(b, buffer.InputByteOrder);
    return true;
}

bool ReadU32(Buffer& buffer, uint32_t& value) {
    unsigned char b[4];
    if (!buffer.Read(b, 4)) return false;
    value = Assemble32(b, buffer.InputByteOrder);
    return true;
}

bool ReadExplicitLength(Buffer& buffer, const VR& vr, uint32_t& length) {
    const uint32_t tag = TagValue(vr.Group, vr.Element);
    if (!IsLongForm(vr.TypeCode)) {
        uint16_t shortLength;
        // Tag and VR characters make 6 of the 8 header bytes. If one length byte came, 7 are
        // present and 1 is reported missing.
        if (!ReadU16(buffer, shortLength)) return CutInHeader(buffer, tag, 6, 8);
        length = shortLength;
        return true;
    }
    unsigned char reserved[2];
    if (!buffer.Read(reserved, 2)) return CutInHeader(buffer, tag, 6, 12);
    if (!ReadU32(buffer, length)) return CutInHeader(buffer, tag, 8, 12);
    // Only the long form gets here: a 16-bit length tops out at 0xFFFF and can never equal
    // UndefinedLength.
    if (length != UndefinedLength || MayHoldItems(vr.TypeCode)) return true;
    ReportError(2, "Undefined length for a VR without items during load of DCM file (in %08x)\n",
                TagValue(vr.Group, vr.Element));
    return false;
}

bool ReadImplicitLength(Buffer& buffer, const VR& vr, uint32_t& length) {
    return ReadU32(buffer, length) || CutInHeader(buffer, TagValue(vr.Group, vr.Element), 4, 8);
}

bool ReadTypeAndLength(Buffer& buffer, VR& vr, uint32_t& length) {
    unsigned char letters[2];
    if (!buffer.Read(letters, 2)) return CutInHeader(buffer, TagValue(vr.Group, vr.Element), 4, 8);
    // The first letter goes in the high byte whatever the stream's byte order, so "SQ" is 0x5351
    // in both.
    vr.TypeCode = BigEndian16(letters);
    return ReadExplicitLength(buffer, vr, length);
}

void WriteItemHeader(Buffer& buffer, ElementTag tag, uint32_t length) {
    buffer.Write16(tag.Group);
    buffer.Write16(tag.Element);
    buffer.Write32(length);
}

uint16_t ExplicitTypeCode(PDU_Service& service, VR& vr) {
    // This changes vr itself, so a code found here stays with the element.
    if (vr.TypeCode == 0 && service.Dictionary) service.Dictionary->AssignType(&vr);
    // Read without a type code: fragments of encapsulated pixel data are OB, other items a
    // sequence's.
    if (vr.TypeCode == 0 && vr.Sequence)
        return IsPixelData(vr.Group, vr.Element) ? TypeCode::OB : TypeCode::SQ;
    uint16_t code = vr.TypeCode ? vr.TypeCode : TypeCode::UN;
    // Tested before Sequence, so that an element with items keeps its own code when that code can
    // hold them.
    if (MayHoldItems(code)) return code;
    if (vr.Sequence) return TypeCode::SQ;
    if (IsLongForm(code)) return code;
    // The pad counts: 65534 bytes still fit, 65535 become 65536 and go as UN. The 64-bit sum keeps
    // a length of 0xFFFFFFFF from wrapping to 0.
    if (uint64_t(vr.Length) + (vr.Length & 1) > 0xFFFF) return TypeCode::UN;
    return code;
}

void WriteExplicitHeader(Buffer& buffer, const VR& vr, uint16_t typeCode, uint32_t length) {
    // Written as single bytes, since Write16 would follow the output byte order and could swap the
    // letters.
    const unsigned char letters[2] = {uint8_t(typeCode >> 8), uint8_t(typeCode & 0xFF)};
    buffer.Write16(vr.Group);
    buffer.Write16(vr.Element);
    buffer.Write(letters, 2);
    if (!IsLongForm(typeCode)) {
        // The cast drops high bits, so typeCode should come from ExplicitTypeCode, which keeps
        // short forms to lengths that fit.
        buffer.Write16(uint16_t(length));
        return;
    }
    buffer.Write16(0);
    buffer.Write32(vr.Sequence ? UndefinedLength : length);
}

} // namespace coding
