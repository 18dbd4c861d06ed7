#include "app/EchoClient.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/AssociationDump.h"
#include "app/Display.h"
#include "app/Settings.h"
#include "dicom/net/PDU_Service.h"

namespace {

const char ApplicationContext[] = "1.2.840.10008.3.1.1.1";
const char VerificationClass[] = "1.2.840.10008.1.1";

// Values of the request, the numbers little endian; the command borrows them.
const uint8_t EchoRequestField[2] = {0x30, 0x00};
const uint8_t NoDataSet[2] = {0x01, 0x01};
const uint8_t FirstMessageID[2] = {0x01, 0x00};

// Pushes an element whose value the command only borrows (the encoder never writes to it).
void PushBorrowed(DICOMObject& command, uint16_t group, uint16_t element, uint32_t length,
                  const void* value) {
    VR* vr = new (std::nothrow) VR(group, element, length, const_cast<void*>(value), 0);
    if (vr && !command.Push(vr)) delete vr;
}

// A free text goes in only when it is not empty.
void PushText(DICOMObject& command, uint16_t element, const char* text) {
    const size_t length = std::strlen(text);
    if (length) PushBorrowed(command, 0x9999, element, uint32_t(length), text);
}

void BuildRequest(DICOMObject& command, const char* sopClass, const char* text3,
                  const char* text4) {
    PushBorrowed(command, 0x0000, 0x0002, uint32_t(std::strlen(sopClass)), sopClass);
    PushText(command, 0x0300, text3);
    PushText(command, 0x0400, text4);
    PushBorrowed(command, 0x0000, 0x0100, 2, EchoRequestField);
    PushBorrowed(command, 0x0000, 0x0800, 2, NoDataSet);
    PushBorrowed(command, 0x0000, 0x0110, 2, FirstMessageID);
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
    DICOMCommandObject request;
    DICOMCommandObject response;
    UID uid;
    service.ResetProposedSyntaxes();
    service.SetCallingAE(LocalAE);
    service.SetCalledAE(RemoteAE);
    uid.Set(ApplicationContext);
    service.SetApplicationContext(uid);
    uid.Set(VerificationClass);
    service.ProposeAbstractSyntax(uid);

    if (!service.Connect(host, port)) {
        DumpAAssociateRQ(service);
        const AAssociateRJ& reject = service;
        std::fprintf(stderr, "AAssociateRJ: %d, %d, %d\n", reject.Result, reject.Source,
                     reject.Reason);
        return 0;
    }
    DumpAAssociateRQ(service);
    DumpAAssociateAC(service);

    BuildRequest(request, VerificationClass, text3, text4);
    std::fprintf(stderr, "Sending CEcho-RQ %d\n", service.WriteCommand(&request, uid));
    std::fprintf(stderr, "Waiting for CEcho-RSP\n");
    if (!service.Read(&response)) return 0;
    ListResponse(response);
    service.Close();
    return 1;
}
