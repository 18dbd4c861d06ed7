// SPDX-License-Identifier: MIT
// Choosing the coder of a message by the transfer syntax of its presentation context.

#include <cstring>

#include "dicom/coding/TransferSyntaxTable.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/DataSetTags.h"
#include "dicom/object/ElementMakers.h"
#include "dicom/object/ReportError.h"

namespace {

// Gives an element the UID padded to even with a NUL.
void CopySyntax(VR& vr, const UID& syntax) {
    if (vr.Reallocate(syntax.Length)) std::memcpy(vr.Data, syntax.Text, vr.Length);
}

// Records the transfer syntax in the object as (0002,0010): an element already there gets the
// UID padded to even with a NUL, a new one the UID's own length with a NUL behind it.
void RecordTransferSyntax(DICOMObject* object, const UID& syntax) {
    if (VR* existing = object->GetVR(DataSetTag::TransferSyntaxUID)) {
        CopySyntax(*existing, syntax);
        return;
    }
    VR* vr = NewCopiedVR(DataSetTag::MetaGroup, DataSetTag::TransferSyntaxUID.Element, syntax.Text,
                         syntax.Length);
    if (vr && !object->Push(vr)) delete vr;
}

// A data set that carries (0002,0010) names in it the syntax it travels in, so that a copy kept
// as it came reads right; no element is added.
void NameTravellingSyntax(DICOMObject* object, const char* syntax) {
    if (VR* vr = object->GetVR(DataSetTag::TransferSyntaxUID)) CopySyntax(*vr, UID(syntax));
}

int32_t EncodeWithSyntax(PDU_Service& service, int32_t code, DICOMObject* object, Buffer& buffer) {
    switch (code) {
    case SyntaxImplicitLittle:
        return service.ImplicitLittle_Encode(object, buffer);
    case SyntaxExplicitLittle:
        return service.ExplicitLittle_Encode(object, buffer);
    case SyntaxExplicitBig:
        return service.ExplicitBig_Encode(object, buffer);
    default:
        return 0;
    }
}

} // namespace

// Only the low 8 bits of id count, so 257 finds context 1. On 0, transferSyntax keeps its former
// value.
int32_t PDU_Service::GetContextTransferSyntax(int32_t id, UID& transferSyntax) {
    const PresentationContextAccept* context = AcceptedContext(uint8_t(id & 0xFF));
    if (!context) return 0;
    transferSyntax = context->TrnSyntax.Value;
    return 1;
}

// With several contexts of the same syntax, the first in list order wins. 0 can mean none because
// DICOM context IDs are odd numbers from 1 to 255.
uint8_t PDU_Service::FindContextByTransferSyntax(const UID& transferSyntax) {
    for (uint32_t i = 0; i < AcceptedContexts.Count; ++i) {
        const PresentationContextAccept* context = AcceptedContexts.Get(i);
        if (context->TrnSyntax.Value == transferSyntax) return context->PresentationContextID;
    }
    return 0;
}

int32_t PDU_Service::ParseRawVRIntoDCM(int32_t id, Buffer& buffer, DICOMObject* object) {
    UID syntax;
    if (!GetContextTransferSyntax(id, syntax)) {
        ReportError(2,
                    "no UID associated with PCID %d during load of DCM file in "
                    "ParseRawVRIntoDCM\n",
                    uint32_t(id & 0xFF));
        return 0;
    }
    const TransferSyntaxRow* row = FindTransferSyntax(syntax.Text);
    if (!row || !object) return 0;
    // Recorded before parsing, so the object carries the element even when the parse below fails.
    RecordTransferSyntax(object, syntax);
    int32_t parsed;
    switch (row->Code) {
    case SyntaxImplicitLittle:
        parsed = ImplicitLittle_Parse(buffer, object);
        break;
    // Compressed syntaxes come here too, since their table rows carry the same code.
    case SyntaxExplicitLittle:
        parsed = ExplicitLittle_Parse(buffer, object);
        break;
    case SyntaxExplicitBig:
        parsed = ExplicitBig_Parse(buffer, object);
        break;
    default:
        ReportError(2, "Internal error during load of DCM file in ParseRawVRIntoDCM\n", 0);
        return 0;
    }
    return parsed ? 1 : 0;
}

uint8_t PDU_Service::EncodeObject(DICOMObject* object, Buffer& buffer, const UID& abstractSyntax,
                                  int32_t dataSet) {
    if (!object) return 0;
    for (const TransferSyntaxRow* row = TransferSyntaxTable; row->UID; ++row) {
        const uint8_t id = MatchPresentationContext(abstractSyntax, UID(row->UID));
        if (!id) continue;
        const int32_t code = dataSet ? row->Code : SyntaxImplicitLittle;
        if (dataSet) NameTravellingSyntax(object, row->UID);
        return EncodeWithSyntax(*this, code, object, buffer) ? id : 0;
    }
    return 0;
}

uint8_t PDU_Service::EncodeObjectAnyContext(DICOMObject* object, Buffer& buffer) {
    if (!object) return 0;
    for (const TransferSyntaxRow* row = TransferSyntaxTable; row->UID; ++row) {
        const uint8_t id = FindContextByTransferSyntax(UID(row->UID));
        if (!id) continue;
        NameTravellingSyntax(object, row->UID);
        return EncodeWithSyntax(*this, row->Code, object, buffer) ? id : 0;
    }
    return 0;
}
