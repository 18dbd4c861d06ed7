// SPDX-License-Identifier: MIT
// Dynamic coding: a stream that carries its own transfer syntax. The meta information is read in
// the starting syntax, the data set in the syntax the bytes of its first element show; the
// (0002,0010) of the meta information must name a syntax of the table.

#include <memory>

#include "dicom/coding/CoderSupport.h"
#include "dicom/coding/SyntaxDetection.h"
#include "dicom/coding/TransferSyntaxTable.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/ByteOrder.h"
#include "dicom/object/ReportError.h"

using namespace coding;

namespace {

const char* const GroupOrderMessage =
    "(Dyn) Encountered an invalid group order during load of DCM file (after %08x)\n";
const char* const ElementOrderMessage =
    "(Dyn) Encountered an invalid element order during load of DCM file (in %08x)\n";
const char* const ItemLengthMessage =
    "Dynamic Parse encountered an invalid element length during load of DCM file (in %08x)\n";
const char* const ElementLengthMessage =
    "Dynamic_Parse encountered an invalid element length during load of DCM file (in %08x)\n";

bool IsTransferSyntaxElement(uint16_t group, uint16_t element) {
    return group == 0x0002 && element == 0x0010;
}

Parser NestedParser(int32_t mode) {
    return mode == SyntaxImplicitLittle ? &PDU_Service::Implicit_Parse
                                        : &PDU_Service::Explicit_ParseRaw;
}

Encoder NestedEncoder(int32_t mode) {
    return mode == SyntaxImplicitLittle ? &PDU_Service::Implicit_Encode
                                        : &PDU_Service::Explicit_Encode;
}

// The state of one Dynamic_Parse.
struct DynamicState {
    int32_t Mode;
    ParseLevel Level;
    // The (0002,0010) element of this level until the data set begins.
    const VR* SavedSyntax = nullptr;
    bool DetectionPending = true;
};

// At the first element beyond group 0002 the (0002,0010) read before must name a syntax of the
// table; the bytes of that element have already decided how the data set is read.
bool CheckSavedSyntax(DynamicState& state, uint16_t group) {
    if (group <= 0x0002 || !state.SavedSyntax) return true;
    const TransferSyntaxRow* row = FindTransferSyntaxOf(*state.SavedSyntax);
    state.SavedSyntax = nullptr;
    if (row) return true;
    ReportError(2, "Unknown transfer syntax in %08x\n",
                TagValue(state.Level.LastGroup, state.Level.LastElement));
    return false;
}

// The data set is read in the syntax its first element shows (see DetectDataSetSyntax), whether
// or not a (0002,0010) names one, decided before its group is read, so that a big endian one is
// read big endian from its first byte.
void DetectDataSet(DynamicState& state, Buffer& buffer) {
    if (!state.DetectionPending) return;
    unsigned char head[12];
    const uint32_t count = buffer.Peek(head, sizeof head);
    if (count < 2) return;
    const uint16_t group =
        buffer.InputByteOrder == BigEndian ? BigEndian16(head) : LittleEndian16(head);
    if (group <= 0x0002) return;
    state.Mode = DetectDataSetSyntax(head, count, buffer.Available());
    state.DetectionPending = false;
    buffer.InputByteOrder = SyntaxByteOrder(state.Mode);
}

// The VR and length of an element header in the current mode.
bool ReadDynamicHeader(DynamicState& state, Buffer& buffer, VR& vr, uint32_t& length) {
    const uint32_t tag = TagValue(vr.Group, vr.Element);
    if (state.Mode == SyntaxImplicitLittle)
        return ReadU32(buffer, length) || CutInHeader(buffer, tag, 4, 8);
    unsigned char letters[2];
    if (!buffer.Read(letters, 2)) return CutInHeader(buffer, tag, 4, 8);
    vr.TypeCode = BigEndian16(letters);
    return ReadExplicitLength(buffer, vr, length);
}

// An element whose header has been read; sequences are parsed by the coder of the mode.
bool ParseDynamicElement(PDU_Service& service, DynamicState& state, Buffer& buffer,
                         DICOMObject* object, std::unique_ptr<VR> vr, uint32_t length) {
    const Parser nested = NestedParser(state.Mode);
    if (length == UndefinedLength && state.Mode != SyntaxImplicitLittle)
        return ParseExplicitUndefinedLength(service, buffer, object, std::move(vr));
    if (length == UndefinedLength)
        return ParseUndefinedLength(service, nested, buffer, object, std::move(vr));
    // The length report comes before the sequence test, so sequences get it too.
    if (!state.Level.LengthAcceptable(length, vr->Group, vr->Element, ElementLengthMessage))
        return false;
    if (vr->TypeCode == TypeCode::SQ)
        return ParseDefinedSequence(service, nested, buffer, object, std::move(vr), length);
    return ParseValue(buffer, object, std::move(vr), length, state.Level, nullptr,
                      state.Mode == SyntaxExplicitBig, LittleEndian);
}

// (0002,0000) counts its group with 8-byte headers; the OB of (0002,0001) takes 4 more in
// explicit VR.
void WidenMetaGroupLength(VR& vr) {
    if (vr.Length < 4 || !vr.Data) return;
    unsigned char* b = static_cast<unsigned char*>(vr.Data);
    PutLittleEndian32(b, LittleEndian32(b) + 4);
}

} // namespace

