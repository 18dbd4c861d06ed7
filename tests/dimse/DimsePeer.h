#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dicom/net/PDU_Service.h"
#include "net/NetTestSupport.h"
#include "net/ScriptedPeer.h"
#include "net/ServiceTestSupport.h"

// The far end of one association for the tests of the DIMSE clients and storage classes: it
// accepts one connection on a loopback port and plays a script on it, on a thread of its own.
// Every wait of the peer is bounded, and the connection is closed when the script ends, so a
// client under test never waits for it longer than that.

namespace dimse_test {

using service_test::ImplicitElement;
using service_test::Le16;
using service_test::Le32;

constexpr uint8_t ReleaseRQType = 0x05;
constexpr uint8_t PDataType = 0x04;
// More than any PDU of these tests; a longer declared length ends the reading.
constexpr uint32_t LargestPDU = 1u << 26;

// One DIMSE message as gathered from the PDVs of P-DATA-TF PDUs.
struct Message {
    uint8_t ContextID = 0;
    uint8_t Control = 0;
    Bytes Data;
    // The last fragment arrived; otherwise Other holds the PDU that came instead (if any).
    bool Complete = false;
    Bytes Other;
};

// The peer's side of the connection, handed to the script.
class PeerLink {
public:
    int Handle = -1;
    // After Accept: the request (calling and called titles, proposed contexts) and the answer.
    PDU_Service Acceptor;

    PeerLink() { Acceptor.Connection.ReadTimeout = service_test::ServiceReadTimeout; }
    PeerLink(const PeerLink&) = delete;
    PeerLink& operator=(const PeerLink&) = delete;
    ~PeerLink() { Close(); }

    // Reads the A-ASSOCIATE-RQ and answers it as the library's acceptor does (every context
    // with implicit VR little endian); true when it accepted a context. The connection then
    // stays with the link; otherwise the acceptor has closed it.
    bool Accept() {
        const bool accepted = Acceptor.AdoptSocket(Handle) != 0;
        Acceptor.Connection.ConnectionHandle = 0;
        Acceptor.Connection.Connected = 0;
        if (!accepted) Handle = -1;
        return accepted;
    }

    // The ID of the proposed context for the abstract syntax; 0 when none.
    uint8_t ContextFor(const char* abstractSyntax) {
        return Acceptor.FindPresentationContext(UID(abstractSyntax));
    }

