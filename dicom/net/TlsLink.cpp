// SPDX-License-Identifier: MIT
#include "dicom/net/TlsLink.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>

#include "dicom/net/TlsContext.h"

namespace {

// The largest plaintext of one TLS record.
constexpr size_t RecordSize = 16384;

// Make stores the descriptor number itself in the BIO's data pointer, so there is nothing to
// allocate or free for it.
int HandleOf(BIO* bio) {
    return int(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

bool WouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

// The socket under a session: send with MSG_NOSIGNAL (OpenSSL's own socket BIO writes with
// write, which raises SIGPIPE on a closed connection), recv.
int SocketWrite(BIO* bio, const char* data, int n) {
    // A retry flag left from an earlier call would make a hard failure look like a passing one to
    // SSL_get_error.
    BIO_clear_retry_flags(bio);
    ssize_t sent;
    do
        sent = send(HandleOf(bio), data, size_t(n), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // The flag turns this -1 into SSL_ERROR_WANT_WRITE, on which Await polls; without it the
    // failure would count as the end of the connection.
    if (sent < 0 && WouldBlock()) BIO_set_retry_write(bio);
    return int(sent);
}

int SocketRead(BIO* bio, char* data, int n) {
    BIO_clear_retry_flags(bio);
    ssize_t got;
    do
        got = recv(HandleOf(bio), data, size_t(n), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0 && WouldBlock()) BIO_set_retry_read(bio);
    return int(got);
}

// OpenSSL flushes the BIO during the handshake and needs success to go on; nothing is buffered
// here, so 1 is the whole answer.
long SocketControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// Built once, on the first call, and shared by every session. When BIO_meth_new fails, the null is
// kept too, and Make returns null from then on.
BIO_METHOD* SocketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "socket");
        if (made) {
            BIO_meth_set_write(made, SocketWrite);
            BIO_meth_set_read(made, SocketRead);
            BIO_meth_set_ctrl(made, SocketControl);
        }
        return made;
    }();
    return method;
}

// Waits for events on handle until the deadline; 1 ready, 0 not in time, -1 on an error.
int WaitFor(int handle, short events, int64_t deadline) {
    for (;;) {
        int wait = -1;
        // The time left is worked out anew after each signal, so interruptions don't stretch the
        // wait: with a deadline of 5000 and Now at 4200, poll gets 800. A deadline already past
        // still polls once with 0, which finds a handle that is ready.
        if (deadline != TlsLink::NoDeadline) {
            const int64_t left = deadline - TlsLink::Now();
            wait = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : int(left);
        }
        pollfd entry = {handle, events, 0};
        const int ready = poll(&entry, 1, wait);
        // An error or hang-up on the handle also counts as ready; the OpenSSL call repeated after
        // it then meets the failure itself.
        if (ready > 0) return 1;
        if (ready == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// Puts a failed handshake into words. The certificate's verdict comes first because it is more
// precise than the queued error.
std::string CauseOf(ssl_st* session, int error) {
    const long verified = SSL_get_verify_result(session);
    if (verified != X509_V_OK) {
        ERR_clear_error();
        return std::string("the certificate does not verify: ") +
               X509_verify_cert_error_string(verified);
    }
    // With nothing queued, errno decides; an errno of 0 means end of stream, which holds only
    // because Handshake zeroes it before each attempt.
    if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
        return errno ? std::strerror(errno) : "the peer closed the connection";
    if (error == SSL_ERROR_ZERO_RETURN) return "the peer closed the session";
    // Peeked before TlsErrorText, which empties the queue.
    const int reason = ERR_GET_REASON(ERR_peek_error());
    const std::string text = TlsErrorText();
    if (reason == SSL_R_WRONG_VERSION_NUMBER) return text + " (the peer does not speak TLS?)";
    if (reason == SSL_R_UNSUPPORTED_PROTOCOL)
        return text + " (the peer offers no TLS 1.2 or later)";
    return text;
}

} // namespace

// Milliseconds of the steady clock, the scale of every deadline here; setting the system's time
// doesn't move them.
int64_t TlsLink::Now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Returns null when the context isn't loaded or something cannot be allocated. The handle is never
// closed here, nor by the destructor, so it stays the caller's to close.
TlsLink* TlsLink::Make(const TlsContext& context, int handle, bool accepting) {
    if (!context.Handle() || !SocketMethod()) return nullptr;
    ssl_st* session = SSL_new(context.Handle());
    if (!session) return nullptr;
    BIO* bio = BIO_new(SocketMethod());
    TlsLink* link = bio ? new (std::nothrow) TlsLink(session, handle) : nullptr;
    // The session doesn't own the BIO until SSL_set_bio, so both are freed separately here.
    if (!link) {
        BIO_free(bio);
        SSL_free(session);
        ERR_clear_error();
        return nullptr;
    }
    SSL_set_app_data(session, link);
    BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(handle)));
    BIO_set_init(bio, 1);
    // One BIO serves both directions and now belongs to the session; SSL_free releases it.
    SSL_set_bio(session, bio, bio);
    const TlsVerify verify = context.Verify();
    int mode = verify == TlsVerify::Ignore ? SSL_VERIFY_NONE : SSL_VERIFY_PEER;
    // When accepting, SSL_VERIFY_PEER alone asks for a certificate but lets a peer without one
    // through; this flag refuses it.
    if (accepting && verify == TlsVerify::Require) mode |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
    SSL_set_verify(session, mode, nullptr);
    if (accepting)
        SSL_set_accept_state(session);
    else
        SSL_set_connect_state(session);
    // Waiting must happen in WaitFor, where the deadline counts; a blocking recv inside OpenSSL
    // would ignore it.
    fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) | O_NONBLOCK);
    return link;
}

