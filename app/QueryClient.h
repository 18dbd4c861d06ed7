// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/net/PDU_Service.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/VR.h"

// A new text element. Text of odd length gets its own copy with one space appended (owned by
// the VR); text of even length, 0 included, is referred to without copying, so it must outlive
// the VR. Null when memory ran out.
VR* MakeTextVR(uint16_t group, uint16_t element, const char* text);

// Fills the study root identifier of the query and retrieve clients from the command line keys
// (query level, patient ID, study date, series number; further keys are ignored). A missing
// level becomes defaultLevel, every other missing key an empty element. The keys and
// defaultLevel must outlive the object. 1 when every element went in.
int FillQueryIdentifier(DICOMDataObject& identifier, int keyCount, const char* const* keys,
                        const char* defaultLevel);

// One C-FIND at the study root of host:port; prints the identifier of every pending response
// on standard output. 1 when a final response ended the query, 0 otherwise.
int QueryClient(const char* host, const char* port, int keyCount, const char* const* keys);
