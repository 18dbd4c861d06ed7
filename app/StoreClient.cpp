#include "app/StoreClient.h"

#include <cstdio>
#include <cstring>

#include "app/RequestorAssociation.h"
#include "dicom/coding/TransferSyntaxTable.h"
#include "dicom/dimse/RunTimeClassStorage.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/DataSetTags.h"

namespace {

const char CallingTitle[] = "caller";
const char CalledTitle[] = "called";
constexpr uint32_t UIDCapacity = 64;

// The SOP class the object declares in (0008,0016), without the pad byte of an odd-length UID
// stored at even length; empty when the element is missing, empty or too long.
UID DeclaredSOPClass(DICOMDataObject& object) {
    UID sopClass;
    const VR* vr = object.GetVR(DataSetTag::SOPClassUID);
    if (!vr || !vr->Data || vr->Length == 0 || vr->Length > UIDCapacity) return sopClass;
    std::memcpy(sopClass.Text, vr->Data, vr->Length);
    sopClass.Length = vr->Length;
    const char last = sopClass.Text[sopClass.Length - 1];
    if ((last < '0' || last > '9') && last != '.') sopClass.Text[--sopClass.Length] = '\0';
    return sopClass;
}

// The store client's end of the association. A file in a compressed transfer syntax holds
// encapsulated pixel data, which only that syntax can carry: its class is proposed with that
// syntax alone. Any other file is proposed as the library does, in implicit VR little endian.
class StoreService : public PDU_Service {
public:
    // The file's compressed transfer syntax; null for an uncompressed file.
    const char* EncapsulatedSyntax = nullptr;

    int32_t ProposeTransferSyntaxes(PresentationContext& context) override {
        if (!EncapsulatedSyntax) return PDU_Service::ProposeTransferSyntaxes(context);
        context.AddTransferSyntax(TransferSyntax(EncapsulatedSyntax));
        return 1;
    }
};

// The compressed transfer syntax that the object's (0002,0010) names; null when it names none.
const char* EncapsulatedSyntaxOf(DICOMDataObject& object) {
    const VR* vr = object.GetVR(DataSetTag::TransferSyntaxUID);
    const TransferSyntaxRow* row = vr ? FindTransferSyntaxOf(*vr) : nullptr;
    return row && row->Encapsulated ? row->UID : nullptr;
}

// Whether the peer accepted a presentation context for the SOP class, in the compressed syntax
// of the file if it has one: an answer naming another syntax cannot carry the data set.
bool Accepts(StoreService& service, const UID& sopClass) {
    if (sopClass.Length == 0) return false;
    const uint8_t id = service.FindPresentationContext(sopClass);
    for (uint32_t i = 0; id && i < service.AcceptedContexts.Count; ++i) {
        const PresentationContextAccept* context = service.AcceptedContexts.Get(i);
        if (context->PresentationContextID != id) continue;
        return !service.EncapsulatedSyntax ||
               context->TrnSyntax.Value == service.EncapsulatedSyntax;
    }
    return false;
}

// Connects, checks the peer takes the class and stores the object; prints what went wrong.
void Store(StoreService& service, DICOMDataObject& object, const char* host, const char* port) {
    RunTimeClassStorage storage;
    const UID sopClass = DeclaredSOPClass(object);
    if (!OpenAssociation(service, host, port, CallingTitle, CalledTitle, {sopClass})) {
        fputs("failed to connect\n", stderr);
        return;
    }
    if (!Accepts(service, sopClass)) {
        fputs("DICOM server does not accept type of sent image\n", stderr);
        service.Close();
        return;
    }
    storage.SetUID(sopClass);
    if (!storage.Write(&service, &object, nullptr, nullptr))
        fputs("failed to send DICOM image\n", stderr);
    service.Close();
}

} // namespace

void StoreClient(const char* fileName, const char* host, const char* port) {
    StoreService service;
    DICOMDataObject* object = service.LoadDICOMFile(fileName);
    if (!object) {
        fprintf(stderr, "failed to load %s\n", fileName);
        return;
    }
    service.EncapsulatedSyntax = EncapsulatedSyntaxOf(*object);
    Store(service, *object, host, port);
    delete object;
}
