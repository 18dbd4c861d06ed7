#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../net/NetTestSupport.h"
#include "../net/ServiceTestSupport.h"
#include "FreePort.h"
#include "dicom/net/PDU_Service.h"

// The far end of one connection for the byte-level tests, on a thread of its own: it accepts a
// connection on a loopback port (or connects to one) and then follows a script. A script is
// either a list of steps of bytes (scripted PDUs) or a function driving a PeerLink (scripted
// DIMSE exchanges: the association through the library's acceptor, messages as PDUs or through
// the library). Either can vanish at a chosen point: a CloseConnection step, or PeerLink::Close.
// Every wait of the peer is bounded, so a side under test never waits for it longer than that.

// How long a peer waits for what its script expects, and a connection for its peer.
constexpr int PeerWaitMilliseconds = 5000;

// A TCP socket listening on 127.0.0.1 at a port the system picked, so nothing else can hold it.
class LoopbackListener {
public:
    int Handle = -1;
    uint16_t Port = 0;

    LoopbackListener() {
        Handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (Handle < 0 || bind(Handle, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(Handle, 5) != 0 ||
            getsockname(Handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        Port = ntohs(address.sin_port);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener() {
        if (Handle >= 0) close(Handle);
    }

    std::string PortText() const { return std::to_string(Port); }

    // One connection accepted within the wait, or -1.
    int Accept(int milliseconds = PeerWaitMilliseconds) const {
        pollfd entry = {Handle, POLLIN, 0};
        if (poll(&entry, 1, milliseconds) != 1) return -1;
        const int accepted = accept4(Handle, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) SetNoDelay(accepted);
        return accepted;
    }

    static void SetNoDelay(int handle) {
        const int on = 1;
        setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
};

// A connection to 127.0.0.1 at port, or -1.
inline int ConnectLoopback(uint16_t port) {
    const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (handle < 0) return -1;
    if (connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(handle);
        return -1;
    }
    LoopbackListener::SetNoDelay(handle);
    return handle;
}

inline std::string HexOf(const Bytes& bytes) {
    std::string text;
    char digits[4];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x ", byte);
        text += digits;
    }
    return text;
}

// One step of a byte script.
struct Step {
    enum Kind { Send, Expect, ExpectEnd, Close };
    Kind What;
    Bytes Data;
};

inline Step SendBytes(Bytes bytes) {
    return {Step::Send, std::move(bytes)};
}
// Exactly these bytes must arrive next.
inline Step ExpectBytes(Bytes bytes) {
    return {Step::Expect, std::move(bytes)};
}
// The other side must close the connection without sending anything more.
inline Step ExpectEnd() {
    return {Step::ExpectEnd, {}};
}
// The peer vanishes: it closes the connection here.
inline Step CloseConnection() {
    return {Step::Close, {}};
}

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

// The peer's side of the connection, handed to a function script.
class PeerLink {
public:
    static constexpr uint8_t ReleaseRQType = 0x05;
    static constexpr uint8_t PDataType = 0x04;
    // More than any PDU of these tests; a longer declared length ends the reading.
    static constexpr uint32_t LargestPDU = 1u << 26;

    int Handle = -1;
    // After Accept or Adopt: the request (calling and called titles, proposed contexts) and the
    // answer.
    PeerAcceptor Acceptor;
    // The connection ended under a receive.
    bool Ended = false;

    PeerLink() { Acceptor.Connection.ReadTimeout = service_test::ServiceReadTimeout; }
    PeerLink(const PeerLink&) = delete;
    PeerLink& operator=(const PeerLink&) = delete;
    ~PeerLink() { Close(); }

    // Reads the A-ASSOCIATE-RQ and answers it as the library's acceptor does (every context
    // with implicit VR little endian); true when it accepted a context. The connection then
    // stays with the link, for messages as bytes; otherwise the acceptor has closed it.
    bool Accept() {
        const bool accepted = Acceptor.AdoptSocket(Handle) != 0;
        Acceptor.Connection.ConnectionHandle = 0;
        Acceptor.Connection.Connected = 0;
        if (!accepted) Handle = -1;
        return accepted;
    }

    // The same, but the connection goes to the acceptor for good: messages go through the
    // library (Acceptor.Read, Acceptor.WriteCommand), and the acceptor releases an association
    // still up when the link goes.
    bool Adopt() {
        const int handle = Handle;
        Handle = -1;
        return Acceptor.AdoptSocket(handle) != 0;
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

    // Up to n bytes, as many as arrive before the wait runs out or the connection ends.
    Bytes Receive(size_t n) {
        Bytes got;
        uint8_t block[65536];
        while (Handle >= 0 && got.size() < n) {
            pollfd entry = {Handle, POLLIN, 0};
            if (poll(&entry, 1, PeerWaitMilliseconds) != 1) return got;
            const ssize_t count = recv(Handle, block, std::min(sizeof block, n - got.size()), 0);
            if (count <= 0) {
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

    // The peer vanishes: the connection is closed without a word.
    void Close() {
        if (Handle >= 0) close(Handle);
        Handle = -1;
    }

private:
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

// The peer. With a byte script the connection stays open when the script is done, until
// Finish, which also checks that nothing unexpected arrived meanwhile. With a function script
// the connection is closed when the function returns; Finish waits for that.
class ScriptedPeer {
    // The listener of a function script.
    LoopbackListener Own;

public:
    // The port of the listener of a function script.
    std::string Port;

    // Accepts one connection on listener, then follows the byte script.
    ScriptedPeer(const LoopbackListener& listener, std::vector<Step> script)
        : Steps(std::move(script)) {
        Thread = std::thread([this, &listener] {
            Link.Handle = AcceptOn(listener);
            RunSteps();
        });
    }
    // Connects to 127.0.0.1 at port, trying again while nothing listens there for as long as
    // the peer waits, then follows the byte script.
    ScriptedPeer(uint16_t port, std::vector<Step> script) : Steps(std::move(script)) {
        Thread = std::thread([this, port] {
            for (int waited = 0; Link.Handle < 0 && waited < PeerWaitMilliseconds; waited += 10) {
                Link.Handle = ConnectLoopback(port);
                if (Link.Handle < 0) usleep(10000);
            }
            RunSteps();
        });
    }
    // Runs the function on the first connection to the peer's own listener, at Port; a peer
    // that is never reached lets go at Finish.
    explicit ScriptedPeer(std::function<void(PeerLink&)> script)
        : Port(Own.PortText()), Function(std::move(script)) {
        RunFunctionOn(Own);
    }
    // The same on a connection accepted on listener.
    ScriptedPeer(const LoopbackListener& listener, std::function<void(PeerLink&)> script)
        : Port(listener.PortText()), Function(std::move(script)) {
        RunFunctionOn(listener);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;
    ~ScriptedPeer() { Finish(); }

    // Waits for the script to end, closes the connection and tells what went against a byte
    // script; empty when nothing did.
    std::string Finish() {
        Released = true;
        if (Thread.joinable()) Thread.join();
        return Failure;
    }

private:
    std::vector<Step> Steps;
    std::function<void(PeerLink&)> Function;
    // The connection of a byte script.
    PeerLink Link;
    std::thread Thread;
    std::atomic<bool> Released{false};
    std::string Failure;

    void RunFunctionOn(const LoopbackListener& listener) {
        Thread = std::thread([this, &listener] {
            PeerLink link;
            link.Handle = AcceptOn(listener);
            if (link.Handle >= 0) Function(link);
        });
    }

    // A connection within the wait, or -1 (at once when the peer is let go).
    int AcceptOn(const LoopbackListener& listener) {
        constexpr int Slice = 20;
        for (int waited = 0; waited < PeerWaitMilliseconds && !Released; waited += Slice) {
            const int handle = listener.Accept(Slice);
            if (handle >= 0) return handle;
        }
        return -1;
    }

    void RunSteps() {
        if (Link.Handle < 0) {
            Failure = "no connection";
            return;
        }
        for (size_t i = 0; i < Steps.size() && Failure.empty() && Link.Handle >= 0; ++i)
            Follow(i, Steps[i]);
        while (Failure.empty() && Link.Handle >= 0 && !Released)
            CheckQuiet(20);
        if (Failure.empty() && Link.Handle >= 0) CheckQuiet(100);
        Link.Close();
    }

    void Follow(size_t index, const Step& step) {
        const std::string at = "step " + std::to_string(index) + ": ";
        switch (step.What) {
        case Step::Send:
            if (!Link.Send(step.Data)) Failure = at + "send failed";
            return;
        case Step::Expect: {
            const Bytes got = Link.Receive(step.Data.size());
            if (got != step.Data)
                Failure = at + "expected " + HexOf(step.Data) + "\n got " + HexOf(got);
            return;
        }
        case Step::ExpectEnd: {
            const Bytes got = Link.Receive(1);
            if (!got.empty())
                Failure = at + "expected the end, got " + HexOf(Cat({got, Link.Receive(64)}));
            else if (!Link.Ended)
                Failure = at + "the connection stayed open";
            return;
        }
        case Step::Close:
            Link.Close();
        }
    }

    // Fails when bytes arrive within the wait that the script did not expect.
    void CheckQuiet(int milliseconds) {
        pollfd entry = {Link.Handle, POLLIN, 0};
        if (poll(&entry, 1, milliseconds) != 1) return;
        uint8_t block[256];
        const ssize_t count = recv(Link.Handle, block, sizeof block, MSG_DONTWAIT);
        if (count > 0)
            Failure = "unexpected bytes after the script: " + HexOf(Bytes(block, block + count));
        else if (count == 0)
            Link.Close();
    }
};

// Scripted DIMSE exchanges: the bytes of commands and data sets, and the function scripts of
// the peers of the clients.
namespace dimse_test {

using service_test::ImplicitElement;
using service_test::Le16;
using service_test::Le32;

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
