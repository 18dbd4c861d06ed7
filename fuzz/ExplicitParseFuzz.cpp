// SPDX-License-Identifier: MIT
// The explicit VR parser over arbitrary message bytes. The first byte picks the byte order
// (lowest bit set: big endian); the rest is the message. Then the listing of what was parsed.
#include <cstdint>

#include "dicom/buffer/MemoryBuffer.h"
#include "dicom/net/PDU_Service.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int32_t byteOrder = (data[0] & 1) ? BigEndian : LittleEndian;
    MemoryBuffer buffer(CopyOfInput(data + 1, size - 1), uint32_t(size - 1), 1, byteOrder);
    PDU_Service service;
    service.AttachRTC(&GlobalDictionary, 0);
    DICOMDataObject* object = new DICOMDataObject;
    service.Explicit_ParseRaw(buffer, object);
    ListAndDelete(object);
    return 0;
}
