// SPDX-License-Identifier: MIT
// Explicit VR coding: element headers carry the two VR characters, short or long form. Values
// are never reordered; only tags, lengths and item headers follow the byte order.

#include <memory>

#include "dicom/coding/ElementLoop.h"
#include "dicom/coding/ItemsAndSequences.h"
#include "dicom/coding/ValueWrites.h"
#include "dicom/net/PDU_Service.h"

using namespace coding;

namespace {

constexpr char CommandOrItemLengthMessage[] =
    "Explicit Parse encountered an invalid element length during load of DCM file (in %08x)\n";

// A command group element: implicit VR little endian whatever the byte order around it.
bool ParseCommandElement(Buffer& buffer, DICOMObject* object, std::unique_ptr<VR> vr,
                         const ParseLevel& level) {
    uint32_t length;
    // The element number was read as big endian, so it is turned back: bytes 00 01, read as 0001,
    // become 0100. Little endian then holds for the length alone and is undone before the result
    // is checked, so that a failed read also leaves the buffer big endian.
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

// The header behind the tag holds the VR characters and a short or long length, but for the
// command group. A big endian parse reads little endian up to the first group above 0002.
struct ExplicitHeaders {
    static constexpr LevelMessages Messages = {
        "(Exp) Encountered an invalid group order during load of DCM file (after %08x)\n",
        "(Exp) Encountered an invalid element order during load of DCM file (in %08x)\n",
        CommandOrItemLengthMessage,
        "Explicit_ParseRaw encountered an invalid element length during load of DCM file (in "
        "%08x)\n",
    };
    static constexpr bool GroupOrderFirst = false;
    static constexpr bool SequenceLengthChecked = false;

    // A file is little endian throughout once loaded, inside sequences too.
    bool SwapNestedValues;
    bool PendingSwitch = false;

    // Starts the parse little endian; a big endian one switches at its first group above 0002.
    ExplicitHeaders(Buffer& buffer, bool swapNestedValues) : SwapNestedValues(swapNestedValues) {
        if (buffer.InputByteOrder == LittleEndian) return;
        buffer.InputByteOrder = LittleEndian;
        PendingSwitch = true;
    }

    void Begin(Buffer&) {}
    bool TakeGroup(Buffer& buffer, const ParseLevel&, uint16_t& group) {
        if (!PendingSwitch || group <= 0x0002) return true;
        group = SwapBytes(group);
        buffer.InputByteOrder = BigEndian;
        PendingSwitch = false;
        return true;
    }
    Header Read(Buffer& buffer, DICOMObject* object, ParseLevel& level, std::unique_ptr<VR>& vr,
                uint32_t& length) {
        if (vr->Group == 0x0000)
            return ParseCommandElement(buffer, object, std::move(vr), level) ? Header::Done
                                                                             : Header::Failed;
        return ReadTypeAndLength(buffer, *vr, length) ? Header::Element : Header::Failed;
    }
    bool ExplicitVR() const { return true; }
    Parser Nested() const { return &PDU_Service::Explicit_ParseRaw; }
    ValueForm Form(const Buffer& buffer) const {
        const bool swap = SwapNestedValues && buffer.InputByteOrder != LittleEndian;
        return {swap, swap ? LittleEndian : buffer.InputByteOrder};
    }
    void Parsed(uint16_t, uint16_t, const VR*) {}
};

} // namespace

int32_t PDU_Service::Explicit_ParseRaw(Buffer& buffer, DICOMObject* object) {
    ExplicitHeaders headers(buffer, SwapNestedValues != 0);
    return ParseElements(*this, NestingDepth, buffer, object, headers);
}

int32_t PDU_Service::Explicit_Encode(DICOMObject* object, Buffer& buffer) {
    if (!object) return 1;
    while (VR* popped = object->Pop()) {
        std::unique_ptr<VR> vr(popped);
        // A group length such as (0008,0000) is dropped, while (0000,0000) of the command group is
        // written.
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

// Group 0002 elements at the front may still be little endian; Explicit_ParseRaw finds where the
// big endian part begins.
int32_t PDU_Service::ExplicitBig_Parse(Buffer& buffer, DICOMObject* object) {
    buffer.InputByteOrder = BigEndian;
    return Explicit_ParseRaw(buffer, object);
}

int32_t PDU_Service::ExplicitBig_Encode(DICOMObject* object, Buffer& buffer) {
    buffer.OutputByteOrder = BigEndian;
    return Explicit_Encode(object, buffer);
}
