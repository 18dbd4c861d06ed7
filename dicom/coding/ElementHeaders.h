// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"
#include "dicom/object/DataSetTags.h"
#include "dicom/object/VR.h"

class PDU_Service;

// Element, item and delimiter headers as the coders read and write them: tags, 16- and 32-bit
// numbers whose failure is seen, the lengths and type codes of explicit VR headers.
namespace coding {

inline uint32_t TagValue(uint16_t group, uint16_t element) {
    return uint32_t(group) << 16 | element;
}
inline uint32_t TagValue(ElementTag tag) {
    return TagValue(tag.Group, tag.Element);
}

inline bool IsPixelData(uint16_t group, uint16_t element) {
    return IsTag(group, element, DataSetTag::PixelData);
}

// Whether an element of the item group is one of the two delimiters.
inline bool IsDelimiter(uint16_t element) {
    return element == DataSetTag::ItemDelimiter.Element ||
           element == DataSetTag::SequenceDelimiter.Element;
}

inline uint16_t SwapBytes(uint16_t value) {
    return uint16_t(value << 8 | value >> 8);
}

// 16- and 32-bit numbers in the buffer's input byte order; false when the bytes are not there.
bool ReadU16(Buffer& buffer, uint16_t& value);
bool ReadU32(Buffer& buffer, uint32_t& value);

// The rest of an implicit VR header behind the tag of vr: its 32-bit length. False, after the
// report of CutInHeader, when the bytes are not there.
bool ReadImplicitLength(Buffer& buffer, const VR& vr, uint32_t& length);

// The rest of an explicit VR header behind the tag of vr: the VR characters into its type code,
// then the length as ReadExplicitLength reads it. False, after the report, when that fails.
bool ReadTypeAndLength(Buffer& buffer, VR& vr, uint32_t& length);

// The length of an explicit VR header whose VR characters vr already holds: 16 bits for the
// short form; two reserved bytes and 32 bits for the long form. An undefined length under a
// code that cannot hold items is malformed: reported, and false. False too, after the report of
// CutInHeader, when the bytes are not there.
bool ReadExplicitLength(Buffer& buffer, const VR& vr, uint32_t& length);

// The header of an item or delimiter (tag of group FFFE).
void WriteItemHeader(Buffer& buffer, ElementTag tag, uint32_t length);

// The type code an explicit VR header carries for vr: its own, the dictionary's or UN. A header
// must be able to say what follows it: without a code, encapsulated pixel data goes as OB and
// any other element with items as SQ; an element with items under a code that cannot hold them
// goes as SQ, a value too long for a 16-bit length under a short-form code as UN.
uint16_t ExplicitTypeCode(PDU_Service& service, VR& vr);

// The VR characters, and the reserved bytes and 32-bit length for the long form, else the 16-bit
// length; the length is undefined for an element with items.
void WriteExplicitHeader(Buffer& buffer, const VR& vr, uint16_t typeCode, uint32_t length);

} // namespace coding
