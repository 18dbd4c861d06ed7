// SPDX-License-Identifier: MIT
#include "app/ViewMode.h"

#include <cstdio>
#include <new>

#include "app/Display.h"
#include "dicom/coding/FileWatch.h"
#include "dicom/dictionary/RTC.h"
#include "dicom/net/PDU_Service.h"

int ViewFile(const char* fileName) {
    // The service only reads the file; it lends the global dictionary, which it never deletes.
    PDU_Service* service = new (std::nothrow) PDU_Service;
    DICOMDataObject* object = nullptr;
    FileWatch watch;
    if (service) {
        service->AttachRTC(&GlobalDictionary, 0);
        object = service->LoadDICOMFile(fileName, &watch);
    }
    if (!object) {
        // The library's reports on standard output come first, also where both streams go to
        // one file or pipe.
        std::fflush(stdout);
        std::fprintf(stderr, "Error loading filename: %s\n", fileName);
        delete service;
        return 0;
    }
    std::printf("[-------DICOM Object: %s--------]\n", fileName);
    PrintObjectTree(object, 0);
    delete object;
    delete service;
    // Values stay in the file's pages until they are listed: one cut off meanwhile was listed
    // as zeros, one written over as the new bytes.
    if (!watch.Changed()) return 1;
    std::fflush(stdout);
    std::fprintf(stderr, "%s changed while it was listed\n", fileName);
    return 0;
}
