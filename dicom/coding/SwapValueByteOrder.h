// SPDX-License-Identifier: MIT
#pragma once

#include "dicom/object/VR.h"

// Reverses the bytes of each binary unit of the value, of its type code's swap unit (VRTraits.h):
// 2 bytes for AT, OW, SS and US, 4 for FL, OF, OL, SL and UL, 8 for FD, OD, OV, SV and UV. A rest
// shorter than a unit is left alone, and so is every other value (OB, UN, texts).
void SwapValueByteOrder(VR* vr);
