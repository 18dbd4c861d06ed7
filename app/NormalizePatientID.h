// SPDX-License-Identifier: MIT
#pragma once

#include "dicom/object/DICOMObject.h"

// Repairs the patient identification of a data set in place, before the gateway forwards it:
// a missing patient's name (0010,0010) or patient ID (0010,0020) is supplied, an ID of length
// 0 or 1 is replaced by "00000000", and numeric IDs of ten or eight characters lose their
// leading zeros. Each change of the ID is reported on standard output between two rule lines.
// The object must be in its filling state. Returns 1.
int NormalizePatientID(DICOMDataObject* object);
