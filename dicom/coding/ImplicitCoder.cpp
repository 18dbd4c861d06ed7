// SPDX-License-Identifier: MIT
// Implicit VR coding: every element is its tag, a 32-bit length and the value; type codes come
// from the dictionary.

#include <memory>

#include "dicom/coding/CoderSupport.h"
#include "dicom/net/PDU_Service.h"

using namespace coding;

namespace {

const char* const GroupOrderMessage =
    "(Imp) Encountered an invalid group order during load of DCM file (after %08x)\n";
const char* const ElementOrderMessage =
    "(Imp) Encountered an invalid element order during load of DCM file (in %08x)\n";
const char* const ItemLengthMessage =
    "Implicit Parse encountered an invalid element length during load of DCM file (in %08x)\n";
const char* const ElementLengthMessage =
    "Implicit_Parse encountered an invalid element length during load of DCM file (in %08x)\n";

} // namespace

int32_t PDU_Service::Implicit_Parse(Buffer& buffer, DICOMObject* object) {
    if (!object) return 0;
    NestingLevel nesting(NestingDepth);
    if (!nesting.Allowed()) return 0;
    const Parser self = &PDU_Service::Implicit_Parse;
    ParseLevel level;
    while (buffer.Available() != 0) {
        uint16_t group, element;
        uint32_t length;
        if (!ReadU16(buffer, group)) return CutInTag(buffer, level, 0);
        if (!ReadU16(buffer, element)) return CutInTag(buffer, level, 2);
        if (!level.GroupInOrder(group, GroupOrderMessage)) return 0;
        level.EnterGroup(group);
        if (!level.ElementInOrder(element, ElementOrderMessage)) return 0;
        if (!ReadU32(buffer, length)) return CutInHeader(buffer, TagValue(group, element), 4, 8);
        std::unique_ptr<VR> vr = NewVR(group, element);
        if (!vr) return 0;
        if (group == DataSetTag::ItemGroup) {
            ItemStep step = ParseItem(*this, self, buffer, object, std::move(vr), length, level,
                                      ItemLengthMessage);
            if (step == ItemStep::Fail) return 0;
            if (step == ItemStep::EndOfLevel) {
                EndedByDelimiter = 1;
                return 1;
            }
            continue;
        }
        if (Dictionary) Dictionary->AssignType(vr.get());
        bool parsed;
        if (length == UndefinedLength)
            parsed = ParseUndefinedLength(*this, self, buffer, object, std::move(vr));
        else if (vr->TypeCode == TypeCode::SQ)
            parsed = ParseDefinedSequence(*this, self, buffer, object, std::move(vr), length);
        else
            parsed = ParseValue(buffer, object, std::move(vr), length, level, ElementLengthMessage,
                                false, LittleEndian);
        if (!parsed) return 0;
    }
    EndedByDelimiter = 0;
    return 1;
}

int32_t PDU_Service::Implicit_Encode(DICOMObject* object, Buffer& buffer) {
    if (!object) return 1;
    while (VR* popped = object->Pop()) {
        std::unique_ptr<VR> vr(popped);
        if (vr->Element == 0x0000 && vr->Group != 0x0000) continue;
        buffer.Write16(vr->Group);
        buffer.Write16(vr->Element);
        if (vr->Sequence) {
            buffer.Write32(UndefinedLength);
            EncodeSequence(*this, &PDU_Service::Implicit_Encode, *vr, buffer);
            continue;
        }
        buffer.Write32(vr->Length + (vr->Length & 1));
        WriteValue(buffer, *vr);
    }
    return 1;
}

int32_t PDU_Service::ImplicitLittle_Parse(Buffer& buffer, DICOMObject* object) {
    buffer.InputByteOrder = LittleEndian;
    return Implicit_Parse(buffer, object);
}

int32_t PDU_Service::ImplicitLittle_Encode(DICOMObject* object, Buffer& buffer) {
    buffer.OutputByteOrder = LittleEndian;
    return Implicit_Encode(object, buffer);
}