    bool Send(const Bytes& bytes) const {
        return send(Handle, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    // One message in one P-DATA-TF PDU holding one PDV with the last-fragment bit.
    bool SendMessage(uint8_t contextID, bool command, const Bytes& data) const {
        const uint8_t control = uint8_t((command ? 0x01 : 0x00) | 0x02);
        return Send(PDataBytes({PDV(contextID, control, data)}));
    }
    bool SendCommand(uint8_t contextID, const Bytes& data) const {
        return SendMessage(contextID, true, data);
    }
    bool SendDataSet(uint8_t contextID, const Bytes& data) const {
        return SendMessage(contextID, false, data);
    }

    // One whole PDU, header included; empty at the end of the connection or after the wait.
    Bytes ReadPDU() {
        Bytes header = Receive(6);
        if (header.size() < 6) return {};
        const uint32_t length = uint32_t(header[2]) << 24 | uint32_t(header[3]) << 16 |
                                uint32_t(header[4]) << 8 | header[5];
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
            if (pdu.empty() || pdu[0] != PDataType) {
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
        if (pdu.empty() || pdu[0] != ReleaseRQType) return false;
        return Send(service_test::ReleaseRPPDU);
    }

    void Close() {
        if (Handle >= 0) close(Handle);
        Handle = -1;
    }

private:
    Bytes Receive(size_t n) {
        Bytes got;
        uint8_t block[65536];
        while (Handle >= 0 && got.size() < n) {
            pollfd entry = {Handle, POLLIN, 0};
            if (poll(&entry, 1, PeerWaitMilliseconds) != 1) return got;
            const ssize_t count = recv(Handle, block, std::min(sizeof block, n - got.size()), 0);
            if (count <= 0) return got;
            got.insert(got.end(), block, block + count);
        }
        return got;
    }

    static uint32_t Be32At(const Bytes& bytes, size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
               uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    }

    static void GatherPDVs(const Bytes& pdu, Message& message) {
        size_t at = 6;
        while (at + 6 <= pdu.size()) {
            const uint32_t length = Be32At(pdu, at);
            if (length < 2 || length > pdu.size() - at - 4) return;
            message.ContextID = pdu[at + 4];
            message.Control = pdu[at + 5];
            message.Data.insert(message.Data.end(), pdu.begin() + long(at) + 6,
                                pdu.begin() + long(at + 4 + length));
            if (message.Control & 0x02) message.Complete = true;
            at += 4 + length;
        }
    }
};

// Runs the script on the first connection to Port. Join (or the destructor) waits for the
// script to end; what the script saw is the test's to check afterwards.
class DimsePeer {
    LoopbackListener Listener;
    std::thread Thread;

public:
    std::string Port;

    explicit DimsePeer(std::function<void(PeerLink&)> script) : Port(Listener.PortText()) {
        Thread = std::thread([this, script] {
            PeerLink link;
            link.Handle = Listener.Accept();
            if (link.Handle >= 0) script(link);
        });
    }
    DimsePeer(const DimsePeer&) = delete;
    DimsePeer& operator=(const DimsePeer&) = delete;
    ~DimsePeer() { Join(); }

    void Join() {
        if (Thread.joinable()) Thread.join();
    }
};

// A 16-bit value as an element's bytes.
inline Bytes US(uint16_t value) {
    return Le16(value);
}

// A command set as encoded: (0000,0000) with the computed length, then the elements.
inline Bytes CommandBytes(const std::vector<Bytes>& elements) {
    Bytes body;
    for (const Bytes& element : elements)
        body = Cat({body, element});
    return Cat({ImplicitElement(0x0000, 0x0000, Le32(uint32_t(body.size()))), body});
}

// A data set as encoded: the elements one after the other.
inline Bytes DataSetBytes(const std::vector<Bytes>& elements) {
    Bytes body;
    for (const Bytes& element : elements)
        body = Cat({body, element});
    return body;
}

// A response command: command field, message ID being responded to, data set type, status,
// then any further elements (in tag order after the status).
inline Bytes ResponseBytes(uint16_t commandField, uint16_t dataSetType, uint16_t status,
                           const std::vector<Bytes>& more = {}) {
    std::vector<Bytes> elements = {
        ImplicitElement(0x0000, 0x0100, US(commandField)),
        ImplicitElement(0x0000, 0x0120, US(1)),
        ImplicitElement(0x0000, 0x0800, US(dataSetType)),
        ImplicitElement(0x0000, 0x0900, US(status)),
    };
    elements.insert(elements.end(), more.begin(), more.end());
    return CommandBytes(elements);
}

// What the peer of a client sends after the request: a command or a data set on the context of
// the request, raw bytes, or the end of the connection.
struct Reply {
    enum Kind { Command, DataSet, Raw, Close };
    Kind What;
    Bytes Data;
};

inline Reply CommandReply(Bytes data) {
    return {Reply::Command, std::move(data)};
}
inline Reply DataSetReply(Bytes data) {
    return {Reply::DataSet, std::move(data)};
}
inline Reply RawReply(Bytes data) {
    return {Reply::Raw, std::move(data)};
}
inline Reply CloseReply() {
    return {Reply::Close, {}};
}

// What the peer of a client saw of the association and the request.
struct Seen {
    std::string CallingAE;
    std::string CalledAE;
    // The proposed abstract syntaxes in order, each with its transfer syntaxes joined by '|'.
    std::vector<std::string> Proposed;
    uint8_t Context = 0;
    Message Command;
    Message DataSet;
    bool Released = false;
};

// On an established association: reads a request of a command and a data set, sends the
// replies on seen.Context and then answers the release (also a release that came instead of
// the request).
inline void ServeRequest(PeerLink& link, Seen& seen, const std::vector<Reply>& replies) {
    seen.Command = link.ReadMessage();
    if (!seen.Command.Complete) {
        // Nothing sent: the client went straight to the release.
        seen.Released = seen.Command.Other == service_test::ReleaseRQPDU &&
                        link.Send(service_test::ReleaseRPPDU);
        return;
    }
    seen.DataSet = link.ReadMessage();
    for (const Reply& reply : replies) {
        if (reply.What == Reply::Command) link.SendCommand(seen.Context, reply.Data);
        if (reply.What == Reply::DataSet) link.SendDataSet(seen.Context, reply.Data);
        if (reply.What == Reply::Raw) link.Send(reply.Data);
        if (reply.What == Reply::Close) link.Close();
    }
    seen.Released = link.AnswerRelease();
}

// A peer that accepts the association, reads a request of a command and a data set sent under
// abstractSyntax, sends the replies and then answers the release.
inline std::function<void(PeerLink&)> ClientPeer(Seen& seen, const char* abstractSyntax,
                                                 std::vector<Reply> replies) {
    return [&seen, abstractSyntax, replies](PeerLink& link) {
        if (!link.Accept()) return;
        PDU_Service& rq = link.Acceptor;
        seen.CallingAE = rq.RQCallingAE;
        seen.CalledAE = rq.RQCalledAE;
        for (uint32_t i = 0; i < rq.RQPresentationContexts.Count; ++i) {
            PresentationContext* context = rq.RQPresentationContexts.Get(i);
            std::string proposal = context->AbsSyntax.Value.Text;
            for (uint32_t t = 0; t < context->TrnSyntax.Count; ++t)
                proposal += std::string("|") + context->TrnSyntax.Get(t)->Value.Text;
            seen.Proposed.push_back(proposal);
        }
        seen.Context = link.ContextFor(abstractSyntax);
        ServeRequest(link, seen, replies);
    };
}

// A peer that reads the association request and answers it with the bytes given.
inline std::function<void(PeerLink&)> AnsweringPeer(Bytes answer) {
    return [answer](PeerLink& link) {
        if (!link.ReadPDU().empty()) link.Send(answer);
    };
}

} // namespace dimse_test