int32_t PDU_Service::Dynamic_Parse(Buffer& buffer, DICOMDataObject* object, int32_t mode) {
    if (!object) return 0;
    buffer.InputByteOrder = SyntaxByteOrder(mode);
    NestingLevel nesting(NestingDepth);
    if (!nesting.Allowed()) return 0;
    FlagScope swapNested(SwapNestedValues, 1);
    DynamicState state{mode, ParseLevel()};
    while (buffer.Available() != 0) {
        DetectDataSet(state, buffer);
        uint16_t group, element;
        if (!ReadU16(buffer, group)) return CutInTag(buffer, state.Level, 0);
        if (!state.Level.GroupInOrder(group, GroupOrderMessage)) return 0;
        if (!CheckSavedSyntax(state, group)) return 0;
        if (!ReadU16(buffer, element)) return CutInTag(buffer, state.Level, 2);
        state.Level.EnterGroup(group);
        if (!state.Level.ElementInOrder(element, ElementOrderMessage)) return 0;
        std::unique_ptr<VR> vr = NewVR(group, element);
        if (!vr) return 0;
        uint32_t length;
        if (group == DataSetTag::ItemGroup) {
            if (!ReadU32(buffer, length))
                return CutInHeader(buffer, TagValue(group, element), 4, 8);
            ItemStep step = ParseItem(*this, NestedParser(state.Mode), buffer, object,
                                      std::move(vr), length, state.Level, ItemLengthMessage);
            if (step == ItemStep::Fail) return 0;
            if (step == ItemStep::EndOfLevel) {
                EndedByDelimiter = 1;
                return 1;
            }
            continue;
        }
        if (!ReadDynamicHeader(state, buffer, *vr, length)) return 0;
        if (state.Mode == SyntaxImplicitLittle && Dictionary) Dictionary->AssignType(vr.get());
        const VR* parsed = vr.get();
        if (!ParseDynamicElement(*this, state, buffer, object, std::move(vr), length)) return 0;
        if (IsTransferSyntaxElement(group, element)) state.SavedSyntax = parsed;
    }
    EndedByDelimiter = 0;
    return 1;
}

int32_t PDU_Service::Dynamic_Encode(DICOMObject* object, Buffer& buffer, int32_t mode) {
    if (!object) return 1;
    buffer.OutputByteOrder = SyntaxByteOrder(mode);
    std::unique_ptr<VR> saved;
    while (VR* popped = object->Pop()) {
        std::unique_ptr<VR> vr(popped);
        if (saved && vr->Group > 0x0002) {
            const TransferSyntaxRow* row = FindTransferSyntaxOf(*saved);
            if (!row) return 0;
            if (row->Code != mode) {
                buffer.OutputByteOrder = SyntaxByteOrder(row->Code);
                mode = row->Code;
            }
            saved.reset();
        }
        const bool isExplicit = mode != SyntaxImplicitLittle;
        if (isExplicit && vr->Element == 0x0000) {
            if (vr->Group != 0x0002) continue;
            WidenMetaGroupLength(*vr);
        }
        const uint32_t length = vr->Length + (vr->Length & 1);
        if (isExplicit) {
            WriteExplicitHeader(buffer, *vr, ExplicitTypeCode(*this, *vr), length);
        } else {
            buffer.Write16(vr->Group);
            buffer.Write16(vr->Element);
            buffer.Write32(vr->Sequence ? UndefinedLength : length);
        }
        WriteValue(buffer, *vr);
        if (vr->Sequence) EncodeSequence(*this, NestedEncoder(mode), *vr, buffer);
        if (IsTransferSyntaxElement(vr->Group, vr->Element)) saved = std::move(vr);
    }
    return 1;
}
