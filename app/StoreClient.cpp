// SPDX-License-Identifier: MIT
#include "app/StoreClient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/RequestorAssociation.h"
#include "app/Settings.h"
#include "dicom/coding/FileWatch.h"
#include "dicom/coding/TransferSyntaxTable.h"
#include "dicom/dimse/CommandFields.h"
#include "dicom/dimse/CommandReaders.h"
#include "dicom/dimse/CommandTags.h"
#include "dicom/dimse/RunTimeClassStorage.h"
#include "dicom/dimse/Statuses.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/DataSetTags.h"
#include "dicom/object/ReportError.h"

namespace {

const char CallingTitle[] = "caller";
const char CalledTitle[] = "called";
constexpr uint32_t UIDCapacity = 64;
constexpr uint32_t CommentCapacity = 64;

// The SOP class the object declares in (0008,0016), without the pad byte of an odd-length UID
// stored at even length; empty when the element is missing, too long, or holds no text (no
// bytes, or zero bytes only).
UID DeclaredSOPClass(const DICOMDataObject& object) {
    UID sopClass;
    const VR* vr = object.GetVR(DataSetTag::SOPClassUID);
    if (!vr || !vr->Data || vr->Length == 0 || vr->Length > UIDCapacity) return sopClass;
    std::memcpy(sopClass.Text, vr->Data, vr->Length);
    sopClass.Length = vr->Length;
    const char last = sopClass.Text[sopClass.Length - 1];
    if ((last < '0' || last > '9') && last != '.') sopClass.Text[--sopClass.Length] = '\0';
    if (sopClass.Text[0] == '\0') return UID();
    return sopClass;
}

// The store client's end of the association. A data set with encapsulated pixel data can only
// travel in the compressed transfer syntax that names their compression: its class is proposed
// with that syntax alone. Any other data set is proposed as the library does, in implicit VR
// little endian.
class StoreService : public PDU_Service {
public:
    // Set while the file is loaded when pixel data (7FE0,0010) at any level were encapsulated:
    // of undefined length, with fragments rather than a value.
    bool ReadEncapsulatedPixelData = false;
    // The compressed transfer syntax of encapsulated pixel data; null for native pixel data.
    const char* EncapsulatedSyntax = nullptr;
    // The file loaded, watched from its opening: no store completes with bytes of a file that
    // changed since (another program cut it short or wrote into it while it was sent).
    FileWatch Watch;

    int32_t MayFinishDataSet() override { return !Watch.Changed(); }

    int32_t ProposeTransferSyntaxes(PresentationContext& context) override {
        if (!EncapsulatedSyntax) return PDU_Service::ProposeTransferSyntaxes(context);
        context.AddTransferSyntax(TransferSyntax(EncapsulatedSyntax));
        return 1;
    }

