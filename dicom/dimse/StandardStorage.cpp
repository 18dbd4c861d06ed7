// SPDX-License-Identifier: MIT
#include "dicom/dimse/StandardStorage.h"

#include "dicom/dimse/CommandFields.h"
#include "dicom/dimse/CommandReaders.h"
#include "dicom/dimse/CommandTags.h"
#include "dicom/dimse/Statuses.h"

namespace Tag = CommandTag;

int32_t StandardStorage::Write(PDU_Service* service, DICOMDataObject* dataSet,
                               VR* moveOriginatorMessageID, const char* moveOriginatorAE) {
    Response.Reset();
    if (!service) return 0;
    if (!CStoreRQ::Write(service, dataSet, moveOriginatorMessageID, moveOriginatorAE)) return 0;
    if (!service->Read(&Response)) {
        // The parts of a response that could not be read whole say nothing.
        Response.Reset();
        return 0;
    }
    // A response without a status confirms nothing.
    const VR* status = Response.GetVR(Tag::Status);
    if (!status || status->Length < 2) return 0;
    return IsResponseTo(Response, CommandField::CStoreRQ) && StatusOf(Response) == Status::Success;
}
