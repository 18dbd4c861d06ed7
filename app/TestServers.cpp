#include "app/TestServers.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "app/DetachedThread.h"
#include "app/Settings.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/net/Socket.h"

namespace {

const char VerificationClass[] = "1.2.840.10008.1.1";

constexpr uint16_t CStoreRequest = 0x0001;
constexpr uint16_t CEchoRequest = 0x0030;
constexpr uint16_t CStoreResponse = 0x8001;
constexpr uint16_t CEchoResponse = 0x8030;
constexpr uint16_t NoDataSet = 0x0101;
constexpr uint16_t Success = 0x0000;
constexpr uint16_t MediumPriority = 0x0000;

constexpr size_t DiscardThreadStack = 0x8000;

// What one association of a server keeps from message to message.
struct Association {
    PDU_Service& Service;
    // Whether a data set whose discard thread cannot be started is reported.
    bool ReportThreadFailure;
    DICOMCommandObject Command;
    DICOMCommandObject EchoAnswer;
    // The abstract syntax of the next answer; kept from one message to the next.
    UID AnswerSyntax;

    Association(PDU_Service& service, bool reportThreadFailure)
        : Service(service), ReportThreadFailure(reportThreadFailure) {}
};

// The servers run until stopped from outside, with their output read through a pipe. Done once
// per process, before the first output of a server.
void MakeOutputLineBuffered() {
    static const int done = std::setvbuf(stdout, nullptr, _IOLBF, 0);
    (void)done;
}

uint16_t CommandField(DICOMObject& command) {
    return command.GetUINT16(0x0000, 0x0100);
}

void PutUINT16(void* data, uint16_t value) {
    uint8_t* bytes = static_cast<uint8_t*>(data);
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
}

// A 2-byte element of the VR's own, little endian.
void PushUINT16(DICOMObject& object, uint16_t group, uint16_t element, uint16_t value) {
    VR* vr = new (std::nothrow) VR(group, element, 2, 1);
    if (!vr) return;
    if (vr->Data) PutUINT16(vr->Data, value);
    if (!vr->Data || !object.Push(vr)) delete vr;
}

// Makes the request's command field that of the answer. A value shorter than two bytes gets a
// new one. False when no value could be had.
bool SetEchoResponseField(VR& vr) {
    if ((vr.Length < 2 || !vr.Data) && !vr.Reallocate(2)) return false;
    PutUINT16(vr.Data, CEchoResponse);
    return true;
}

// A request's element goes into the echo answer, told by its element number alone, or is
// deleted.
void MoveIntoEchoAnswer(VR* vr, DICOMObject& answer) {
    bool keep = false;
    switch (vr->Element) {
    case 0x0002: // affected SOP class UID
    case 0x0800: // data set type
        keep = true;
        break;
    case 0x0100: // command field
        keep = SetEchoResponseField(*vr);
        break;
    case 0x0110: // message ID, answered as the message ID being responded to
        vr->Element = 0x0120;
        keep = true;
        break;
    }
    if (!keep || !answer.Push(vr)) delete vr;
}

// Answers the command as a C-ECHO-RSP made of its own elements; the command is empty
// afterwards. With list set, every element is shown on standard error first.
void AnswerEcho(Association& association, bool list) {
    while (VR* vr = association.Command.Pop()) {
        if (list)
            std::fprintf(stderr, "Object: (%4.4x, %4.4x), %d Length\n", vr->Group, vr->Element,
                         int(vr->Length));
        MoveIntoEchoAnswer(vr, association.EchoAnswer);
    }
    PushUINT16(association.EchoAnswer, 0x0000, 0x0900, Success);
    association.AnswerSyntax.Set(VerificationClass);
    association.Service.WriteCommand(&association.EchoAnswer, association.AnswerSyntax);
    // Whatever was not sent must not turn up in the next answer.
    association.EchoAnswer.Reset();
}

// A received data set names the SOP class of its answer; without one the previous stays.
void TakeAnswerSyntax(DICOMObject& dataSet, UID& answerSyntax) {
    VR* sopClass = dataSet.GetVR(0x0008, 0x0016);
    if (sopClass && sopClass->Length && sopClass->Data)
        answerSyntax.Set(sopClass->Data, sopClass->Length);
}

// Hands the data set to a thread of its own that deletes it; deletes it here when no thread
// can be started.
void DiscardOnThread(DICOMDataObject* dataSet, bool reportFailure) {
    if (StartDetachedThread(DiscardObjectThread, dataSet, DiscardThreadStack)) return;
    if (reportFailure) std::fputs("Unable to create thread\n", stderr);
    delete dataSet;
}

void SendStoreResponse(Association& association) {
    DICOMCommandObject& request = association.Command;
    const uint16_t messageID = request.GetUINT16(0x0000, 0x0110);
    DICOMCommandObject response;
    PushUINT16(response, 0x0000, 0x0100, CStoreResponse);
    PushUINT16(response, 0x0000, 0x0110, messageID);
    PushUINT16(response, 0x0000, 0x0120, messageID);
    PushUINT16(response, 0x0000, 0x0200, request.GetUINT16(0x0000, 0x0200));
    PushUINT16(response, 0x0000, 0x0300, request.GetUINT16(0x0000, 0x0300));
    PushUINT16(response, 0x0000, 0x0700, MediumPriority);
    PushUINT16(response, 0x0000, 0x0800, NoDataSet);
    PushUINT16(response, 0x0000, 0x0900, Success);
    association.Service.WriteCommand(&response, association.AnswerSyntax);
}

// Reads the data set of the C-STORE-RQ in Command, throws it away and answers. False when the
// data set could not be read, which ends the association.
bool AnswerStore(Association& association) {
    DICOMDataObject* dataSet = new (std::nothrow) DICOMDataObject;
    if (!dataSet) return false;
    if (!association.Service.Read(dataSet)) {
        delete dataSet;
        return false;
    }
    TakeAnswerSyntax(*dataSet, association.AnswerSyntax);
    if (ThreadedStoreSink) {
        DiscardOnThread(dataSet, association.ReportThreadFailure);
        dataSet = nullptr;
    }
    SendStoreResponse(association);
    delete dataSet;
    return true;
}

// The message loop of the store-and-echo servers, until a read fails. Returns 0.
int ServeStoreAndEcho(PDU_Service& service, bool reportThreadFailure) {
    Association association(service, reportThreadFailure);
    while (service.Read(&association.Command)) {
        const uint16_t field = CommandField(association.Command);
        if (field == CStoreRequest && !AnswerStore(association)) break;
        if (field == CEchoRequest) AnswerEcho(association, false);
        association.Command.Reset();
    }
    service.Close();
    return 0;
}

} // namespace

