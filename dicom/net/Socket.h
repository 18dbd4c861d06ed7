// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <string>

#include "dicom/buffer/Buffer.h"

class ConnectionWatch;

// What an accept loop (Socket::AcceptEach) does with the connections it accepts.
class ConnectionSink {
public:
    virtual ~ConnectionSink() = default;
    // Takes over an accepted connection (a connected stream socket's handle).
    virtual void Take(int connection) = 0;
    // Accepting failed for want of descriptors or memory: free what can be freed.
    virtual void Starved() {}
};

class TlsContext;
class TlsLink;

// One IPv4 TCP endpoint: resolves a host and a port given as text, connects, or listens and
// accepts, and moves blocks of bytes. Sockets block; a read waits at most ReadTimeout seconds,
// and so does a send for the peer to take its bytes.
//
// Handles are 0 when none is open. A server takes the connection handle out of a listening
// Socket (to hand it to an association) with Release, so that the Socket does not close it; a
// handle is put in from outside with Adopt.
//
// With Tls set, every connection of the Socket speaks TLS: Open runs the connecting side's
// handshake, Accept and Adopt the accepting side's, within ReadTimeout seconds in all. A
// handshake that fails is reported with its cause and the connection closed (Accept then
// takes the next one). Reads, sends, time-outs and notices behave as over plain TCP.
class Socket {
public:
    // Live instances; changed only under one process-wide lock.
    static uint16_t UserCount;

    int ConnectionHandle = 0;
    int ListeningHandle = 0;
    int32_t Connected = 0;
    int32_t Listening = 0;
    // IPv4 address of the last host resolution, network byte order.
    uint32_t HostAddress = 0;
    // Port of the last port resolution, network byte order.
    uint16_t ServicePort = 0;
    // The system's error number of the last Listen that failed (EINVAL for a port that cannot
    // be resolved); 0 after one that succeeded.
    int ListenError = 0;
    // Seconds ReadBytes waits for data, and a send for the peer to take its bytes; 0 makes a
    // read return at once when nothing is there (and leaves sends unbounded).
    int32_t ReadTimeout = 300;
    // Bytes sent to the peer before the connection is closed after a read time-out (an
    // association's A-ABORT); none when null.
    const void* TimeOutNotice = nullptr;
    uint32_t TimeOutNoticeSize = 0;
    // Destination of Open, local address of Listen, peer address filled by Accept.
    sockaddr_in Address = {};
    // Kept up to date by the reads of the connection when set (it must outlive them): bytes
    // that came, the messages waited for, the handle's close. One that EndsBelowFloor ends a
    // message in progress that falls below its floor as a read time-out ends a read.
    ConnectionWatch* Watch = nullptr;
    // The TLS settings of the connections; none: plain TCP.
    const TlsContext* Tls = nullptr;

    Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // 1 when the n bytes were handed to the system; 0 when not connected or when the send
    // failed, also when the peer took none of them for ReadTimeout seconds. A failed send
    // closes the connection: later sends return 0 and reads -1 at once, while a listening
    // handle stays open.
    virtual int32_t SendBytes(const void* data, uint32_t n);
    // The pieces in order, as SendBytes would send them joined, in as few system calls as the
    // system allows; the same result.
    virtual int32_t SendPieces(const BufferPiece* pieces, uint32_t count);
    // While on, what is sent is gathered by the system into full segments instead of leaving
    // at once piece by piece (an association PDU written item by item); turning it off sends
    // what was gathered. Not connected: nothing happens.
    void GatherSends(bool on);
    // Bytes received (at least 1); -1 when not connected, on an error, when the peer closed
    // the connection (the Socket is then closed) and on a time-out with a non-zero ReadTimeout
    // (the TimeOutNotice is sent, then the connection closed, the listening handle kept); 0 on
    // a time-out with a ReadTimeout of 0. Between BeginWhole and EndWhole the reads together
    // wait at most ReadTimeout seconds from the first of them that reaches the system.
    virtual int32_t ReadBytes(void* data, int32_t max);
    // 1 when data can be read at once, else 0.
    virtual int32_t Poll();
    // Waits at most ReadTimeout seconds until the connection can be read or the peer of
    // watched's connection has closed or broken it: 1 readable, 0 watched's peer gone (also
    // when watched is not connected), -1 neither in time (or not connected).
    int32_t AwaitReadableWatching(const Socket& watched);
    // Waits at most milliseconds for the peer to close the connection (or break it), taking
    // and dropping whatever it still sends. The connection stays open.
    void AwaitPeerClose(int milliseconds);
    // Shuts down and closes what is open.
    virtual ~Socket();
    // Connects to host (a dotted address or a name, at most 127 characters) at port (a decimal
    // number, of which the low 16 bits count, or a service name); 1 when connected.
    virtual int32_t Open(const char* host, const char* port);

