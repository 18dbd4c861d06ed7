// SPDX-License-Identifier: MIT
// Implicit VR coding: every element is its tag, a 32-bit length and the value; type codes come
// from the dictionary.

#include <memory>

#include "dicom/coding/ElementLoop.h"
#include "dicom/coding/ItemsAndSequences.h"
#include "dicom/coding/ValueWrites.h"
#include "dicom/net/PDU_Service.h"

using namespace coding;

namespace {

// The header behind the tag is a 32-bit length; the type code is the dictionary's.
struct ImplicitHeaders {
    static constexpr LevelMessages Messages = {
        "(Imp) Encountered an invalid group order during load of DCM file (after %08x)\n",
        "(Imp) Encountered an invalid element order during load of DCM file (in %08x)\n",
        "Implicit Parse encountered an invalid element length during load of DCM file (in %08x)\n",
        "Implicit_Parse encountered an invalid element length during load of DCM file (in %08x)\n",
    };
    static constexpr bool GroupOrderFirst = false;
    static constexpr bool SequenceLengthChecked = false;

    const RTC* Dictionary;

    void Begin(Buffer&) {}
    // The group stands as read: the byte order does not switch in mid-parse, as it can in the
    // explicit coder.
    bool TakeGroup(Buffer&, const ParseLevel&, uint16_t&) { return true; }
    Header Read(Buffer& buffer, DICOMObject*, ParseLevel&, std::unique_ptr<VR>& vr,
                uint32_t& length) {
        if (!ReadImplicitLength(buffer, *vr, length)) return Header::Failed;
        // Without a dictionary no type is looked up, and the element is still accepted.
        if (Dictionary) Dictionary->AssignType(vr.get());
        return Header::Element;
    }
    bool ExplicitVR() const { return false; }
    Parser Nested() const { return &PDU_Service::Implicit_Parse; }
    ValueForm Form(const Buffer&) const { return {false, LittleEndian}; }
    void Parsed(uint16_t, uint16_t, const VR*) {}
};

} // namespace

// Relies on the caller for InputByteOrder: ImplicitLittle_Parse sets it, and
// ParseExplicitUndefinedLength sets it for the items of a UN and restores it afterwards.
int32_t PDU_Service::Implicit_Parse(Buffer& buffer, DICOMObject* object) {
    ImplicitHeaders headers{Dictionary};
    return ParseElements(*this, NestingDepth, buffer, object, headers);
}

// Encoding consumes the object: each element is popped, and deleted at the end of its turn, so a
// second call would find nothing to write.
int32_t PDU_Service::Implicit_Encode(DICOMObject* object, Buffer& buffer) {
    if (!object) return 1;
    while (VR* popped = object->Pop()) {
        std::unique_ptr<VR> vr(popped);
        // Group lengths are dropped, as padding and undefined-length sequences can make a stored
        // one wrong; (0008,0000) is skipped, while the command group's (0000,0000) is written.
        if (vr->Element == 0x0000 && vr->Group != 0x0000) continue;
        buffer.Write16(vr->Group);
        buffer.Write16(vr->Element);
        if (vr->Sequence) {
            // The items are written straight to the buffer, their total size not known yet; the
            // sequence delimiter from EncodeSequence marks the end instead.
            buffer.Write32(UndefinedLength);
            EncodeSequence(*this, &PDU_Service::Implicit_Encode, *vr, buffer);
            continue;
        }
        // The header gives the length rounded up to even: 5 becomes 6, 4 stays 4.
        buffer.Write32(vr->Length + (vr->Length & 1));
        WriteValue(buffer, *vr);
    }
    return 1;
}

int32_t PDU_Service::ImplicitLittle_Parse(Buffer& buffer, DICOMObject* object) {
    buffer.InputByteOrder = LittleEndian;
    return Implicit_Parse(buffer, object);
}

// The order set here stays on the buffer after the return.
int32_t PDU_Service::ImplicitLittle_Encode(DICOMObject* object, Buffer& buffer) {
    buffer.OutputByteOrder = LittleEndian;
    return Implicit_Encode(object, buffer);
}
