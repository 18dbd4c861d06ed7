// SPDX-License-Identifier: MIT
#include "app/TestServers.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "app/DetachedThread.h"
#include "app/ListenFailure.h"
#include "app/Settings.h"
#include "dicom/dimse/CommandFields.h"
#include "dicom/dimse/CommandReaders.h"
#include "dicom/dimse/Commands.h"
#include "dicom/dimse/SOPClasses.h"
#include "dicom/net/ConnectionWatch.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/net/Socket.h"
#include "dicom/object/DataSetTags.h"

int32_t ServerListenFailed = 0;

namespace {

constexpr size_t DiscardThreadStack = 0x8000;

// The service of one association. A message that comes slower than the floor ends with an
// A-ABORT, so that a client that trickles its bytes lets the next one in.
struct FlooredService {
    ConnectionWatch Floor;
    PDU_Service Service;

    FlooredService() {
        Floor.EndsBelowFloor = true;
        Service.Connection.Watch = &Floor;
    }
};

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

void ListElement(const VR& vr) {
    std::fprintf(stderr, "Object: (%4.4x, %4.4x), %d Length\n", vr.Group, vr.Element,
                 int(vr.Length));
}

// Answers the command as a C-ECHO-RSP made of its own elements; the command is empty
// afterwards. With list set, every element is shown on standard error first.
void AnswerEcho(Association& association, bool list) {
    BuildCEchoRSP(association.Command, association.EchoAnswer, list ? ListElement : nullptr);
    association.AnswerSyntax.Set(SOPClass::Verification);
    association.Service.WriteCommand(&association.EchoAnswer, association.AnswerSyntax);
    // Whatever was not sent must not turn up in the next answer.
    association.EchoAnswer.Reset();
}

// A received data set names the SOP class of its answer; without one the previous stays.
void TakeAnswerSyntax(const DICOMObject& dataSet, UID& answerSyntax) {
    const VR* sopClass = dataSet.GetVR(DataSetTag::SOPClassUID);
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
    DICOMCommandObject response;
    BuildCStoreRSP(response, association.Command);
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
        const uint16_t field = CommandFieldOf(association.Command);
        if (field == CommandField::CStoreRQ && !AnswerStore(association)) break;
        if (field == CommandField::CEchoRQ) AnswerEcho(association, false);
        association.Command.Reset();
    }
    service.Close();
    return 0;
}

// A listening socket that could not be had (rather than a connection or an association that
// failed) is reported, and the command line ends the server.
void NoteListenFailure(const Socket& socket) {
    if (!socket.ListenError) return;
    PrintListenFailure(stderr, "unable to listen", Port, socket.ListenError);
    ServerListenFailed = 1;
}

// Listens on Port for one association; when that fails, reports a listening socket that could
// not be had and closes the service.
bool ListenOnPort(PDU_Service& service) {
    service.Connection.Tls = ServerTls;
    if (service.Listen(Port)) return true;
    NoteListenFailure(service.Connection);
    service.Close();
    return false;
}

} // namespace

int EchoServer() {
    MakeOutputLineBuffered();
    FlooredService served;
    PDU_Service& service = served.Service;
    service.Connection.Tls = ServerTls;
    if (!service.Listen(Port)) {
        NoteListenFailure(service.Connection);
        return 0;
    }
    Association association(service, true);
    service.Read(&association.Command);
    AnswerEcho(association, true);
    service.Close();
    return 1;
}

int StorageServer() {
    MakeOutputLineBuffered();
    FlooredService served;
    PDU_Service& service = served.Service;
    if (!ListenOnPort(service)) return 1;
    Association association(service, true);
    while (service.Read(&association.Command) &&
           CommandFieldOf(association.Command) == CommandField::CStoreRQ) {
        if (!AnswerStore(association)) break;
        association.Command.Reset();
    }
    service.Close();
    return 0;
}

int StoreEchoServer() {
    FlooredService served;
    PDU_Service& service = served.Service;
    if (!ListenOnPort(service)) return 1;
    return ServeStoreAndEcho(service, true);
}

int StoreEchoConnection(int socket) {
    FlooredService served;
    PDU_Service& service = served.Service;
    service.Connection.Tls = ServerTls;
    if (!service.AdoptSocket(socket)) {
        service.Close();
        return 1;
    }
    return ServeStoreAndEcho(service, false);
}

int StoreEchoListener() {
    MakeOutputLineBuffered();
    Socket listener;
    if (!listener.Listen(Port)) {
        NoteListenFailure(listener);
        return 0;
    }
    // Connections are served one at a time, in the order they came.
    class ServeInTurn : public ConnectionSink {
        void Take(int connection) override { StoreEchoConnection(connection); }
    } sink;
    listener.AcceptEach(sink);
    return 0;
}

void* DiscardObjectThread(void* object) {
    delete static_cast<DICOMDataObject*>(object);
    return reinterpret_cast<void*>(1);
}
