// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Loopback.h"
#include "PDUBytes.h"
#include "RawConnection.h"
#include "TestUIDs.h"
#include "dicom/net/PDU_Service.h"

// How long a service under test waits for its peer, in seconds.
constexpr int32_t ServiceReadTimeout = 5;

// One DIMSE message as gathered from the PDVs of P-DATA-TF PDUs.
struct Message {
    uint8_t ContextID = 0;
    uint8_t Control = 0;
    Bytes Data;
    // The last fragment arrived; otherwise Other holds the PDU that came instead (if any).
    bool Complete = false;
    Bytes Other;
};

// The library's acceptor, as the peer's side of an association; the called title can be
// refused, and the abstract syntaxes accepted limited to AcceptedSyntaxes (every one when empty).
class PeerAcceptor : public PDU_Service {
public:
    bool RefuseCalledAE = false;
    std::vector<std::string> AcceptedSyntaxes;
    int32_t AcceptCalledAE(const char*) override { return RefuseCalledAE ? 0 : 1; }
    int32_t AcceptAbstractSyntax(AbstractSyntax& item) override {
        return AcceptedSyntaxes.empty() ||
               std::find(AcceptedSyntaxes.begin(), AcceptedSyntaxes.end(), item.Value.Text) !=
                   AcceptedSyntaxes.end();
    }
};

// The peer's side of the connection, handed to a function script: the raw connection, with
// the library's acceptor at hand.
class PeerLink : public RawConnection {
public:
    // More than any PDU of these tests; a longer declared length ends the reading.
    static constexpr uint32_t LargestPDU = 1u << 26;

    // After Accept or Adopt: the request (calling and called titles, proposed contexts) and the
    // answer.
    PeerAcceptor Acceptor;
    // The connection ended under a receive.
    bool Ended = false;

    PeerLink() { Acceptor.Connection.ReadTimeout = ServiceReadTimeout; }

    // Reads the A-ASSOCIATE-RQ and answers it as the library's acceptor does (every context
    // with implicit VR little endian); true when it accepted a context. The connection then
    // stays with the link, for messages as bytes; otherwise the acceptor has closed it.
    bool Accept() {
        const bool accepted = Acceptor.AdoptSocket(Handle) != 0;
        Acceptor.Connection.Release();
        if (!accepted) Handle = -1;
        return accepted;
    }

    // The same, but the connection goes to the acceptor for good: messages go through the
    // library (Acceptor.Read, Acceptor.WriteCommand), and the acceptor releases an association
    // still up when the link goes.
    bool Adopt() { return AdoptInto(Acceptor) != 0; }

    // The same with another acceptor; what its AdoptSocket returned.
    int32_t AdoptInto(PDU_Service& acceptor) { return acceptor.AdoptSocket(Release()); }

    // The ID of the proposed context for the abstract syntax; 0 when none.
    uint8_t ContextFor(const char* abstractSyntax) {
        return Acceptor.FindPresentationContext(UID(abstractSyntax));
    }

    // One message in one P-DATA-TF PDU holding one PDV with the last-fragment bit.
    bool SendMessage(uint8_t contextID, bool command, const Bytes& data) const {
        return Send(MessagePDU(contextID, command, data));
    }
    bool SendCommand(uint8_t contextID, const Bytes& data) const {
        return SendMessage(contextID, true, data);
    }
    bool SendDataSet(uint8_t contextID, const Bytes& data) const {
        return SendMessage(contextID, false, data);
    }

    // Up to n bytes, as many as arrive before the wait runs out or the connection ends.
    Bytes Receive(size_t n) {
        Bytes got;
        uint8_t block[65536];
        while (Handle >= 0 && got.size() < n) {
            const ssize_t count =
                ReceiveSome(block, std::min(sizeof block, n - got.size()), PeerWaitMilliseconds);
            if (count < 0) return got;
            if (count == 0) {
                Ended = true;
                return got;
            }
            got.insert(got.end(), block, block + count);
        }
        return got;
    }

    // One whole PDU, header included; empty at the end of the connection or after the wait.
    Bytes ReadPDU() {
        Bytes header = Receive(6);
        if (header.size() < 6) return {};
        const uint32_t length = Be32At(header, 2);
        if (length > LargestPDU) return {};
        const Bytes body = Receive(length);
        if (body.size() < length) return {};
        return Cat({header, body});
    }

    // The next message; a PDU of another type ends the gathering.
    Message ReadMessage() {
        Message message;
        while (!message.Complete) {
            const Bytes pdu = ReadPDU();
            if (pdu.empty() || pdu[0] != PDUType::PDataTF) {
                message.Other = pdu;
                return message;
            }
            GatherPDVs(pdu, message);
        }
        return message;
    }

    // Expects the A-RELEASE-RQ and answers it; true when it came.
    bool AnswerRelease() {
        const Bytes pdu = ReadPDU();
        if (pdu.empty() || pdu[0] != PDUType::ReleaseRQ) return false;
        return Send(ReleaseRPPDU);
    }

private:
    static void GatherPDVs(const Bytes& pdu, Message& message) {
        size_t at = 6;
        while (at + 6 <= pdu.size()) {
            const uint32_t length = Be32At(pdu, at);
            if (length < 2 || length > pdu.size() - at - 4) return;
            message.ContextID = pdu[at + 4];
            message.Control = pdu[at + 5];
            message.Data.insert(message.Data.end(), pdu.begin() + long(at) + 6,
                                pdu.begin() + long(at + 4 + length));
            if (message.Control & PDataTF::LastFragmentBit) message.Complete = true;
            at += 4 + length;
        }
    }
};

// The one requestor set-up: a requestor that proposes the abstract syntaxes as the tool's
// clients do, from the calling to the called title, waiting ServiceReadTimeout for its peer.
inline void PrepareRequestor(PDU_Service& service, const std::vector<const char*>& syntaxes,
                             const char* callingAE = "CALLING-AE",
                             const char* calledAE = "CALLED-AE") {
    service.Connection.ReadTimeout = ServiceReadTimeout;
    service.ResetProposedSyntaxes();
    service.SetCallingAE(callingAE);
    service.SetCalledAE(calledAE);
    service.SetApplicationContext(UID(TestUID::ApplicationContext));
    for (const char* syntax : syntaxes)
        service.ProposeAbstractSyntax(UID(syntax));
}

// The titles of an association as the service holds them, padded to 16 characters.
inline std::string CallingTitle(PDU_Service& service) {
    char title[17];
    service.GetCallingAE(title);
    return title;
}
inline std::string CalledTitle(PDU_Service& service) {
    char title[17];
    service.GetCalledAE(title);
    return title;
}
