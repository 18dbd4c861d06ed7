// SPDX-License-Identifier: MIT
#include "dicom/net/Socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

#include "dicom/net/ConnectionWatch.h"
#include "dicom/net/LingeringClose.h"
#include "dicom/net/TlsContext.h"
#include "dicom/net/TlsLink.h"
#include "dicom/object/ByteOrder.h"
#include "dicom/object/LeadingDecimal.h"
#include "dicom/object/ReportError.h"

uint16_t Socket::UserCount = 0;

namespace {

constexpr int Backlog = 5;
constexpr size_t HostTextSize = 128;

std::mutex& UserLock() {
    static std::mutex lock;
    return lock;
}

// A handle of 0 stands for "none", so a socket that the system numbers 0 is moved.
int OffZero(int handle) {
    if (handle != 0) return handle;
    const int moved = fcntl(0, F_DUPFD_CLOEXEC, 1);
    close(0);
    return moved;
}

void SetOption(int handle, int level, int name, int value) {
    setsockopt(handle, level, name, &value, sizeof value);
}

// A TCP stream socket whose close returns at once; -1 on failure.
int NewStreamSocket() {
    const int handle = OffZero(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (handle < 0) return -1;
    const linger off = {0, 0};
    setsockopt(handle, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    return handle;
}

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The text's leading decimal number (after blanks and a sign, as atoi reads it), reduced to
// its low 16 bits.
uint16_t LeadingNumber(const char* text) {
    while (IsSpace(*text))
        ++text;
    const LeadingDecimal number = LeadingDecimal::Read(text, true);
    const uint16_t value = uint16_t(number.Value);
    return number.Negative ? uint16_t(0 - value) : value;
}

bool LeadsWithNonZeroNumber(const char* text) {
    while (IsSpace(*text))
        ++text;
    return LeadingDecimal::Read(text, true).NonZero();
}

bool LookUpHost(const char* name, uint32_t& address) {
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

// Names are asked of the resolver first; a dotted address, or a name the resolver does not
// know, is converted as a dotted address.
void ResolveHost(const char* host, uint32_t& address) {
    char text[HostTextSize] = {};
    std::strncpy(text, host, HostTextSize - 1);
    const bool name = !LeadsWithNonZeroNumber(text) || !std::strchr(text, '.');
    if (name && LookUpHost(text, address)) return;
    address = inet_addr(text);
}

bool ResolvePort(const char* port, uint16_t& networkPort) {
    const uint16_t number = LeadingNumber(port);
    if (number != 0) {
        networkPort = htons(number);
        return true;
    }
    servent entry = {};
    servent* found = nullptr;
    char scratch[1024];
    if (getservbyname_r(port, nullptr, &entry, scratch, sizeof scratch, &found) != 0 || !found)
        return false;
    networkPort = uint16_t(found->s_port);
    return true;
}

void CloseHandle(int& handle) {
    if (handle) close(handle);
    handle = 0;
}

void ShutDownHandle(int& handle) {
    if (handle) shutdown(handle, SHUT_RDWR);
    CloseHandle(handle);
}

int Milliseconds(int32_t seconds) {
    if (seconds <= 0) return 0;
    return seconds >= INT_MAX / 1000 ? INT_MAX : seconds * 1000;
}

// 1 when handle becomes readable within the wait, 0 when not, -1 on an error.
int WaitReadable(int handle, int milliseconds) {
    pollfd entry = {handle, POLLIN, 0};
    int ready;
    do
        ready = poll(&entry, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    return ready < 0 ? -1 : ready > 0;
}

int64_t NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The address's four bytes in network order read as a little-endian number.
uint32_t AddressValue(const in_addr& address) {
    return LittleEndian32(&address.s_addr);
}

} // namespace

Socket::Socket() {
    std::lock_guard<std::mutex> hold(UserLock());
    ++UserCount;
}

Socket::~Socket() {
    if (Watch && ConnectionHandle) Watch->Closing();
    if (Link) Link->Shutdown();
    delete Link;
    ShutDownHandle(ConnectionHandle);
    ShutDownHandle(ListeningHandle);
    std::lock_guard<std::mutex> hold(UserLock());
    --UserCount;
}

int32_t Socket::SendBytes(const void* data, uint32_t n) {
    const BufferPiece piece = {data, n};
    return SendPieces(&piece, 1);
}

namespace {

// Pieces per sendmsg call.
constexpr uint32_t VectorSize = 128;

// Sends the vector, resuming after partial sends; false on an error, and when the peer has not
// taken it all by the deadline (in NowMilliseconds, when that is not 0). Each send waits at most
// the socket's send time-out for the peer; one that returns early, with part of the bytes taken,
// counts against the same deadline.
bool SendVector(int handle, iovec* vector, uint32_t count, int64_t deadline) {
    while (count > 0) {
        msghdr message = {};
        message.msg_iov = vector;
        message.msg_iovlen = count;
        ssize_t sent = sendmsg(handle, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        while (count > 0 && size_t(sent) >= vector->iov_len) {
            sent -= ssize_t(vector->iov_len);
            ++vector;
            --count;
        }
        if (count == 0) break;
        if (deadline && NowMilliseconds() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        vector->iov_base = static_cast<char*>(vector->iov_base) + sent;
        vector->iov_len -= size_t(sent);
    }
    return true;
}

} // namespace

void Socket::GatherSends(bool on) {
    if (Connected) SetOption(ConnectionHandle, IPPROTO_TCP, TCP_CORK, on ? 1 : 0);
}

int32_t Socket::SendPieces(const BufferPiece* pieces, uint32_t count) {
    if (!Connected) return 0;
    if (Link) return SendSecure(pieces, count);
    if (ReadTimeout > 0 && TimedHandle != ConnectionHandle) ArmTimeouts(ReadTimeout);
    // The whole call, every vector of it, must be taken within the time-out.
    const int64_t deadline = ReadTimeout > 0 ? NowMilliseconds() + int64_t(ReadTimeout) * 1000 : 0;
    iovec vector[VectorSize];
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (pieces[i].Size) vector[used++] = {const_cast<void*>(pieces[i].Data), pieces[i].Size};
        if (used < VectorSize && i + 1 < count) continue;
        if (used && !SendVector(ConnectionHandle, vector, used, deadline)) {
            // The peer has gone: nothing more can be delivered, nor anything received. One
            // that stopped taking bytes gets a reset, so that what it did not take is dropped
            // here at once rather than kept for it by the system. So does one that was sent
            // part of a value whose bytes are gone (EFAULT: the file of a mapped value was cut
            // short): it must not take what it got for a whole.
            const bool stalled = errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT;
            if (stalled || errno == EFAULT) {
                const linger reset = {1, 0};
                setsockopt(ConnectionHandle, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            CloseConnection();
            return 0;
        }
        used = 0;
    }
    return 1;
}

namespace {

// One recv; with MSG_DONTWAIT, EAGAIN comes back as -1 with errno set.
ssize_t ReceiveOnce(int handle, void* data, int32_t max, int flags) {
    ssize_t got;
    do
        got = recv(handle, data, size_t(max), flags);
    while (got < 0 && errno == EINTR);
    return got;
}

} // namespace

int32_t Socket::ReadBytes(void* data, int32_t max) {
    if (!Connected || max <= 0) return -1;
    if (Link) return ReadSecure(data, max);
    if (Watch && Watch->EndsBelowFloor && ReadTimeout > 0) return ReadWatched(data, max);
    const int32_t wait = ReadWait();
    if (ReadTimeout > 0 && wait == 0) return TimedOut();
    ssize_t got;
    if (ReadTimeout > 0 && ArmTimeouts(wait)) {
        // One blocking recv waits for the bytes; the system ends the wait at the time-out.
        got = ReceiveOnce(ConnectionHandle, data, max, 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TimedOut();
    } else {
        // Bytes already waiting are taken at once: the poll is only needed to wait.
        got = ReceiveOnce(ConnectionHandle, data, max, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int ready = WaitReadable(ConnectionHandle, Milliseconds(wait));
            if (ready < 0) return -1;
            if (ready == 0 && !ReadTimeout) return 0;
            if (ready == 0) return TimedOut();
            got = ReceiveOnce(ConnectionHandle, data, max, 0);
        }
    }
    if (got > 0) {
        if (Watch) Watch->Arrived(uint32_t(got), CoarseMilliseconds());
        return int32_t(got);
    }
    if (got == 0) Close();
    return -1;
}

namespace {

// Whole seconds from now to ends (milliseconds of CoarseMilliseconds), rounded up; 0 when
// ends has passed.
int32_t SecondsUntil(int64_t ends) {
    const int64_t left = ends - CoarseMilliseconds();
    if (left <= 0) return 0;
    const int64_t seconds = (left + 999) / 1000;
    return seconds > INT32_MAX ? INT32_MAX : int32_t(seconds);
}

} // namespace

int32_t Socket::ReadWatched(void* data, int32_t max) {
    // Each step waits at most the floor's span, so that a message that stops altogether is
    // judged too; the steps wait as long together as one read would. Their time-out is set
    // once for the connection, not for each read.
    const int64_t span = (Watch->FloorMilliseconds + 999) / 1000;
    const int32_t step = span < 1 ? 1 : span > ReadTimeout ? ReadTimeout : int32_t(span);
    const int64_t ends = CoarseMilliseconds() + int64_t(ReadTimeout) * 1000;
    for (;;) {
        const int32_t wait = InWhole ? ReadWait() : SecondsUntil(ends);
        if (wait == 0) return TimedOut();
        // A connection that takes no time-out cannot be judged: it is given up.
        if (!ArmTimeouts(wait < step ? wait : step)) return -1;
        const ssize_t got = ReceiveOnce(ConnectionHandle, data, max, 0);
        const int error = errno;
        const int64_t now = CoarseMilliseconds();
        if (got > 0) Watch->Arrived(uint32_t(got), now);
        if (Watch->BelowFloor(now)) return TimedOut();
        if (got > 0) return int32_t(got);
        if (got == 0) {
            Close();
            return -1;
        }
        if (error != EAGAIN && error != EWOULDBLOCK) return -1;
    }
}

int32_t Socket::ReadWait() {
    if (!InWhole || ReadTimeout <= 0) return ReadTimeout;
    // The clock is read once per read that reaches the system, and only inside a whole.
    const int64_t now = NowMilliseconds();
    if (!WholeEnds) {
        WholeEnds = now + int64_t(ReadTimeout) * 1000;
        return ReadTimeout;
    }
    if (now >= WholeEnds) return 0;
    return int32_t((WholeEnds - now + 999) / 1000);
}

void Socket::BeginWhole() {
    InWhole = true;
    WholeEnds = 0;
}

void Socket::EndWhole() {
    InWhole = false;
}

void Socket::AwaitMessage() {
    if (Watch) Watch->AwaitMessage(CoarseMilliseconds());
}

bool Socket::MessageRead() {
    return !Watch || Watch->MessageRead();
}

bool Socket::ArmTimeouts(int32_t seconds) {
    // A wait a second longer than asked is close enough: the system is asked again only when
    // the whole's time left falls below it, not for every read.
    const bool armed = TimedHandle == ConnectionHandle;
    if (armed && TimedSeconds >= seconds && TimedSeconds <= seconds + 1) return true;
    const timeval wait = {seconds, 0};
    if (setsockopt(ConnectionHandle, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
        TimedHandle = 0;
        return false;
    }
    // A send waits for the peer to take its bytes as long as a read waits for them to come.
    if (!armed) {
        const timeval sendWait = {ReadTimeout, 0};
        setsockopt(ConnectionHandle, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
    }
    TimedHandle = ConnectionHandle;
    TimedSeconds = seconds;
    return true;
}

int32_t Socket::TimedOut() {
    // A peer silent for the whole time-out has gone as far as this side is concerned: it is
    // told so, without waiting for it to take the notice, and nothing waits for it again (a
    // release, say), so it holds no one longer than this.
    if (TimeOutNotice && TimeOutNoticeSize && Link)
        Link->Notice(TimeOutNotice, TimeOutNoticeSize);
    else if (TimeOutNotice && TimeOutNoticeSize)
        send(ConnectionHandle, TimeOutNotice, TimeOutNoticeSize, MSG_NOSIGNAL | MSG_DONTWAIT);
    CloseConnection();
    return -1;
}

void Socket::Take(int handle) {
    ConnectionHandle = handle;
    Connected = 1;
    TimedHandle = 0;
    InWhole = false;
}

void Socket::Adopt(int handle) {
    Take(handle);
    if (Tls) StartTls(true);
}

int Socket::Release() {
    if (Watch && ConnectionHandle) Watch->Closing();
    delete Link;
    Link = nullptr;
    const int handle = ConnectionHandle;
    ConnectionHandle = 0;
    Connected = 0;
    TimedHandle = 0;
    InWhole = false;
    return handle;
}

void Socket::DropHandle(int handle) {
    close(handle);
}

void Socket::CloseAfterLastWord() {
    if (Link) Link->Shutdown();
    const int handle = Release();
    if (handle) LingeringClose(handle);
}

void Socket::CloseConnection() {
    if (Watch && ConnectionHandle) Watch->Closing();
    if (Link) Link->Shutdown();
    delete Link;
    Link = nullptr;
    CloseHandle(ConnectionHandle);
    Connected = 0;
    TimedHandle = 0;
}

int32_t Socket::Poll() {
    if (!Connected) return 0;
    if (Link && Link->Pending()) return 1;
    return WaitReadable(ConnectionHandle, 0) > 0 ? 1 : 0;
}

int32_t Socket::AwaitReadableWatching(const Socket& watched) {
    if (!watched.Connected) return 0;
    if (!Connected) return -1;
    if (Link && Link->Pending()) return 1;
    pollfd entries[2] = {{ConnectionHandle, POLLIN, 0}, {watched.ConnectionHandle, POLLRDHUP, 0}};
    int ready;
    do
        ready = poll(entries, 2, Milliseconds(ReadTimeout));
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return -1;
    if (entries[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) return 0;
    return 1;
}

void Socket::AwaitPeerClose(int milliseconds) {
    if (!Connected) return;
    const int64_t deadline = NowMilliseconds() + milliseconds;
    uint8_t dropped[512];
    for (;;) {
        const int64_t left = deadline - NowMilliseconds();
        if (left <= 0 || WaitReadable(ConnectionHandle, int(left)) <= 0) return;
        const ssize_t got =
            ReceiveOnce(ConnectionHandle, dropped, int32_t(sizeof dropped), MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return;
    }
}

int32_t Socket::Open(const char* host, const char* port) {
    if (ConnectionHandle) CloseConnection();
    if (!host || !port) return 0;
    // TLS settings that could not be loaded (reported then) make no connection.
    if (Tls && !Tls->Handle()) return 0;
    ResolveHost(host, HostAddress);
    if (!ResolvePort(port, ServicePort)) return 0;
    const int handle = NewStreamSocket();
    if (handle < 0) return 0;
    Address = {};
    Address.sin_family = AF_INET;
    Address.sin_port = ServicePort;
    Address.sin_addr.s_addr = HostAddress;
    if (connect(handle, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
        close(handle);
        return 0;
    }
    SetOption(handle, IPPROTO_TCP, TCP_NODELAY, 1);
    Take(handle);
    return !Tls || StartTls(false) ? 1 : 0;
}

int32_t Socket::Listen(const char* port) {
    return Listen(port, Backlog);
}

int32_t Socket::Listen(const char* port, int backlog) {
    Listening = 0;
    CloseConnection();
    CloseHandle(ListeningHandle);
    ListenError = EINVAL;
    if (!port || !ResolvePort(port, ServicePort)) return 0;
    const int handle = NewStreamSocket();
    if (handle < 0) {
        ListenError = errno;
        return 0;
    }
    SetOption(handle, SOL_SOCKET, SO_REUSEADDR, 1);
    Address = {};
    Address.sin_family = AF_INET;
    Address.sin_port = ServicePort;
    Address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(handle, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
        listen(handle, backlog) != 0) {
        ListenError = errno;
        close(handle);
        return 0;
    }
    ListeningHandle = handle;
    Listening = 1;
    ListenError = 0;
    return 1;
}

int Socket::AcceptOne() {
    if (!Listening || !ListeningHandle) {
        errno = EBADF;
        return -1;
    }
    socklen_t length = sizeof Address;
    int handle;
    do
        handle =
            accept4(ListeningHandle, reinterpret_cast<sockaddr*>(&Address), &length, SOCK_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) return -1;
    handle = OffZero(handle);
    if (handle < 0) return -1;
    SetOption(handle, IPPROTO_TCP, TCP_NODELAY, 1);
    ReportError(3, "Connected by address: %08x", AddressValue(Address.sin_addr));
    return handle;
}

int32_t Socket::Accept() {
    for (;;) {
        const int handle = AcceptOne();
        if (handle < 0) {
            Close();
            return 0;
        }
        Take(handle);
        // A connection whose handshake failed is no client: the next one is.
        if (!Tls || StartTls(true)) return 1;
    }
}

namespace {

// How long an accept loop rests after a shortage.
constexpr auto AcceptPause = std::chrono::milliseconds(100);

// Failures of accept that run out of something for a while.
bool IsShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Failures that concern the one connection (Linux passes its pending network errors on from
// accept) or a passing shortage; any other ends the loop.
bool Passes(int error) {
    switch (error) {
    case ECONNABORTED:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case ENOPROTOOPT:
    case ETIMEDOUT:
        return true;
    default:
        return IsShortage(error);
    }
}

void ReportAcceptFailure(int error) {
    char message[160];
    std::snprintf(message, sizeof message, "Accepting a connection failed (%s); going on",
                  std::strerror(error));
    ReportError(3, message, 0);
}

} // namespace

int32_t Socket::AcceptEach(ConnectionSink& sink) {
    bool failing = false;
    for (;;) {
        const int handle = AcceptOne();
        if (handle >= 0) {
            failing = false;
            sink.Take(handle);
            continue;
        }
        const int error = errno;
        if (!Passes(error)) break;
        if (!failing) ReportAcceptFailure(error);
        failing = true;
        if (!IsShortage(error)) continue;
        sink.Starved();
        std::this_thread::sleep_for(AcceptPause);
    }
    Close();
    return 0;
}

int32_t Socket::Close() {
    CloseHandle(ListeningHandle);
    CloseConnection();
    Listening = 0;
    return 1;
}

namespace {

// The address of the connection's peer as text, for the reports; known, the address given
// when the connection has already gone.
std::string PeerText(int handle, const sockaddr_in& known) {
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) address = known;
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

// The reports of TLS failures, as they are: OpenSSL's reasons may hold a '%'.
void ReportTlsFailure(const std::string& peer, const std::string& why) {
    ReportText(3, ("TLS handshake with " + peer + " failed: " + why + "\n").c_str());
}

void ReportTlsEnd(const std::string& peer, const std::string& why) {
    ReportText(3, ("TLS with " + peer + " broken: " + why + "\n").c_str());
}

// Under a progress floor a handshake is held to the floor as a message is: from its first
// bytes it has the floor's span, in which a handshake of a few KiB, far below the floor's bytes,
// is done unless its peer drips it. Until those bytes the connection is silent, which has the
// whole deadline.
int64_t FlooredHandshakeDeadline(int handle, const ConnectionWatch& watch, int64_t deadline) {
    pollfd entry = {handle, POLLIN, 0};
    const int64_t wait = std::max<int64_t>(deadline - TlsLink::Now(), 0);
    if (poll(&entry, 1, int(std::min<int64_t>(wait, INT_MAX))) <= 0) return deadline;
    return std::min(deadline, TlsLink::Now() + watch.FloorMilliseconds);
}

} // namespace

bool Socket::StartTls(bool accepting) {
    Link = TlsLink::Make(*Tls, ConnectionHandle, accepting);
    std::string why = "TLS cannot be set up on the connection";
    if (!Link && !Tls->Failure().empty()) why = Tls->Failure();
    // The handshake is bound as a whole PDU is.
    int64_t deadline =
        ReadTimeout > 0 ? TlsLink::Now() + int64_t(ReadTimeout) * 1000 : TlsLink::NoDeadline;
    if (Link && accepting && ReadTimeout > 0 && Watch && Watch->EndsBelowFloor)
        deadline = FlooredHandshakeDeadline(ConnectionHandle, *Watch, deadline);
    if (Link && Link->Handshake(deadline, why)) {
        // A peer that went through the handshake has sent something.
        if (Watch) Watch->Arrived(1, CoarseMilliseconds());
        return true;
    }
    ReportTlsFailure(PeerText(ConnectionHandle, Address), why);
    CloseConnection();
    return false;
}

int32_t Socket::SendSecure(const BufferPiece* pieces, uint32_t count) {
    const int64_t deadline =
        ReadTimeout > 0 ? TlsLink::Now() + int64_t(ReadTimeout) * 1000 : TlsLink::NoDeadline;
    if (Link->WritePieces(pieces, count, deadline)) return 1;
    // As over plain TCP: a peer that stopped taking bytes gets a reset.
    if (errno == ETIMEDOUT) {
        const linger reset = {1, 0};
        setsockopt(ConnectionHandle, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        delete Link;
        Link = nullptr;
    } else {
        // A peer that ended the session (a server that requires a certificate ends it after
        // the handshake) may have told why before its reset broke the send: that is reported.
        std::string why;
        uint8_t byte;
        if (Link->Read(&byte, 1, TlsLink::Now(), why) == TlsLink::Ended && !why.empty())
            ReportTlsEnd(PeerText(ConnectionHandle, Address), why);
    }
    CloseConnection();
    return 0;
}

int32_t Socket::ReadSecure(void* data, int32_t max) {
    const int32_t wait = ReadWait();
    if (ReadTimeout > 0 && wait == 0) return TimedOut();
    const int64_t deadline = TlsLink::Now() + int64_t(Milliseconds(wait));
    // A watch that ends messages below its floor is asked at least once a floor's span, as
    // over plain TCP.
    const bool floor = Watch && Watch->EndsBelowFloor && ReadTimeout > 0;
    const int64_t step = floor ? std::max<int64_t>(Watch->FloorMilliseconds, 1000) : 0;
    for (;;) {
        std::string why;
        const int64_t stepEnds = floor ? std::min(deadline, TlsLink::Now() + step) : deadline;
        const int32_t got = Link->Read(data, max, stepEnds, why);
        if (got > 0 && Watch) Watch->Arrived(uint32_t(got), CoarseMilliseconds());
        if (floor && got >= 0 && Watch->BelowFloor(CoarseMilliseconds())) return TimedOut();
        if (got > 0) return got;
        if (got == TlsLink::NothingInTime && TlsLink::Now() < deadline) continue;
        if (got == TlsLink::NothingInTime) return ReadTimeout ? TimedOut() : 0;
        if (!why.empty()) ReportTlsEnd(PeerText(ConnectionHandle, Address), why);
        Close();
        return -1;
    }
}

std::string Socket::SecureDescription() const {
    return Link ? Link->Describe() : std::string();
}
