// SPDX-License-Identifier: MIT
// The implicit VR little endian parser over arbitrary message bytes, as a received P-DATA
// message reaches it, then the listing of what was parsed.
#include <cstdint>

#include "dicom/buffer/MemoryBuffer.h"
#include "dicom/net/PDU_Service.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryBuffer buffer(CopyOfInput(data, size), uint32_t(size), 1, LittleEndian);
    PDU_Service service;
    service.AttachRTC(&GlobalDictionary, 0);
    DICOMDataObject* object = new DICOMDataObject;
    service.Implicit_Parse(buffer, object);
    ListAndDelete(object);
    return 0;
}