// Runs when the server asks for a client certificate. Returning 0 goes on without one; the note
// lets Read explain a later abrupt close.
int TlsLink::NoteCertificateAsked(ssl_st* session, x509_st**, evp_pkey_st**) {
    TlsLink* link = static_cast<TlsLink*>(SSL_get_app_data(session));
    if (link) link->CertificateAsked = true;
    return 0;
}

TlsLink::~TlsLink() {
    SSL_free(Session);
    delete[] Staging;
}

// 1 means repeat the same OpenSSL call, 0 that time ran out, -1 that the session failed or ended.
// The wanted direction comes from OpenSSL, since a read may need to write first and the reverse.
// An ending without a protocol error leaves why untouched, which Read relies on.
int TlsLink::Await(int result, int64_t deadline, std::string* why) {
    const int error = SSL_get_error(Session, result);
    if (error == SSL_ERROR_WANT_READ) return WaitFor(Handle, POLLIN, deadline);
    if (error == SSL_ERROR_WANT_WRITE) return WaitFor(Handle, POLLOUT, deadline);
    if (why && error == SSL_ERROR_SSL) *why = TlsErrorText();
    ERR_clear_error();
    return -1;
}

bool TlsLink::Handshake(int64_t deadline, std::string& why) {
    for (;;) {
        ERR_clear_error();
        errno = 0;
        const int result = SSL_do_handshake(Session);
        if (result == 1) return true;
        const int error = SSL_get_error(Session, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            why = CauseOf(Session, error);
            return false;
        }
        const int ready =
            WaitFor(Handle, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
        if (ready == 0) why = "the peer did not complete the handshake in time";
        if (ready < 0) why = std::strerror(errno);
        if (ready <= 0) return false;
    }
}

int32_t TlsLink::Read(void* data, int32_t max, int64_t deadline, std::string& why) {
    for (;;) {
        // SSL_get_error also looks at this thread's error queue, so a leftover entry could turn a
        // mere wait into a failure.
        ERR_clear_error();
        size_t got = 0;
        const int result = SSL_read_ex(Session, data, size_t(max), &got);
        if (result == 1) {
            KeepBuffers();
            Received = true;
            return int32_t(got);
        }
        const int ready = Await(result, deadline, &why);
        if (ready == 0) return NothingInTime;
        // A peer that wants a client certificate may judge its absence only after the
        // handshake (TLS 1.3) and close at once: its alert can be lost to the reset.
        if (ready < 0 && why.empty() && CertificateAsked && !Received)
            why = "the peer closed the connection after asking for a client certificate "
                  "(--tls-key, --tls-cert)";
        if (ready < 0) return Ended;
    }
}

// After a wait the call is repeated with data and n unchanged, as OpenSSL demands of an
// interrupted write. On failure, part of the data may already have gone out.
bool TlsLink::WriteAll(const char* data, size_t n, int64_t deadline) {
    while (n > 0) {
        ERR_clear_error();
        size_t written = 0;
        const int result = SSL_write_ex(Session, data, n, &written);
        if (result == 1) {
            data += written;
            n -= written;
            continue;
        }
        const int ready = Await(result, deadline);
        // Lets the caller tell a time-out from other failures by errno.
        if (ready == 0) errno = ETIMEDOUT;
        if (ready <= 0) return false;
    }
    return true;
}

bool TlsLink::Flush(int64_t deadline) {
    const size_t staged = Staged;
    // Emptied before writing, so a failed flush drops the staged bytes.
    Staged = 0;
    return WriteAll(Staging, staged, deadline);
}

void TlsLink::KeepBuffers() {
    if (Busy) return;
    // A session that moves data keeps its record buffers instead of freeing them whenever
    // they run empty (an allocation and a free per record).
    SSL_clear_mode(Session, SSL_MODE_RELEASE_BUFFERS);
    Busy = true;
}

// Packs small pieces into full records. Pieces of 100 and 40000 bytes: 100 and 16284 fill the
// staging buffer, 16384 go straight from the piece, and the last 7332 are staged and flushed,
// making three records instead of four.
bool TlsLink::WritePieces(const BufferPiece* pieces, uint32_t count, int64_t deadline) {
    KeepBuffers();
    if (!Staging) Staging = new (std::nothrow) char[RecordSize];
    for (uint32_t i = 0; i < count; ++i) {
        const char* data = static_cast<const char*>(pieces[i].Data);
        size_t left = pieces[i].Size;
        // Without memory for staging, each piece is written by itself: more records, the same
        // bytes.
        if (!Staging) {
            if (!WriteAll(data, left, deadline)) return false;
            continue;
        }
        while (left > 0) {
            // Whole records of a large piece go straight from it.
            if (!Staged && left >= RecordSize) {
                const size_t whole = left - left % RecordSize;
                if (!WriteAll(data, whole, deadline)) return false;
                data += whole;
                left -= whole;
                continue;
            }
            const size_t take = RecordSize - Staged < left ? RecordSize - Staged : left;
            std::memcpy(Staging + Staged, data, take);
            Staged += take;
            data += take;
            left -= take;
            if (Staged == RecordSize && !Flush(deadline)) return false;
        }
    }
    // Nothing stays staged between calls.
    return !Staged || Flush(deadline);
}

// A single attempt without waiting, its result ignored: the notice is lost when the system cannot
// take it at once.
void TlsLink::Notice(const void* data, size_t n) {
    ERR_clear_error();
    size_t written = 0;
    SSL_write_ex(Session, data, n, &written);
    ERR_clear_error();
}

void TlsLink::Shutdown() {
    ERR_clear_error();
    // OpenSSL treats a shutdown during the handshake as an error. The one call sends the closing
    // alert without waiting for the peer's.
    if (SSL_is_init_finished(Session)) SSL_shutdown(Session);
    ERR_clear_error();
}

// Bytes OpenSSL has already taken from the socket are invisible to poll on the handle. The second
// test also counts records not yet decrypted, so true doesn't promise that a read yields data.
bool TlsLink::Pending() const {
    return SSL_pending(Session) > 0 || SSL_has_pending(Session) == 1;
}

std::string TlsLink::Describe() const {
    std::string text = SSL_get_version(Session);
    X509* peer = SSL_get1_peer_certificate(Session);
    if (!peer) return text + ", no peer certificate";
    BIO* out = BIO_new(BIO_s_mem());
    if (out) X509_NAME_print_ex(out, X509_get_subject_name(peer), 0, XN_FLAG_RFC2253);
    char* subject = nullptr;
    // subject points into the BIO's own memory, so it is copied before BIO_free.
    const long length = out ? BIO_get_mem_data(out, &subject) : 0;
    text += ", peer " + (length > 0 ? std::string(subject, size_t(length)) : std::string("?"));
    BIO_free(out);
    X509_free(peer);
    return text;
}
