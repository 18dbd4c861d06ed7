// SPDX-License-Identifier: MIT
// Exchanging command and data set messages on an established association.

#include "dicom/net/PDUTypes.h"
#include "dicom/net/PDU_Service.h"

namespace {

// How long a released association waits for its peer to close the connection: no longer than
// a read would wait.
int ReleasedWait(int32_t readTimeout) {
    if (readTimeout <= 0) return 0;
    if (readTimeout >= PDU_Service::ReleasedCloseWait / 1000) return PDU_Service::ReleasedCloseWait;
    return readTimeout * 1000;
}

// Decodes the gathered message into object; a message that cannot be decoded aborts the
// association. The parse reads only the gathered bytes (not on into the association's stream),
// and whatever it leaves of them is dropped, so that the next message starts clean.
int32_t Decode(PDU_Service& service, DICOMObject* object) {
    service.Message.Link = nullptr;
    const int32_t parsed = service.ParseRawVRIntoDCM(service.ContextID, service.Message, object);
    service.Message.Skip(service.Message.InputCount);
    if (parsed) return 1;
    service.Abort();
    return 0;
}

// An A-ASSOCIATE-RQ on an established association: its contexts are not kept, so that no
// number of them grows the association's memory or changes its contexts. True when it was read
// whole or memory ran out for it.
bool ReadStrayRequest(PDU_Service& service) {
    const uint32_t held = service.RQPresentationContexts.Count;
    const int32_t read = service.AAssociateRQ::ReadBody(service);
    while (service.RQPresentationContexts.Count > held)
        service.RQPresentationContexts.RemoveAt(held);
    return read || service.RQOutOfMemory;
}

// A PDU other than P-DATA-TF in the middle of the message exchange, behind its type byte.
void HandleOtherPDU(PDU_Service& service, uint8_t type) {
    switch (type) {
    case PDUType::ReleaseRQ:
        service.AReleaseRQ::ReadBody(service);
        service.AReleaseRP::Write(service);
        // The association is over: the peer, which has its answer, closes the connection.
        service.Connection.AwaitPeerClose(ReleasedWait(service.Connection.ReadTimeout));
        service.Connection.Close();
        return;
    case PDUType::AssociateRQ:
        if (ReadStrayRequest(service)) service.Abort();
        return;
    case PDUType::AssociateAC:
        if (service.AAssociateAC::ReadBody(service) || service.ACOutOfMemory) service.Abort();
        return;
    case PDUType::ReleaseRP:
    case PDUType::Abort:
        service.Connection.Close();
        return;
    default:
        service.Abort();
    }
}

int32_t WriteMessage(PDU_Service& service, DICOMObject* object, const UID& abstractSyntax,
                     int32_t dataSet) {
    if (!service.FindPresentationContext(abstractSyntax)) return 0;
    const uint8_t id = service.EncodeObject(object, service.Message, abstractSyntax, dataSet);
    if (!id) return 0;
    service.ContextID = id;
    service.ControlFlags = dataSet ? 0 : PDataTF::CommandBit;
    if (service.PDataTF::Write(service)) return 1;
    // A message left unfinished on a connection that stands (MayFinishDataSet refused) leaves
    // the association in the middle of it: the association is aborted.
    if (service.Connection.Connected) service.Abort();
    return 0;
}

// Reads the rest of a P-DATA-TF PDU; false when it cannot be read. Each PDU must arrive
// whole within the read time-out of its first byte.
bool ReadPData(PDU_Service& service) {
    WholeRead whole(service.Connection);
    return service.PDataTF::ReadBody(service);
}

// The next command or data set, whole, into object (see PDU_Service::Read).
int32_t ReadMessage(PDU_Service& service, DICOMObject* object) {
    service.Complete = 0;
    if (service.PDataTF::Length != 0) {
        if (!ReadPData(service)) return 0;
        if (service.Complete) return Decode(service, object);
    }
    for (;;) {
        uint8_t type = 0;
        if (!service.Buffer::Read(&type, 1)) return 0;
        if (type != PDUType::PDataTF) {
            WholeRead whole(service.Connection);
            HandleOtherPDU(service, type);
            return 0;
        }
        if (!ReadPData(service)) return 0;
        if (service.Complete) return Decode(service, object);
    }
}

} // namespace

void PDU_Service::Abort() {
    AAbortRQ::Write(*this);
    Connection.Close();
}

int32_t PDU_Service::Read(DICOMObject* object) {
    if (!Connection.Connected) return 0;
    Connection.AwaitMessage();
    const int32_t read = ReadMessage(*this, object);
    // A connection cut while the message came gives it up.
    return Connection.MessageRead() ? read : 0;
}

int32_t PDU_Service::WriteCommand(DICOMObject* object, const UID& abstractSyntax) {
    return WriteMessage(*this, object, abstractSyntax, 0);
}

int32_t PDU_Service::WriteDataSet(DICOMObject* object, const UID& abstractSyntax) {
    return WriteMessage(*this, object, abstractSyntax, 1);
}
