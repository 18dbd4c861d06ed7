// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Bytes.h"
#include "FreePort.h"
#include "Loopback.h"
#include "PeerLink.h"
#include "PeerScripts.h"

// The one harness of the network tests: the far end of one connection, on a thread of its own.
// As acceptor it takes a connection on a loopback port, as requestor it connects to one, and
// then it follows a script: a list of steps of bytes (scripted PDUs, DIMSE steps among them), or
// a function. An acceptor's function drives a PeerLink (the association through the library's
// acceptor, see Serve, messages as PDUs or through the library; or the connection handed over to
// the code under test); a requestor's function drives the library's requestor on the association
// it requested. Either can vanish at a chosen point: a CloseConnection step, or PeerLink::Close.
// Every wait of the peer is bounded, so a side under test never waits for it longer than that.

// One step of a byte script.
struct Step {
    enum Kind { Send, Expect, ExpectEnd, Quiet, Pause, Drip, Close };
    Kind What;
    Bytes Data;
    int Milliseconds = 0;
    // The bytes of each send of a drip.
    size_t Chunk = 0;
};

inline Step SendBytes(Bytes bytes) {
    return {Step::Send, std::move(bytes)};
}
// Exactly these bytes must arrive next.
inline Step ExpectBytes(Bytes bytes) {
    return {Step::Expect, std::move(bytes)};
}
// DIMSE-level steps: exactly this command must arrive next, whole in one P-DATA-TF PDU on the
// context; this command is sent so.
inline Step ExpectCommand(uint8_t contextID, const Bytes& command) {
    return ExpectBytes(CommandMessagePDU(contextID, command));
}
inline Step SendCommand(uint8_t contextID, const Bytes& command) {
    return SendBytes(CommandMessagePDU(contextID, command));
}
// The other side must close the connection without sending anything more.
inline Step ExpectEnd() {
    return {Step::ExpectEnd, {}};
}
// Nothing may arrive for this long; the end of the connection may.
inline Step ExpectQuiet(int milliseconds) {
    return {Step::Quiet, {}, milliseconds};
}
// The peer does nothing for this long.
inline Step Pause(int milliseconds) {
    return {Step::Pause, {}, milliseconds};
}
// The bytes are sent chunk bytes at a time, a pause of milliseconds after each.
inline Step DripBytes(Bytes bytes, size_t chunk, int milliseconds) {
    return {Step::Drip, std::move(bytes), milliseconds, chunk};
}
// The peer vanishes: it closes the connection here.
inline Step CloseConnection() {
    return {Step::Close, {}};
}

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
            Link.Handle = ConnectLoopbackWithin(port);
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
    // The requestor role: Requestor, set up by PrepareRequestor to propose the syntaxes,
    // requests an association of 127.0.0.1 at port, trying again while nothing listens there
    // for as long as the peer waits, and runs the function on it once it is up; an association
    // still up when the function returns is released. Finish waits for all that (the attempts
    // too) and tells when no association came up.
    ScriptedPeer(const std::string& port, const std::vector<const char*>& syntaxes,
                 std::function<void(PDU_Service&)> script)
        : Port(port) {
        PrepareRequestor(Requestor, syntaxes);
        Thread = std::thread([this, script] {
            if (!TryWithin(PeerWaitMilliseconds,
                           [this] { return Requestor.Connect("127.0.0.1", Port.c_str()) == 1; })) {
                Failure = "no association";
                return;
            }
            script(Requestor);
            if (Requestor.Connection.Connected) Requestor.Close();
        });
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

    // The requestor of the requestor role; what it negotiated can be read after Finish.
    PDU_Service Requestor;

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
        const std::string after = "unexpected bytes after the script: ";
        while (Failure.empty() && Link.Handle >= 0 && !Released)
            CheckQuiet(20, after);
        if (Failure.empty() && Link.Handle >= 0) CheckQuiet(100, after);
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
        case Step::Quiet:
            CheckQuiet(step.Milliseconds, at + "expected quiet, got ");
            return;
        case Step::Pause:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.Milliseconds));
            return;
        case Step::Drip:
            if (Link.SendSlowly(step.Data, step.Chunk, [&step] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(step.Milliseconds));
                    return true;
                }) != step.Data.size())
                Failure = at + "send failed";
            return;
        case Step::Close:
            Link.Close();
        }
    }

    // Fails, saying what, when bytes arrive within the wait that the script did not expect.
    void CheckQuiet(int milliseconds, const std::string& what) {
        uint8_t block[256];
        const ssize_t count = Link.ReceiveSome(block, sizeof block, milliseconds);
        if (count > 0)
            Failure = what + HexOf(Bytes(block, block + count));
        else if (count == 0)
            Link.Close();
    }
};

// The function script of the acceptor role: acceptor (the link's own PeerAcceptor when none is
// given) establishes the association on the connection and, once it is up, hands itself to
// serve; a given acceptor waits ServiceReadTimeout for its requestor. established, when given,
// receives what AdoptSocket returned.
inline std::function<void(PeerLink&)> Serve(std::function<void(PDU_Service&)> serve,
                                            PDU_Service* acceptor = nullptr,
                                            std::atomic<int32_t>* established = nullptr) {
    return [serve, acceptor, established](PeerLink& link) {
        if (acceptor) acceptor->Connection.ReadTimeout = ServiceReadTimeout;
        PDU_Service& service = acceptor ? *acceptor : link.Acceptor;
        const int32_t result = link.AdoptInto(service);
        if (established) *established = result;
        if (result == 1 && serve) serve(service);
    };
}
