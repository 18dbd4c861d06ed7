// SPDX-License-Identifier: MIT
#include "dicom/dimse/CStoreRQ.h"

#include "dicom/dimse/Commands.h"
#include "dicom/net/UniqueIDCounter.h"

int32_t CStoreRQ::Write(PDU_Service* service, DICOMDataObject* dataSet, VR* moveOriginatorMessageID,
                        const char* moveOriginatorAE) {
    if (!service) return 0;
    UID sopClass;
    if (!GetUID(sopClass) || sopClass.Length == 0) return 0;
    // Cutting to 16 bits keeps an odd number odd, so such an ID cannot wrap to 0: 65537 becomes 1.
    const uint16_t messageID = uint16_t(NextOddUniqueID());
    DICOMCommandObject command;
    if (!BuildCStoreRQ(command, sopClass, messageID, dataSet, moveOriginatorMessageID,
                       moveOriginatorAE))
        return 0;
    if (!service->WriteCommand(&command, sopClass)) return 0;
    if (!dataSet) return 1;
    // Command and data set are given the same SOP class, from which their presentation context is
    // chosen.
    return service->WriteDataSet(dataSet, sopClass);
}
