#include "app/StoreClient.h"

#include <cstdio>
#include <cstring>

#include "app/RequestorAssociation.h"
#include "dicom/dimse/RunTimeClassStorage.h"
#include "dicom/net/PDU_Service.h"

namespace {

const char CallingTitle[] = "caller";
const char CalledTitle[] = "called";
constexpr uint32_t UIDCapacity = 64;

// The SOP class the object declares in (0008,0016), without the pad byte of an odd-length UID
// stored at even length; empty when the element is missing, empty or too long.
UID DeclaredSOPClass(DICOMDataObject& object) {
    UID sopClass;
    const VR* vr = object.GetVR(0x0008, 0x0016);
    if (!vr || !vr->Data || vr->Length == 0 || vr->Length > UIDCapacity) return sopClass;
    std::memcpy(sopClass.Text, vr->Data, vr->Length);
    sopClass.Length = vr->Length;
    const char last = sopClass.Text[sopClass.Length - 1];
    if ((last < '0' || last > '9') && last != '.') sopClass.Text[--sopClass.Length] = '\0';
    return sopClass;
}

// Whether the peer accepted a presentation context for the SOP class.
bool Accepts(PDU_Service& service, const UID& sopClass) {
    if (sopClass.Length == 0) return false;
    const uint8_t id = service.FindPresentationContext(sopClass);
    for (uint32_t i = 0; id && i < service.AcceptedContexts.Count; ++i)
        if (service.AcceptedContexts.Get(i)->PresentationContextID == id) return true;
    return false;
}

// Connects, checks the peer takes the class and stores the object; prints what went wrong.
void Store(PDU_Service& service, DICOMDataObject& object, const char* host, const char* port) {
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
    PDU_Service service;
    DICOMDataObject* object = service.LoadDICOMFile(fileName);
    if (!object) {
        fprintf(stderr, "failed to load %s\n", fileName);
        return;
    }
    Store(service, *object, host, port);
    delete object;
}
