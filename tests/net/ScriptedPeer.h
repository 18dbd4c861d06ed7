#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/FreePort.h"
#include "NetTestSupport.h"

// Loopback connections for the association tests, and a peer that follows a script of bytes.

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

// One step of a peer's script.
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
inline Step CloseConnection() {
    return {Step::Close, {}};
}

// The far end of one connection, following a script on a thread of its own. When the script is
// done the connection stays open until Finish, which also checks that nothing unexpected arrived
// meanwhile.
class ScriptedPeer {
public:
    // Accepts one connection on listener, then follows the script.
    ScriptedPeer(const LoopbackListener& listener, std::vector<Step> script)
        : Script(std::move(script)) {
        Thread = std::thread([this, &listener] {
            Handle = listener.Accept();
            Run();
        });
    }
    // Connects to 127.0.0.1 at port, trying again while nothing listens there for as long as
    // the peer waits, then follows the script.
    ScriptedPeer(uint16_t port, std::vector<Step> script) : Script(std::move(script)) {
        Thread = std::thread([this, port] {
            for (int waited = 0; Handle < 0 && waited < PeerWaitMilliseconds; waited += 10) {
                Handle = ConnectLoopback(port);
                if (Handle < 0) usleep(10000);
            }
            Run();
        });
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;
    ~ScriptedPeer() { Finish(); }

    // Closes the connection and tells what went against the script; empty when nothing did.
    std::string Finish() {
        Released = true;
        if (Thread.joinable()) Thread.join();
        return Failure;
    }

private:
    std::vector<Step> Script;
    std::thread Thread;
    int Handle = -1;
    std::atomic<bool> Released{false};
    std::string Failure;
    // The connection ended under a receive.
    bool Ended = false;

    void Run() {
        if (Handle < 0) {
            Failure = "no connection";
            return;
        }
        for (size_t i = 0; i < Script.size() && Failure.empty() && Handle >= 0; ++i)
            Follow(i, Script[i]);
        while (Failure.empty() && Handle >= 0 && !Released)
            CheckQuiet(20);
        if (Failure.empty() && Handle >= 0) CheckQuiet(100);
        if (Handle >= 0) close(Handle);
    }

    void Follow(size_t index, const Step& step) {
        const std::string at = "step " + std::to_string(index) + ": ";
        switch (step.What) {
        case Step::Send:
            if (send(Handle, step.Data.data(), step.Data.size(), MSG_NOSIGNAL) !=
                ssize_t(step.Data.size()))
                Failure = at + "send failed";
            return;
        case Step::Expect: {
            const Bytes got = Receive(step.Data.size());
            if (got != step.Data)
                Failure = at + "expected " + HexOf(step.Data) + "\n got " + HexOf(got);
            return;
        }
        case Step::ExpectEnd: {
            const Bytes got = Receive(1);
            if (!got.empty())
                Failure = at + "expected the end, got " + HexOf(Cat({got, Receive(64)}));
            else if (!Ended)
                Failure = at + "the connection stayed open";
            return;
        }
        case Step::Close:
            close(Handle);
            Handle = -1;
        }
    }

    // Up to n bytes, as many as arrive before the wait runs out or the connection ends.
    Bytes Receive(size_t n) {
        Bytes got;
        uint8_t block[4096];
        while (got.size() < n) {
            pollfd entry = {Handle, POLLIN, 0};
            if (poll(&entry, 1, PeerWaitMilliseconds) != 1) return got;
            const size_t want = std::min(sizeof block, n - got.size());
            const ssize_t count = recv(Handle, block, want, 0);
            if (count <= 0) {
                Ended = true;
                return got;
            }
            got.insert(got.end(), block, block + count);
        }
        return got;
    }

    // Fails when bytes arrive within the wait that the script did not expect.
    void CheckQuiet(int milliseconds) {
        pollfd entry = {Handle, POLLIN, 0};
        if (poll(&entry, 1, milliseconds) != 1) return;
        uint8_t block[256];
        const ssize_t count = recv(Handle, block, sizeof block, MSG_DONTWAIT);
        if (count > 0)
            Failure = "unexpected bytes after the script: " + HexOf(Bytes(block, block + count));
        else if (count == 0) {
            close(Handle);
            Handle = -1;
        }
    }
};
