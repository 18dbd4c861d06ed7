// SPDX-License-Identifier: MIT
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

// How long a peer waits for what its script expects, and a connection for its peer.
constexpr int PeerWaitMilliseconds = 5000;

// A TCP socket listening on 127.0.0.1 at a port the system picked, so nothing else can hold it,
// or at a port given.
class LoopbackListener {
public:
    int Handle = -1;
    uint16_t Port = 0;

    LoopbackListener() { Bind(0, 5); }
    // Listening at port, an address that can be taken again at once, with the backlog given;
    // Handle is -1 when that failed.
    LoopbackListener(uint16_t port, int backlog) {
        Handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(Handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        Bind(port, backlog);
        if (Port) return;
        close(Handle);
        Handle = -1;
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

private:
    // Binds 127.0.0.1 at port (0: one the system picks) and listens; Port is set when it did.
    void Bind(uint16_t port, int backlog) {
        if (Handle < 0) Handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (Handle < 0 || bind(Handle, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(Handle, backlog) != 0 ||
            getsockname(Handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        Port = ntohs(address.sin_port);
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

// The one bounded connect-retry: tries attempt every 10 ms, while it fails, for up to the wait
// (a server under test may not be listening yet); whether it succeeded.
template <class Attempt> bool TryWithin(int milliseconds, Attempt attempt) {
    for (int waited = 0;; waited += 10) {
        if (attempt()) return true;
        if (waited >= milliseconds) return false;
        usleep(10000);
    }
}

// A connection to 127.0.0.1 at port within the wait, or -1.
inline int ConnectLoopbackWithin(uint16_t port, int milliseconds = PeerWaitMilliseconds) {
    int handle = -1;
    TryWithin(milliseconds, [&] { return (handle = ConnectLoopback(port)) >= 0; });
    return handle;
}

// Sends all size bytes of data on handle, as far as the connection takes them; whether it did.
inline bool SendAll(int handle, const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        const ssize_t sent = send(handle, data + at, size - at, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        at += size_t(sent);
    }
    return true;
}

inline bool SendAll(int handle, const std::vector<uint8_t>& bytes) {
    return SendAll(handle, bytes.data(), bytes.size());
}
