// SPDX-License-Identifier: MIT
// The file loader over arbitrary file contents: preamble detection, the syntax guess and the
// dynamic parser with every coder below it, then the listing of what was loaded.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dicom/net/PDU_Service.h"
#include "fuzz/FuzzSupport.h"

namespace {

char FilePath[] = "/tmp/dicom-fuzz-file-XXXXXX";

void RemoveFile() {
    std::remove(FilePath);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzing();
    int handle = mkstemp(FilePath);
    if (handle < 0) std::abort();
    close(handle);
    std::atexit(RemoveFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(FilePath, "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
    PDU_Service service;
    service.AttachRTC(&GlobalDictionary, 0);
    if (DICOMDataObject* object = service.LoadDICOMFile(FilePath)) ListAndDelete(object);
    return 0;
}
