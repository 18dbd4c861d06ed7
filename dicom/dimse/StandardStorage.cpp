#include "dicom/dimse/StandardStorage.h"

namespace {

constexpr uint16_t StoreResponse = 0x8001;
constexpr uint16_t Success = 0x0000;

} // namespace

int32_t StandardStorage::Write(PDU_Service* service, DICOMDataObject* dataSet,
                               VR* moveOriginatorMessageID, const char* moveOriginatorAE) {
    if (!service) return 0;
    if (!CStoreRQ::Write(service, dataSet, moveOriginatorMessageID, moveOriginatorAE)) return 0;
    DICOMCommandObject response;
    if (!service->Read(&response)) return 0;
    // A response without a status confirms nothing.
    const VR* status = response.GetVR(0x0000, 0x0900);
    if (!status || status->Length < 2) return 0;
    return response.GetUINT16(0x0000, 0x0100) == StoreResponse &&
           response.GetUINT16(0x0000, 0x0900) == Success;
}
