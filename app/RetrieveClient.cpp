// SPDX-License-Identifier: MIT
#include "app/RetrieveClient.h"

#include <cstdint>
#include <cstdio>

#include "app/QueryClient.h"
#include "app/RequestorAssociation.h"
#include "app/Settings.h"
#include "dicom/dimse/CommandFields.h"
#include "dicom/dimse/CommandReaders.h"
#include "dicom/dimse/CommandTags.h"
#include "dicom/dimse/Commands.h"
#include "dicom/dimse/SOPClasses.h"
#include "dicom/dimse/Statuses.h"
#include "dicom/net/PDU_Service.h"

namespace {

namespace Tag = CommandTag;

// Padded with one space by MakeTextVR.
const char DefaultLevel[] = "STUDY";
constexpr uint16_t MoveMessageID = 5;

// The moves made per call, as the completion line counts them.
constexpr int MovesPerCall = 1;

// Sends the C-MOVE request and then its identifier, both under the move class. Keys of even length
// are referred to, not copied, so they must stay valid until WriteDataSet returns.
void SendRequest(PDU_Service& service, const UID& model, int keyCount, const char* const* keys) {
    DICOMCommandObject command;
    BuildCMoveRQ(command, model, MoveMessageID, LocalAE);
    DICOMDataObject identifier;
    FillQueryIdentifier(identifier, keyCount, keys, DefaultLevel);
    service.WriteCommand(&command, model);
    service.WriteDataSet(&identifier, model);
}

// Reports a final status other than success; an error comment from the peer stands for it.
void ReportFailure(const DICOMCommandObject& response, uint16_t status) {
    if (response.GetVR(Tag::ErrorComment)) return;
    // The same status in hexadecimal and decimal: 0xA702 shows as "a702 (42754)".
    fprintf(stderr, "Remote DICOM Error code %x (%d)\n", status, status);
}

// Each pass handles one response: the command, its data set if it has one, then the status. Only a
// pending status leads to another pass; success gives 1 and every other way out gives 0.
int ReadResponses(PDU_Service& service) {
    DICOMCommandObject response;
    for (;;) {
        if (!service.Read(&response)) {
            fputs("Remote modality dropped Association\n", stderr);
            return 0;
        }
        if (!IsResponseTo(response, CommandField::CMoveRQ)) {
            fprintf(stderr, "not a C-Move-RSP: %4.4x\n", CommandFieldOf(response));
            service.Close();
            return 0;
        }
        // A data set follows its command on the same association, so it is read here, before the
        // status is judged; otherwise the next Read for a command would meet it. Its content is
        // not used.
        if (HasDataSet(response)) {
            DICOMDataObject dropped;
            service.Read(&dropped);
        }
        const uint16_t status = StatusOf(response);
        if (status == Status::Success) {
            fprintf(stderr, "C-Move %d Complete\n", MovesPerCall);
            service.Close();
            return 1;
        }
        // Anything but success or pending ends the move, so a warning such as 0xB000 also gives 0.
        if (status != Status::Pending) {
            ReportFailure(response, status);
            service.Close();
            return 0;
        }
        fprintf(stderr, "C-Move-Rsp: (%d) Images sent/ (%d) Image to go\n",
                Command16Of(response, Tag::CompletedSuboperations),
                Command16Of(response, Tag::RemainingSuboperations));
        // The one response object serves all passes, so it is emptied before the next Read;
        // elements of the previous response must not mix with the new ones.
        response.Reset();
    }
}

} // namespace

int RetrieveClient(const char* host, const char* port, int keyCount, const char* const* keys) {
    PDU_Service service;
    const UID model(SOPClass::StudyRootMove);
    // The find class is proposed too, but the request and its identifier go out under model, the
    // move class.
    if (!OpenAssociation(service, host, port, LocalAE, RemoteAE,
                         {model, UID(SOPClass::StudyRootFind)}, ClientTls)) {
        ReportRejection(service);
        return 0;
    }
    SendRequest(service, model, keyCount, keys);
    return ReadResponses(service);
}
