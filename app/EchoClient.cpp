// SPDX-License-Identifier: MIT
#include "app/EchoClient.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/AssociationDump.h"
#include "app/Display.h"
#include "app/RequestorAssociation.h"
#include "app/Settings.h"
#include "dicom/dimse/Commands.h"
#include "dicom/dimse/SOPClasses.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/ElementMakers.h"

namespace {

// The request is the association's first and only message.
constexpr uint16_t FirstMessageID = 1;
// The group of the request's free texts.
constexpr uint16_t TextGroup = 0x9999;

// A free text goes in only when it is not empty.
void PushText(DICOMObject& command, uint16_t element, const char* text) {
    const size_t length = std::strlen(text);
    if (length) PushValue(command, TextGroup, element, text, uint32_t(length));
}

void BuildRequest(DICOMObject& command, const UID& sopClass, const char* text3, const char* text4) {
    BuildCEchoRQ(command, sopClass, FirstMessageID);
    PushText(command, 0x0300, text3);
    PushText(command, 0x0400, text4);
}

// Every element of the response, in tag order: its tag, length and identity on standard
// error, its line on standard output. The response is empty afterwards.
void ListResponse(DICOMObject& response) {
    while (VR* vr = response.Pop()) {
        std::fprintf(stderr, "Object: (%4.4x, %4.4x), %d Length\n", vr->Group, vr->Element,
                     int(vr->Length));
        std::fprintf(stderr, "%8.8x   ", unsigned(uintptr_t(vr)));
        PrintElement(vr);
        delete vr;
    }
}

} // namespace

int EchoClient(const char* host, const char* port, const char* text3, const char* text4) {
    PDU_Service service;
    const UID verification(SOPClass::Verification);
    if (!OpenAssociation(service, host, port, LocalAE, RemoteAE, {verification}, ClientTls)) {
        DumpAAssociateRQ(service);
        ReportRejection(service);
        return 0;
    }
    DumpAAssociateRQ(service);
    DumpAAssociateAC(service);

    DICOMCommandObject request;
    DICOMCommandObject response;
    BuildRequest(request, verification, text3, text4);
    std::fprintf(stderr, "Sending CEcho-RQ %d\n", service.WriteCommand(&request, verification));
    std::fprintf(stderr, "Waiting for CEcho-RSP\n");
    if (!service.Read(&response)) return 0;
    ListResponse(response);
    service.Close();
    return 1;
}
