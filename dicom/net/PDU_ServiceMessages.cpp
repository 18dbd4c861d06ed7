// SPDX-License-Identifier: MIT
// Exchanging command and data set messages on an established association.

#include "dicom/net/PDUTypes.h"
#include "dicom/net/PDU_Service.h"

namespace {

void Abort(PDU_Service& service) {
    service.AAbortRQ::Write(service);
    service.Connection.Close();
}

// Decodes the gathered message into object; a message that cannot be decoded aborts the
// association. The parse reads only the gathered bytes (not on into the association's stream),
// and whatever it leaves of them is dropped, so that the next message starts clean.
int32_t Decode(PDU_Service& service, DICOMObject* object) {
    service.Message.Link = nullptr;
    const int32_t parsed = service.ParseRawVRIntoDCM(service.ContextID, service.Message, object);
    service.Message.Skip(service.Message.InputCount);
    if (parsed) return 1;
    Abort(service);
    return 0;
}

// A PDU other than P-DATA-TF in the middle of the message exchange, behind its type byte.
void HandleOtherPDU(PDU_Service& service, uint8_t type) {
    switch (type) {
    case PDUType::ReleaseRQ:
        service.AReleaseRQ::ReadBody(service);
        service.AReleaseRP::Write(service);
        return;
    case PDUType::AssociateRQ:
        if (service.AAssociateRQ::ReadBody(service)) Abort(service);
        return;
    case PDUType::AssociateAC:
        if (service.AAssociateAC::ReadBody(service)) Abort(service);
        return;
    case PDUType::ReleaseRP:
    case PDUType::Abort:
        service.Connection.Close();
        return;
    default:
        Abort(service);
    }
}

int32_t WriteMessage(PDU_Service& service, DICOMObject* object, const UID& abstractSyntax,
                     int32_t dataSet) {
    if (!service.FindPresentationContext(abstractSyntax)) return 0;
    const uint8_t id = service.EncodeObject(object, service.Message, abstractSyntax, dataSet);
    if (!id) return 0;
    service.ContextID = id;
    service.ControlFlags = dataSet ? 0 : PDataTF::CommandBit;
    return service.PDataTF::Write(service);
}

// Reads the rest of a P-DATA-TF PDU; false when it cannot be read. Each PDU must arrive
// whole within the read time-out of its first byte.
bool ReadPData(PDU_Service& service) {
    service.Connection.BeginWhole();
    const bool read = service.PDataTF::ReadBody(service);
    service.Connection.EndWhole();
    return read;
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
            service.Connection.BeginWhole();
            HandleOtherPDU(service, type);
            service.Connection.EndWhole();
            return 0;
        }
        if (!ReadPData(service)) return 0;
        if (service.Complete) return Decode(service, object);
    }
}

} // namespace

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