int EchoServer() {
    MakeOutputLineBuffered();
    PDU_Service service;
    if (!service.Listen(Port)) return 0;
    Association association(service, true);
    service.Read(&association.Command);
    AnswerEcho(association, true);
    service.Close();
    return 1;
}

int StorageServer() {
    MakeOutputLineBuffered();
    PDU_Service service;
    if (!service.Listen(Port)) {
        service.Close();
        return 1;
    }
    Association association(service, true);
    while (service.Read(&association.Command) &&
           CommandField(association.Command) == CStoreRequest) {
        if (!AnswerStore(association)) break;
        association.Command.Reset();
    }
    service.Close();
    return 0;
}

int StoreEchoServer() {
    PDU_Service service;
    if (!service.Listen(Port)) {
        service.Close();
        return 1;
    }
    return ServeStoreAndEcho(service, true);
}

int StoreEchoConnection(int socket) {
    PDU_Service service;
    if (!service.AdoptSocket(socket)) {
        service.Close();
        return 1;
    }
    return ServeStoreAndEcho(service, false);
}

int StoreEchoListener() {
    MakeOutputLineBuffered();
    Socket listener;
    if (!listener.Listen(Port)) return 0;
    while (listener.Accept()) {
        // The connection is the association's from now on; the listener must not close it.
        const int connection = listener.ConnectionHandle;
        listener.ConnectionHandle = 0;
        listener.Connected = 0;
        StoreEchoConnection(connection);
    }
    return 0;
}

void* DiscardObjectThread(void* object) {
    delete static_cast<DICOMDataObject*>(object);
    return reinterpret_cast<void*>(1);
}
