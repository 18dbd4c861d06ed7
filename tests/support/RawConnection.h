// SPDX-License-Identifier: MIT
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "Bytes.h"
#include "Loopback.h"
#include "PDUBytes.h"
#include "dicom/net/PDUTypes.h"

// The one raw connection of the test peers, in process (PeerLink) and out of it (the hostile
// and soak clients, the bench's wire peers): a TCP connection on 127.0.0.1 driven byte by byte,
// every wait of it bounded unless a caller asks for a blocking one.

// How a connection is set up before it connects: the system's buffers (0 keeps its own), the
// time-out of each blocking receive and send (0: none) and the local address it comes from
// (network order; 0: the system's choice).
struct ConnectOptions {
    int ReceiveBuffer = 0;
    int SendBuffer = 0;
    int WaitSeconds = 0;
    in_addr_t SourceAddress = 0;
};

// Whether bytes, or the end of the connection, can be read on the handle (a connection of
// any kind) within the wait (-1: no bound).
inline bool ReadableWithin(int handle, int milliseconds) {
    pollfd entry = {handle, POLLIN, 0};
    return poll(&entry, 1, milliseconds) == 1;
}

// One receive on the handle that does not wait: the bytes received, 0 at the end of the
// connection, -1 when nothing is there (or on an error).
inline ssize_t ReceiveNow(int handle, void* data, size_t max) {
    return recv(handle, data, max, MSG_DONTWAIT);
}

