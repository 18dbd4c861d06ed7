// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"
#include "dicom/object/VR.h"

// Element values as the encoders write them.
namespace coding {

// n bytes of data, or n zero bytes when there is no data.
void WriteBytes(Buffer& buffer, const void* data, uint32_t n);
// The value bytes as stored (n zero bytes when there is no data). A large value the VR owns is
// handed over to the buffer instead of copied: the VR gives it up and keeps no value.
void WriteValueBytes(Buffer& buffer, VR& vr);
// The value bytes as WriteValueBytes writes them and, after an odd length, one 0x00.
void WriteValue(Buffer& buffer, VR& vr);

} // namespace coding
