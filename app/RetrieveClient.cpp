#include "app/RetrieveClient.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/QueryClient.h"
#include "app/Settings.h"
#include "dicom/net/PDU_Service.h"

namespace {

const char MoveModel[] = "1.2.840.10008.5.1.4.1.2.2.2";
const char FindModel[] = "1.2.840.10008.5.1.4.1.2.2.1";
// Padded with one space by MakeTextVR.
const char DefaultLevel[] = "STUDY";

constexpr uint16_t MoveResponse = 0x8021;
constexpr uint16_t NoDataSet = 0x0101;
constexpr uint16_t Success = 0x0000;
constexpr uint16_t Pending = 0xff00;
constexpr uint32_t AETitleSize = 16;

// The moves made per call, as the completion line counts them.
constexpr int MovesPerCall = 1;

void SendRequest(PDU_Service& service, int keyCount, const char* const* keys) {
    const uint8_t commandField[2] = {0x21, 0x00};
    const uint8_t messageID[2] = {0x05, 0x00};
    const uint8_t priority[2] = {0x00, 0x00};
    const uint8_t dataSetType[2] = {0x02, 0x01};
    char destination[AETitleSize];
    std::memset(destination, ' ', sizeof destination);
    std::memcpy(destination, LocalAE, strnlen(LocalAE, AETitleSize));
    DICOMCommandObject command;
    PushBorrowedVR(command, 0x0000, 0x0002, uint32_t(sizeof MoveModel - 1), MoveModel);
    PushBorrowedVR(command, 0x0000, 0x0100, 2, commandField);
    PushBorrowedVR(command, 0x0000, 0x0110, 2, messageID);
    PushBorrowedVR(command, 0x0000, 0x0600, AETitleSize, destination);
    PushBorrowedVR(command, 0x0000, 0x0700, 2, priority);
    PushBorrowedVR(command, 0x0000, 0x0800, 2, dataSetType);
    DICOMDataObject identifier;
    FillQueryIdentifier(identifier, keyCount, keys, DefaultLevel);
    const UID model(MoveModel);
    service.WriteCommand(&command, model);
    service.WriteDataSet(&identifier, model);
}

// Reports a final status other than success; an error comment from the peer stands for it.
void ReportFailure(DICOMCommandObject& response, uint16_t status) {
    if (response.GetVR(0x0000, 0x0902)) return;
    fprintf(stderr, "Remote DICOM Error code %x (%d)\n", status, status);
}

int ReadResponses(PDU_Service& service) {
    DICOMCommandObject response;
    for (;;) {
        if (!service.Read(&response)) {
            fputs("Remote modality dropped Association\n", stderr);
            return 0;
        }
        const uint16_t commandField = response.GetUINT16(0x0000, 0x0100);
        if (commandField != MoveResponse) {
            fprintf(stderr, "not a C-Move-RSP: %4.4x\n", commandField);
            service.Close();
            return 0;
        }
        if (response.GetUINT16(0x0000, 0x0800) != NoDataSet) {
            DICOMDataObject dropped;
            service.Read(&dropped);
        }
        const uint16_t status = response.GetUINT16(0x0000, 0x0900);
        if (status == Success) {
            fprintf(stderr, "C-Move %d Complete\n", MovesPerCall);
            service.Close();
            return 1;
        }
        if (status != Pending) {
            ReportFailure(response, status);
            service.Close();
            return 0;
        }
        fprintf(stderr, "C-Move-Rsp: (%d) Images sent/ (%d) Image to go\n",
                response.GetUINT16(0x0000, 0x1021), response.GetUINT16(0x0000, 0x1020));
        response.Reset();
    }
}

} // namespace

int RetrieveClient(const char* host, const char* port, int keyCount, const char* const* keys) {
    PDU_Service service;
    const char* const syntaxes[] = {MoveModel, FindModel};
    if (!OpenQueryAssociation(service, host, port, syntaxes, 2)) return 0;
    SendRequest(service, keyCount, keys);
    return ReadResponses(service);
}
