// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/dimse/CStoreRQ.h"
#include "dicom/dimse/CStoreRSP.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/VR.h"

// A storage service class for one SOP class (PS3.4 Annex B): one C-STORE exchange per Write. A
// derived class names the SOP class; its GetUID answers for both bases.
class StandardStorage : public CStoreRQ, public CStoreRSP {
public:
    // Sends the request (CStoreRQ::Write) and reads the response command into Response. 1 only
    // when the peer answered with a C-STORE-RSP of status 0; every other status, warnings
    // included, is 0.
    int32_t Write(PDU_Service* service, DICOMDataObject* dataSet, VR* moveOriginatorMessageID,
                  const char* moveOriginatorAE);

    // The response command of the last Write, kept for the caller to tell why it failed; empty
    // when none was read.
    DICOMCommandObject Response;
};