    int32_t Encapsulated_Parse(Buffer& buffer, DICOMObject* object) override {
        const int32_t parsed = PDU_Service::Encapsulated_Parse(buffer, object);
        // The pixel data element is the last one pushed; its fragments are its items.
        const VR* pixelData = object ? object->LastVR() : nullptr;
        if (pixelData && pixelData->Sequence && pixelData->Sequence->Count > 0)
            ReadEncapsulatedPixelData = true;
        return parsed;
    }
};

// The compressed transfer syntax that the object's (0002,0010) names; null when it names none.
const char* CompressedSyntaxOf(const DICOMDataObject& object) {
    const VR* vr = object.GetVR(DataSetTag::TransferSyntaxUID);
    const TransferSyntaxRow* row = vr ? FindTransferSyntaxOf(*vr) : nullptr;
    return row && row->Encapsulated ? row->UID : nullptr;
}

// Chooses the transfer syntax the object can travel in, by what its pixel data are: false for
// encapsulated pixel data whose compression no transfer syntax of the file names.
bool ChooseSyntax(StoreService& service, DICOMDataObject& object) {
    service.EncapsulatedSyntax = nullptr;
    if (!service.ReadEncapsulatedPixelData) return true;
    service.EncapsulatedSyntax = CompressedSyntaxOf(object);
    return service.EncapsulatedSyntax != nullptr;
}

bool Proposes(const PresentationContext& context, const UID& transferSyntax) {
    for (uint32_t i = 0; i < context.TrnSyntax.Count; ++i)
        if (context.TrnSyntax.Get(i).Value == transferSyntax) return true;
    return false;
}

// The context proposed for the abstract syntax; null when none was.
const PresentationContext* ProposedContext(StoreService& service, const UID& abstractSyntax) {
    for (uint32_t i = 0; i < service.RQPresentationContexts.Count; ++i) {
        const PresentationContext* context = service.RQPresentationContexts.Get(i);
        if (context->AbsSyntax.Value == abstractSyntax) return context;
    }
    return nullptr;
}

// Whether the peer accepted the context proposed for the SOP class, and only with a transfer
// syntax proposed in it: the data set was checked for those alone.
bool Accepts(StoreService& service, const UID& sopClass) {
    const PresentationContext* proposed = ProposedContext(service, sopClass);
    bool accepted = false;
    for (uint32_t i = 0; proposed && i < service.AcceptedContexts.Count; ++i) {
        const PresentationContextAccept* context = service.AcceptedContexts.Get(i);
        if (context->PresentationContextID != proposed->PresentationContextID) continue;
        if (!Proposes(*proposed, context->TrnSyntax.Value)) return false;
        accepted = true;
    }
    return accepted;
}

// The error comment (0000,0902) of a response as it can be shown: at most the 64 characters of
// its VR, without trailing padding, anything but printable ASCII as '?'; empty when there is
// none.
std::string ErrorCommentOf(DICOMObject& response) {
    const VR* vr = response.GetVR(CommandTag::ErrorComment);
    if (!vr || !vr->Data) return "";
    const char* text = static_cast<const char*>(vr->Data);
    std::string comment(text, std::min<uint32_t>(vr->Length, CommentCapacity));
    while (!comment.empty() && (comment.back() == ' ' || comment.back() == '\0'))
        comment.pop_back();
    for (char& c : comment)
        if (c < 0x20 || c > 0x7E) c = '?';
    return comment;
}

// A C-STORE-RSP whose status is not success is reported with the status and the error comment.
void ReportStoreStatus(DICOMObject& response) {
    const VR* status = response.GetVR(CommandTag::Status);
    if (!status || status->Length < 2 || !IsResponseTo(response, CommandField::CStoreRQ)) return;
    const uint16_t value = StatusOf(response);
    if (value == Status::Success) return;
    const std::string comment = ErrorCommentOf(response);
    char message[160];
    std::snprintf(message, sizeof message, "C-STORE answered with status 0x%04x%s%s\n", value,
                  comment.empty() ? "" : ": ", comment.c_str());
    ReportText(2, message);
}

// Connects, checks the peer takes the class and stores the object; prints what went wrong.
void Store(StoreService& service, DICOMDataObject& object, const UID& sopClass,
           const char* fileName, const char* host, const char* port) {
    RunTimeClassStorage storage;
    if (!OpenAssociation(service, host, port, CallingTitle, CalledTitle, {sopClass}, ClientTls)) {
        fputs("failed to connect\n", stderr);
        return;
    }
    if (!Accepts(service, sopClass)) {
        fputs("DICOM server does not accept type of sent image\n", stderr);
        service.Close();
        return;
    }
    storage.SetUID(sopClass);
    if (!storage.Write(&service, &object, nullptr, nullptr)) {
        ReportStoreStatus(storage.Response);
        if (service.Watch.Changed()) fprintf(stderr, "%s changed while it was sent\n", fileName);
        fputs("failed to send DICOM image\n", stderr);
    }
    service.Close();
}

// Stores the loaded object when it says what it is and can travel as it is; otherwise says why
// not, before any association.
void StoreLoaded(StoreService& service, DICOMDataObject& object, const char* fileName,
                 const char* host, const char* port) {
    const UID sopClass = DeclaredSOPClass(object);
    if (sopClass.Length == 0) {
        fprintf(stderr, "no usable SOP class UID (0008,0016) in %s\n", fileName);
        return;
    }
    if (!ChooseSyntax(service, object)) {
        fprintf(stderr, "encapsulated pixel data without a compressed transfer syntax in %s\n",
                fileName);
        return;
    }
    Store(service, object, sopClass, fileName, host, port);
}

} // namespace

void StoreClient(const char* fileName, const char* host, const char* port) {
    StoreService service;
    DICOMDataObject* object = service.LoadDICOMFile(fileName, &service.Watch);
    if (!object) {
        fprintf(stderr, "failed to load %s\n", fileName);
        return;
    }
    StoreLoaded(service, *object, fileName, host, port);
    delete object;
}