// Whether the far end of the connection on the handle ends it (a close or a reset) within the
// wait, reading nothing.
inline bool HangsUpWithin(int handle, int milliseconds) {
    pollfd entry = {handle, POLLRDHUP, 0};
    return poll(&entry, 1, milliseconds) == 1 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Receives on the handle until the connection ends or a receive waits seconds in vain; the
// system's error number of the last receive, 0 when the connection ended by a close.
inline int ErrorAtTheEnd(int handle, int seconds) {
    const timeval wait = {seconds, 0};
    setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char block[65536];
    ssize_t n;
    while ((n = recv(handle, block, sizeof block, 0)) > 0) {
    }
    return n < 0 ? errno : 0;
}

// Waits until one of the entries' handles is ready for its events (the events that came in
// each entry's revents) or the wait (-1: no bound) passes; the number ready, -1 on an error.
inline int AwaitAnyOf(std::vector<pollfd>& entries, int milliseconds) {
    return poll(entries.data(), entries.size(), milliseconds);
}

// Two connected local stream sockets, each end's handle in ends; whether they could be had.
inline bool ConnectedPair(int (&ends)[2]) {
    return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0;
}

class RawConnection {
public:
    // -1 when none is open.
    int Handle = -1;

    RawConnection() = default;
    // Takes over a connected handle (-1 for none).
    explicit RawConnection(int handle) : Handle(handle) {}
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection() { Close(); }

    using Clock = std::chrono::steady_clock;

    // Connects to address (dotted, 127.0.0.1 by default) at port, without Nagle's delay;
    // whether it did.
    bool Connect(uint16_t port, const ConnectOptions& options = {},
                 const char* address = "127.0.0.1") {
        Close();
        Handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (Handle < 0) return false;
        LoopbackListener::SetNoDelay(Handle);
        if (options.ReceiveBuffer) SetBuffer(SO_RCVBUF, options.ReceiveBuffer);
        if (options.SendBuffer) SetBuffer(SO_SNDBUF, options.SendBuffer);
        if (options.SourceAddress) {
            sockaddr_in local = {};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = options.SourceAddress;
            bind(Handle, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        if (options.WaitSeconds) {
            const timeval wait = {options.WaitSeconds, 0};
            setsockopt(Handle, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            setsockopt(Handle, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        }
        sockaddr_in there = {};
        there.sin_family = AF_INET;
        there.sin_port = htons(port);
        if (inet_pton(AF_INET, address, &there.sin_addr) != 1 ||
            connect(Handle, reinterpret_cast<sockaddr*>(&there), sizeof there) != 0) {
            Close();
            return false;
        }
        return true;
    }

    bool Open() const { return Handle >= 0; }

    // Starts connecting to 127.0.0.1 at port without waiting (the connection does not block
    // from then on); whether it started.
    bool StartConnect(uint16_t port) {
        Close();
        Handle = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (Handle < 0) return false;
        sockaddr_in there = {};
        there.sin_family = AF_INET;
        there.sin_port = htons(port);
        there.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(Handle, reinterpret_cast<sockaddr*>(&there), sizeof there) == 0 ||
               errno == EINPROGRESS;
    }
    // Whether the connection started so is up within the wait.
    bool ConnectedWithin(int milliseconds) const {
        int error = -1;
        socklen_t size = sizeof error;
        return Writable(milliseconds) &&
               getsockopt(Handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }

    void Close() {
        if (Handle >= 0) close(Handle);
        Handle = -1;
    }

    // The handle handed over to its new owner, who closes it; -1 when there is none.
    int Release() {
        const int handle = Handle;
        Handle = -1;
        return handle;
    }

    // The end of sending: the other side reads the end of the connection.
    void ShutDownSending() const { shutdown(Handle, SHUT_WR); }

    // The system's send buffer, from now on.
    void SetSendBuffer(int bytes) const { SetBuffer(SO_SNDBUF, bytes); }

    bool Send(const uint8_t* data, size_t size) const { return SendAll(Handle, data, size); }
    bool Send(const Bytes& bytes) const { return Send(bytes.data(), bytes.size()); }

    // One send of what the system takes at once, without waiting; the bytes it took, -1 when
    // it took none.
    ssize_t SendSome(const uint8_t* data, size_t size) const {
        return send(Handle, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // The pieces in order, as few system calls as the system allows, resuming after partial
    // sends; whether all went. The vector is used up. A closed connection raises no SIGPIPE.
    bool SendVector(iovec* pieces, size_t count) const {
        while (count > 0) {
            msghdr message = {};
            message.msg_iov = pieces;
            message.msg_iovlen = std::min<size_t>(count, IOV_MAX);
            ssize_t sent = sendmsg(Handle, &message, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            while (count > 0 && size_t(sent) >= pieces->iov_len) {
                sent -= ssize_t(pieces->iov_len);
                ++pieces;
                --count;
            }
            if (count > 0) {
                pieces->iov_base = static_cast<char*>(pieces->iov_base) + sent;
                pieces->iov_len -= size_t(sent);
            }
        }
        return true;
    }

    // Sends bytes slowly, chunk bytes at a time; after each chunk between waits as it likes and
    // tells whether to go on. The bytes sent before between stopped, a send failed or all were.
    size_t SendSlowly(const Bytes& bytes, size_t chunk,
                      const std::function<bool()>& between) const {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const size_t n = std::min(chunk, bytes.size() - sent);
            if (!Send(bytes.data() + sent, n)) return sent;
            sent += n;
            if (!between()) return sent;
        }
        return sent;
    }

    // Whether bytes, or the end of the connection, can be read within the wait (-1: no bound).
    bool Readable(int milliseconds) const { return ReadableWithin(Handle, milliseconds); }
    // Whether bytes can be sent within the wait; not when the connection has broken.
    bool Writable(int milliseconds) const {
        pollfd entry = {Handle, POLLOUT, 0};
        return poll(&entry, 1, milliseconds) == 1 && !(entry.revents & (POLLERR | POLLHUP));
    }
    // Whether the other side ends the connection (a close or a reset) within the wait, reading
    // nothing.
    bool HangsUpWithin(int milliseconds) const { return ::HangsUpWithin(Handle, milliseconds); }
    // Whether the other side has ended the connection, reading nothing.
    bool Ended() const {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(Handle, SOL_SOCKET, SO_ERROR, &error, &length);
        return error || HangsUpWithin(0);
    }

    // One receive of at most max bytes within the wait (-1: as long as the connection's own
    // time-out, if any): the bytes received; 0 at the end of the connection, on an error and
    // when the connection's own time-out ran out; -1 when nothing came within the wait.
    ssize_t ReceiveSome(void* data, size_t max, int milliseconds = -1) const {
        if (milliseconds >= 0 && !Readable(milliseconds)) return -1;
        const ssize_t got = recv(Handle, data, max, 0);
        return got < 0 ? 0 : got;
    }

    // Exactly n bytes within seconds in all; false at the end of the connection or the wait.
    bool Receive(uint8_t* data, size_t n, double seconds) const {
        const Clock::time_point start = Clock::now();
        while (n > 0) {
            const int left = MillisecondsLeft(start, seconds);
            if (left <= 0) return false;
            const ssize_t got = ReceiveSome(data, n, left);
            if (got <= 0) return false;
            data += got;
            n -= size_t(got);
        }
        return true;
    }

    // One PDU's type and its body, both within seconds; 0 when none came, or when its body is
    // longer than largest.
    uint8_t ReadPDU(Bytes& body, double seconds, uint32_t largest = 1u << 20) const {
        uint8_t head[6];
        if (!Receive(head, 6, seconds)) return 0;
        const uint32_t length = BigEndian32(head + 2);
        if (length > largest) return 0;
        body.assign(length, 0);
        if (!Receive(body.data(), length, seconds)) return 0;
        return head[0];
    }

    // Sends the whole of bytes while reading what comes back, within seconds between two
    // steps; the first PDU's type and its body (0 when none came whole).
    uint8_t SendReadingPDU(const Bytes& bytes, Bytes& body, int seconds = 30) const {
        size_t at = 0;
        Bytes got;
        for (;;) {
            pollfd entry = {Handle, short(POLLIN | (at < bytes.size() ? POLLOUT : 0)), 0};
            if (poll(&entry, 1, seconds * 1000) != 1) return 0;
            if (entry.revents & POLLIN) {
                uint8_t block[4096];
                const ssize_t n = recv(Handle, block, sizeof block, 0);
                if (n <= 0) break;
                got.insert(got.end(), block, block + n);
                if (got.size() >= 6 && got.size() >= 6 + size_t(Be32At(got, 2))) break;
            } else if (entry.revents & POLLOUT) {
                const ssize_t n = SendSome(bytes.data() + at, bytes.size() - at);
                if (n > 0) at += size_t(n);
                if (n < 0 && errno != EAGAIN) at = bytes.size();
            } else {
                break;
            }
        }
        if (got.size() < 6) return 0;
        body.assign(got.begin() + 6, got.end());
        return got[0];
    }

    // Waits at most seconds for the other side to end the connection; its seconds, -1 when it
    // did not. abort is set when an A-ABORT came first. An A-RELEASE-RQ is answered, as a
    // well-behaved requestor would.
    double AwaitEnd(double seconds, bool& abort) const {
        const Clock::time_point start = Clock::now();
        abort = false;
        // The stream is followed PDU by PDU: the header of the next one, and what is left of
        // the current one's body.
        uint8_t head[6];
        size_t headBytes = 0;
        uint64_t bodyLeft = 0;
        uint8_t block[65536];
        for (;;) {
            const int left = MillisecondsLeft(start, seconds);
            if (left <= 0) return -1;
            const ssize_t got = ReceiveSome(block, sizeof block, left);
            if (got < 0) return -1;
            if (got == 0) return SecondsSince(start);
            for (ssize_t at = 0; at < got;) {
                if (bodyLeft > 0) {
                    const uint64_t n = std::min<uint64_t>(bodyLeft, uint64_t(got - at));
                    bodyLeft -= n;
                    at += ssize_t(n);
                    continue;
                }
                head[headBytes++] = block[at++];
                if (headBytes < sizeof head) continue;
                headBytes = 0;
                bodyLeft = BigEndian32(head + 2);
                if (head[0] == PDUType::Abort) abort = true;
                if (head[0] == PDUType::ReleaseRQ) Send(ReleaseRPPDU);
            }
        }
    }

    static double SecondsSince(Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    void SetBuffer(int name, int bytes) const {
        setsockopt(Handle, SOL_SOCKET, name, &bytes, sizeof bytes);
    }

    static int MillisecondsLeft(Clock::time_point start, double seconds) {
        return int((seconds - SecondsSince(start)) * 1000);
    }

    static uint32_t BigEndian32(const uint8_t* at) {
        return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 |
               uint32_t(at[3]);
    }
};
