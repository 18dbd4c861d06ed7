#pragma once

#include "dicom/object/VR.h"

// Reverses the bytes of each binary unit of the value by its type code: 2 bytes for OW, SS and
// US, 4 for FL, SL and UL, 8 for FD. A rest shorter than a unit is left alone, and so is every
// other value (AT, OB, OF, texts).
void SwapValueByteOrder(VR* vr);
