#pragma once

#include <cstdint>
#include <netinet/in.h>

#include "dicom/buffer/Buffer.h"

// One IPv4 TCP endpoint: resolves a host and a port given as text, connects, or listens and
// accepts, and moves blocks of bytes. Sockets block; a read waits at most ReadTimeout seconds.
//
// Handles are 0 when none is open. A server may take the connection handle out of a listening
// Socket (to hand it to an association) by setting ConnectionHandle to 0 and clearing
// Connected, so that the Socket does not close it. A handle is put in from outside with Adopt.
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
    // Seconds ReadBytes waits for data; 0 makes it return at once when nothing is there.
    int32_t ReadTimeout = 300;
    // Destination of Open, local address of Listen, peer address filled by Accept.
    sockaddr_in Address = {};

    Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // 1 when the n bytes were handed to the system; 0 when not connected or when the send
    // failed. A failed send closes the connection: later sends return 0 and reads -1 at once,
    // while a listening handle stays open.
    virtual int32_t SendBytes(const void* data, uint32_t n);
    // The pieces in order, as SendBytes would send them joined, in as few system calls as the
    // system allows; the same result.
    virtual int32_t SendPieces(const BufferPiece* pieces, uint32_t count);
    // Bytes received (at least 1); -1 when not connected, on an error, when the peer closed
    // the connection (the Socket is then closed) and on a time-out with a non-zero ReadTimeout
    // (the connection is then closed, the listening handle kept); 0 on a time-out with a
    // ReadTimeout of 0.
    virtual int32_t ReadBytes(void* data, int32_t max);
    // 1 when data can be read at once, else 0.
    virtual int32_t Poll();
    // Shuts down and closes what is open.
    virtual ~Socket();
    // Connects to host (a dotted address or a name, at most 127 characters) at port (a decimal
    // number, of which the low 16 bits count, or a service name); 1 when connected.
    virtual int32_t Open(const char* host, const char* port);

    // Listens on port on every local IPv4 address, with a backlog of 5; 1 when listening, 0
    // with ListenError set when not.
    int32_t Listen(const char* port);
    // Accepts one connection as the connection handle; 1 when accepted. A failed accept closes
    // the listening socket.
    int32_t Accept();
    // Closes both handles; 1.
    int32_t Close();
    // Takes handle, a connected stream socket, as the connection (without closing a previous
    // one).
    void Adopt(int handle);

private:
    // The connection handle whose receive time-out is set to TimedSeconds; 0 when none is.
    int TimedHandle = 0;
    int32_t TimedSeconds = 0;

    // Gives the connection a receive time-out of ReadTimeout seconds unless it has it; false
    // when the system refuses it.
    bool ArmReadTimeout();
    // Closes the connection after a read time-out; -1.
    int32_t TimedOut();
    // Closes the connection handle (the listening handle stays).
    void CloseConnection();
};
