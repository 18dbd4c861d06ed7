// SPDX-License-Identifier: MIT
// Dynamic coding: a stream that names its own transfer syntax. The meta information is read in
// the starting syntax, the data set in the syntax (0002,0010) names, checked once more against
// the bytes of its first element.

#include <memory>

#include "dicom/coding/CoderSupport.h"
#include "dicom/coding/FileInputBuffer.h"
#include "dicom/coding/SyntaxDetection.h"
#include "dicom/coding/TransferSyntaxTable.h"
#include "dicom/net/PDU_Service.h"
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

// At the first element beyond group 0002 the syntax named in (0002,0010) takes over; a change of
// byte order also reorders the group number just read.
bool SwitchToSavedSyntax(DynamicState& state, Buffer& buffer, uint16_t& group) {
    if (group <= 0x0002 || !state.SavedSyntax) return true;
    const TransferSyntaxRow* row = FindTransferSyntaxOf(*state.SavedSyntax);
    state.SavedSyntax = nullptr;
    if (!row) {
        ReportError(2, "Unknown transfer syntax in %08x\n",
                    TagValue(state.Level.LastGroup, state.Level.LastElement));
        return false;
    }
    if (row->Code == state.Mode) return true;
    if (SyntaxByteOrder(row->Code) != SyntaxByteOrder(state.Mode)) {
        group = SwapBytes(group);
        buffer.InputByteOrder = SyntaxByteOrder(row->Code);
    }
    state.Mode = row->Code;
    return true;
}

// A data set that no (0002,0010) names is read in the syntax its first element shows (see
// DetectDataSetSyntax), decided before its group is read, so that a big endian one is read big
// endian from its first byte.
void DetectUnnamedSyntax(DynamicState& state, Buffer& buffer) {
    if (!state.DetectionPending || state.SavedSyntax) return;
    unsigned char head[12];
    const uint32_t count = PeekInput(buffer, head, sizeof head);
    if (count < 2 || LittleEndian16(head) <= 0x0002) return;
    state.Mode = DetectDataSetSyntax(head, count, AvailableInput(buffer));
    state.DetectionPending = false;
    buffer.InputByteOrder = SyntaxByteOrder(state.Mode);
}

// The VR and length of an element header in the current mode. Behind a (0002,0010), the first
// data set element's second byte after the tag tells explicit from implicit VRs: a letter, or
// the high byte of a length, which is at most 10 in any plausible implicit data set.
bool ReadDynamicHeader(DynamicState& state, Buffer& buffer, VR& vr, uint32_t& length) {
    const uint32_t tag = TagValue(vr.Group, vr.Element);
    unsigned char pending[2];
    bool havePending = false;
    if (state.DetectionPending && vr.Group > 0x0002) {
        if (!buffer.Read(pending, 2)) return CutInHeader(buffer, tag, 4, 8);
        havePending = true;
        state.DetectionPending = false;
        if (pending[1] > 10) {
            if (state.Mode == SyntaxImplicitLittle) state.Mode = SyntaxExplicitLittle;
        } else if (state.Mode == SyntaxExplicitLittle) {
            state.Mode = SyntaxImplicitLittle;
        }
    }
    if (state.Mode == SyntaxImplicitLittle) {
        unsigned char high[2];
        if (!havePending) return ReadU32(buffer, length) || CutInHeader(buffer, tag, 4, 8);
        if (!buffer.Read(high, 2)) return CutInHeader(buffer, tag, 6, 8);
        length = uint32_t(LittleEndian16(pending)) | uint32_t(LittleEndian16(high)) << 16;
        return true;
    }
    if (!havePending && !buffer.Read(pending, 2)) return CutInHeader(buffer, tag, 4, 8);
    vr.TypeCode = BigEndian16(pending);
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
    while (MoreInput(buffer)) {
        DetectUnnamedSyntax(state, buffer);
        uint16_t group, element;
        if (!ReadU16(buffer, group)) return CutInTag(buffer, state.Level, 0);
        if (!state.Level.GroupInOrder(group, GroupOrderMessage)) return 0;
        if (!SwitchToSavedSyntax(state, buffer, group)) return 0;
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