    // Listens on port on every local IPv4 address, with a backlog of 5 (or of backlog
    // connections that the system has completed and the listener not yet accepted, up to the
    // system's limit); 1 when listening, 0 with ListenError set when not.
    int32_t Listen(const char* port);
    int32_t Listen(const char* port, int backlog);
    // Accepts one connection as the connection handle; 1 when accepted. A failed accept closes
    // the listening socket.
    int32_t Accept();
    // Accepts connections and hands each to sink until accepting fails for good (the
    // listening socket is then closed). Failures that concern one connection or a passing
    // shortage (descriptors, buffers, memory, an aborted connection, a signal) pass: the first
    // of a run is reported and accepting goes on, after a shortage only once sink.Starved was
    // told and a short pause has passed. Returns 0.
    int32_t AcceptEach(ConnectionSink& sink);
    // Closes both handles; 1.
    int32_t Close();
    // Takes handle, a connected stream socket, as the connection (without closing a previous
    // one).
    void Adopt(int handle);
    // Gives up the connection without closing it: its handle (0 when none) belongs to the
    // caller from now on (a TLS session on it is dropped).
    int Release();
    // The TLS session of the connection, e.g. "TLSv1.3, peer CN=archive"; empty over plain TCP.
    std::string SecureDescription() const;
    // The reads from here to EndWhole belong to one whole (a PDU): see ReadBytes.
    void BeginWhole();
    void EndWhole();
    // The reads from here to MessageRead belong to one message of the peer, for the Watch;
    // MessageRead is false when the watch's side cut the connection meanwhile.
    void AwaitMessage();
    bool MessageRead();
    // After a last word to the peer (an A-ASSOCIATE-RJ): shuts the sending side and hands the
    // connection to LingeringClose, which reads and drops what the peer still sends, for a
    // bounded time and amount, before it closes it. The Socket no longer holds it.
    void CloseAfterLastWord();

    // The close of a connection's handle outside any Socket.
    static void DropHandle(int handle);

private:
    // The connection handle whose receive and send time-outs are set to TimedSeconds; 0 when
    // none is.
    int TimedHandle = 0;
    int32_t TimedSeconds = 0;
    // The TLS session of the connection; none over plain TCP.
    TlsLink* Link = nullptr;
    // Inside a whole; WholeEnds is its deadline, 0 until its first read reached the system.
    bool InWhole = false;
    int64_t WholeEnds = 0;

    // Gives the connection receive and send time-outs of seconds unless it has them; false
    // when the system refuses them.
    bool ArmTimeouts(int32_t seconds);
    // The seconds the next blocking read may wait: ReadTimeout, or less inside a whole; 0
    // when the whole's time is up.
    int32_t ReadWait();
    // Accepts one connection; its handle, or -1 with errno set.
    int AcceptOne();
    // ReadBytes for a Watch that EndsBelowFloor: the wait goes in steps of at most the
    // floor's span, each judged.
    int32_t ReadWatched(void* data, int32_t max);
    // Closes the connection after a read time-out; -1.
    int32_t TimedOut();
    // Closes the connection handle (the listening handle stays).
    void CloseConnection();
    // Takes handle as the connection.
    void Take(int handle);
    // Runs the TLS handshake on the connection; false, reported and closed, when it fails.
    bool StartTls(bool accepting);
    int32_t SendSecure(const BufferPiece* pieces, uint32_t count);
    int32_t ReadSecure(void* data, int32_t max);
};

// The reads on a socket belong to one whole (a PDU) for as long as this lives: BeginWhole when
// made, EndWhole when it goes.
class WholeRead {
public:
    explicit WholeRead(Socket& socket) : Connection(socket) { Connection.BeginWhole(); }
    ~WholeRead() { Connection.EndWhole(); }
    WholeRead(const WholeRead&) = delete;
    WholeRead& operator=(const WholeRead&) = delete;

private:
    Socket& Connection;
};
