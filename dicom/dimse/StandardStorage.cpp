// SPDX-License-Identifier: MIT
#include "dicom/dimse/StandardStorage.h"

#include "dicom/dimse/CommandFields.h"
#include "dicom/dimse/CommandReaders.h"
#include "dicom/dimse/CommandTags.h"
#include "dicom/dimse/Statuses.h"

namespace Tag = CommandTag;

int32_t StandardStorage::Write(PDU_Service* service, DICOMDataObject* dataSet,
                               VR* moveOriginatorMessageID, const char* moveOriginatorAE) {
    if (!service) return 0;
    if (!CStoreRQ::Write(service, dataSet, moveOriginatorMessageID, moveOriginatorAE)) return 0;
    DICOMCommandObject response;
    if (!service->Read(&response)) return 0;
    // A response without a status confirms nothing.
    const VR* status = response.GetVR(Tag::Status);
    if (!status || status->Length < 2) return 0;
    return IsResponseTo(response, CommandField::CStoreRQ) && StatusOf(response) == Status::Success;
}
