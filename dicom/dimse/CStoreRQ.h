// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/net/PDU_Service.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/UID.h"
#include "dicom/object/VR.h"

// The request side of C-STORE (PS3.7 §9.3.1): builds the C-STORE-RQ command for a data set and
// sends command and data set over an established association. A derived class names the SOP class.
class CStoreRQ {
public:
    CStoreRQ() = default;
    virtual ~CStoreRQ() = default;

    // The SOP class UID to send, into uid; 0 when there is none.
    virtual int32_t GetUID(UID& uid) = 0;

    // Sends the command, then the data set when one is given (which the encoder consumes; it
    // stays the caller's). The move originator message ID and AE title are optional (null).
    // 1 when everything was sent, 0 otherwise; without a sent command the data set is not sent.
    int32_t Write(PDU_Service* service, DICOMDataObject* dataSet, VR* moveOriginatorMessageID,
                  const char* moveOriginatorAE);
};
