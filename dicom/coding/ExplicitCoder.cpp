// SPDX-License-Identifier: MIT
// Explicit VR coding: element headers carry the two VR characters, short or long form. Values
// are never reordered; only tags, lengths and item headers follow the byte order.

#include <memory>

#include "dicom/coding/CoderSupport.h"
#include "dicom/net/PDU_Service.h"

using namespace coding;

namespace {

const char* const GroupOrderMessage =
    "(Exp) Encountered an invalid group order during load of DCM file (after %08x)\n";
const char* const ElementOrderMessage =
    "(Exp) Encountered an invalid element order during load of DCM file (in %08x)\n";
const char* const CommandOrItemLengthMessage =
    "Explicit Parse encountered an invalid element length during load of DCM file (in %08x)\n";
const char* const ElementLengthMessage =
    "Explicit_ParseRaw encountered an invalid element length during load of DCM file (in %08x)\n";

// A command group element: implicit VR little endian whatever the byte order around it.
bool ParseCommandElement(Buffer& buffer, DICOMObject* object, std::unique_ptr<VR> vr,
                         const ParseLevel& level) {
    uint32_t length;
    if (buffer.InputByteOrder != LittleEndian) {
        vr->Element = SwapBytes(vr->Element);
        buffer.InputByteOrder = LittleEndian;
        bool read = ReadU32(buffer, length);
        buffer.InputByteOrder = BigEndian;
        if (!read) return CutInHeader(buffer, TagValue(vr->Group, vr->Element), 4, 8);
    } else if (!ReadU32(buffer, length)) {
        return CutInHeader(buffer, TagValue(vr->Group, vr->Element), 4, 8);
    }
    if (length > 0) {
        if (!level.LengthAcceptable(length, vr->Group, vr->Element, CommandOrItemLengthMessage))
            return false;
        if (!ReadValue(buffer, *vr, length)) return false;
    }
    return PushVR(object, std::move(vr));
}

// The VR characters and the length of a header of the short or long form.
bool ReadTypeAndLength(Buffer& buffer, VR& vr, uint32_t& length) {
    unsigned char letters[2];
    if (!buffer.Read(letters, 2)) return CutInHeader(buffer, TagValue(vr.Group, vr.Element), 4, 8);
    vr.TypeCode = BigEndian16(letters);
    return ReadExplicitLength(buffer, vr, length);
}

} // namespace

int32_t PDU_Service::Explicit_ParseRaw(Buffer& buffer, DICOMObject* object) {
    bool pendingSwitch = false;
    if (buffer.InputByteOrder != LittleEndian) {
        buffer.InputByteOrder = LittleEndian;
        pendingSwitch = true;
    }
    if (!object) return 0;
    NestingLevel nesting(NestingDepth);
    if (!nesting.Allowed()) return 0;
    const Parser self = &PDU_Service::Explicit_ParseRaw;
    ParseLevel level;
    while (buffer.Available() != 0) {
        uint16_t group, element;
        if (!ReadU16(buffer, group)) return CutInTag(buffer, level, 0);
        if (pendingSwitch && group > 0x0002) {
            group = SwapBytes(group);
            buffer.InputByteOrder = BigEndian;
            pendingSwitch = false;
        }
        if (!ReadU16(buffer, element)) return CutInTag(buffer, level, 2);
        if (!level.GroupInOrder(group, GroupOrderMessage)) return 0;
        level.EnterGroup(group);
        if (!level.ElementInOrder(element, ElementOrderMessage)) return 0;
        std::unique_ptr<VR> vr = NewVR(group, element);
        if (!vr) return 0;
        if (group == 0x0000) {
            if (!ParseCommandElement(buffer, object, std::move(vr), level)) return 0;
            continue;
        }
        uint32_t length;
        if (group == DataSetTag::ItemGroup) {
            if (!ReadU32(buffer, length))
                return CutInHeader(buffer, TagValue(group, element), 4, 8);
            ItemStep step = ParseItem(*this, self, buffer, object, std::move(vr), length, level,
                                      CommandOrItemLengthMessage);
            if (step == ItemStep::Fail) return 0;
            if (step == ItemStep::EndOfLevel) {
                EndedByDelimiter = 1;
                return 1;
            }
            continue;
        }
        if (!ReadTypeAndLength(buffer, *vr, length)) return 0;
        // A file is little endian throughout once loaded, inside sequences too.
        const bool swap = SwapNestedValues && buffer.InputByteOrder != LittleEndian;
        bool parsed;
        if (length == UndefinedLength)
            parsed = ParseExplicitUndefinedLength(*this, buffer, object, std::move(vr));
        else if (vr->TypeCode == TypeCode::SQ)
            parsed = ParseDefinedSequence(*this, self, buffer, object, std::move(vr), length);
        else
            parsed = ParseValue(buffer, object, std::move(vr), length, level, ElementLengthMessage,
                                swap, swap ? LittleEndian : buffer.InputByteOrder);
        if (!parsed) return 0;
    }
    EndedByDelimiter = 0;
    return 1;
}

int32_t PDU_Service::Explicit_Encode(DICOMObject* object, Buffer& buffer) {
    if (!object) return 1;
    while (VR* popped = object->Pop()) {
        std::unique_ptr<VR> vr(popped);
        if (vr->Element == 0x0000 && vr->Group != 0x0000) continue;
        const uint16_t typeCode = ExplicitTypeCode(*this, *vr);
        // A sequence carries no value bytes, so its defined length is 0.
        const uint32_t length = typeCode == TypeCode::SQ ? 0 : vr->Length + (vr->Length & 1);
        WriteExplicitHeader(buffer, *vr, typeCode, length);
        if (typeCode != TypeCode::SQ) WriteValue(buffer, *vr);
        if (vr->Sequence) EncodeSequence(*this, &PDU_Service::Explicit_Encode, *vr, buffer);
    }
    return 1;
}

int32_t PDU_Service::ExplicitLittle_Parse(Buffer& buffer, DICOMObject* object) {
    buffer.InputByteOrder = LittleEndian;
    return Explicit_ParseRaw(buffer, object);
}

int32_t PDU_Service::ExplicitLittle_Encode(DICOMObject* object, Buffer& buffer) {
    buffer.OutputByteOrder = LittleEndian;
    return Explicit_Encode(object, buffer);
}

int32_t PDU_Service::ExplicitBig_Parse(Buffer& buffer, DICOMObject* object) {
    buffer.InputByteOrder = BigEndian;
    return Explicit_ParseRaw(buffer, object);
}

int32_t PDU_Service::ExplicitBig_Encode(DICOMObject* object, Buffer& buffer) {
    buffer.OutputByteOrder = BigEndian;
    return Explicit_Encode(object, buffer);
}
