// SPDX-License-Identifier: MIT
// Dynamic coding: a stream that carries its own transfer syntax. The meta information is read in
// the starting syntax, the data set in the syntax the bytes of its first element show; the
// (0002,0010) of the meta information must name a syntax of the table.

#include <memory>

#include "dicom/coding/ElementLoop.h"
#include "dicom/coding/ItemsAndSequences.h"
#include "dicom/coding/SyntaxDetection.h"
#include "dicom/coding/TransferSyntaxTable.h"
#include "dicom/coding/ValueWrites.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/ByteOrder.h"
#include "dicom/object/ReportError.h"

using namespace coding;

namespace {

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

// The headers of the current mode. The data set is read in the syntax its first element shows
// (see DetectDataSetSyntax), whether or not a (0002,0010) names one, decided before its group
// is read, so that a big endian one is read big endian from its first byte; a (0002,0010) read
// before must name a syntax of the table.
struct DynamicHeaders {
    static constexpr LevelMessages Messages = {
        "(Dyn) Encountered an invalid group order during load of DCM file (after %08x)\n",
        "(Dyn) Encountered an invalid element order during load of DCM file (in %08x)\n",
        "Dynamic Parse encountered an invalid element length during load of DCM file (in %08x)\n",
        "Dynamic_Parse encountered an invalid element length during load of DCM file (in %08x)\n",
    };
    static constexpr bool GroupOrderFirst = true;
    // The length report comes before the sequence test, so sequences get it too.
    static constexpr bool SequenceLengthChecked = true;

    int32_t Mode;
    const RTC* Dictionary;
    // The (0002,0010) element of this level until the data set begins.
    const VR* SavedSyntax = nullptr;
    bool DetectionPending = true;

    void Begin(Buffer& buffer) {
        if (!DetectionPending) return;
        unsigned char head[12];
        const uint32_t count = buffer.Peek(head, sizeof head);
        if (count < 2) return;
        const uint16_t group =
            buffer.InputByteOrder == BigEndian ? BigEndian16(head) : LittleEndian16(head);
        if (group <= 0x0002) return;
        Mode = DetectDataSetSyntax(head, count, buffer.Available());
        DetectionPending = false;
        buffer.InputByteOrder = SyntaxByteOrder(Mode);
    }
    bool TakeGroup(Buffer&, const ParseLevel& level, uint16_t group) {
        if (group <= 0x0002 || !SavedSyntax) return true;
        const TransferSyntaxRow* row = FindTransferSyntaxOf(*SavedSyntax);
        SavedSyntax = nullptr;
        if (row) return true;
        ReportError(2, "Unknown transfer syntax in %08x\n",
                    TagValue(level.LastGroup, level.LastElement));
        return false;
    }
    Header Read(Buffer& buffer, DICOMObject*, ParseLevel&, std::unique_ptr<VR>& vr,
                uint32_t& length) {
        if (Mode != SyntaxImplicitLittle)
            return ReadTypeAndLength(buffer, *vr, length) ? Header::Element : Header::Failed;
        if (!ReadImplicitLength(buffer, *vr, length)) return Header::Failed;
        if (Dictionary) Dictionary->AssignType(vr.get());
        return Header::Element;
    }
    bool ExplicitVR() const { return Mode != SyntaxImplicitLittle; }
    Parser Nested() const { return NestedParser(Mode); }
    ValueForm Form(const Buffer&) const { return {Mode == SyntaxExplicitBig, LittleEndian}; }
    void Parsed(uint16_t group, uint16_t element, const VR* vr) {
        if (IsTransferSyntaxElement(group, element)) SavedSyntax = vr;
    }
};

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
    FlagScope swapNested(SwapNestedValues, 1);
    DynamicHeaders headers{mode, Dictionary};
    return ParseElements(*this, NestingDepth, buffer, object, headers);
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
