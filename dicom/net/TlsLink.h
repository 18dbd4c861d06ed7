// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dicom/buffer/Buffer.h"

class TlsContext;
struct ssl_st;
struct x509_st;
struct evp_pkey_st;

// One TLS session over a connected stream socket, for the Socket that owns the connection. The
// socket is made non-blocking, and every operation waits for it with poll until its deadline
// (milliseconds of the steady clock, as TlsLink::Now gives them; NoDeadline waits for ever),
// so that a peer dripping its bytes is bound by the deadline as a whole. Sends never raise
// SIGPIPE.
class TlsLink {
public:
    static constexpr int64_t NoDeadline = INT64_MAX;
    // Results of Read other than a count of bytes.
    static constexpr int32_t NothingInTime = 0;
    static constexpr int32_t Ended = -1;

    // A session on handle as the accepting or the connecting side; null when none can be had.
    static TlsLink* Make(const TlsContext& context, int handle, bool accepting);
    static int64_t Now();
    TlsLink(const TlsLink&) = delete;
    TlsLink& operator=(const TlsLink&) = delete;
    ~TlsLink();

    // Runs the handshake; true when the session is established, else false with why naming
    // the cause (the reason OpenSSL gives, the certificate's fault, the peer's silence).
    bool Handshake(int64_t deadline, std::string& why);
    // Bytes read (at least 1), NothingInTime, or Ended (closed by the peer, or broken: why then
    // names the cause, such as the alert the peer sent; it stays empty after a close).
    int32_t Read(void* data, int32_t max, int64_t deadline, std::string& why);
    // Sends the pieces in order as records of up to 16 KiB; false when the session broke or
    // the peer did not take them in time (errno is then ETIMEDOUT).
    bool WritePieces(const BufferPiece* pieces, uint32_t count, int64_t deadline);
    // One attempt to send the bytes, without waiting for the peer to take them.
    void Notice(const void* data, size_t n);
    // Tells the peer that the session ends (close_notify), without waiting.
    void Shutdown();
    // Bytes already received and not yet read.
    bool Pending() const;
    // The protocol version and the peer certificate's subject, e.g. "TLSv1.3, peer CN=archive".
    std::string Describe() const;
    // For the context's client certificate callback: notes that the peer asked for a
    // certificate where the session has none to give, and gives none.
    static int NoteCertificateAsked(ssl_st* session, x509_st** certificate, evp_pkey_st** key);

private:
    TlsLink(ssl_st* session, int handle) : Session(session), Handle(handle) {}

    ssl_st* Session;
    int Handle;
    // Small pieces are gathered here into whole records.
    char* Staging = nullptr;
    size_t Staged = 0;
    // Application data has moved: the record buffers are kept.
    bool Busy = false;
    // The peer asked for a certificate that this side does not have; application data came.
    bool CertificateAsked = false;
    bool Received = false;

    // After an operation that could not go on: waits until the socket can do what the session
    // wants; 1 when it can, 0 when the deadline came first, -1 when the session broke.
    int Await(int result, int64_t deadline, std::string* why = nullptr);
    bool WriteAll(const char* data, size_t n, int64_t deadline);
    bool Flush(int64_t deadline);
    void KeepBuffers();
};
