// SPDX-License-Identifier: MIT
// The accepting side of a TLS connection, fed arbitrary bytes from its peer through a socket
// pair: the ClientHello (and whatever follows it) that PDU_Service::AdoptSocket's handshake
// reads before any A-ASSOCIATE-RQ. The server's key and certificate are made at start-up
// (valid for a day), so nothing that expires is kept.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "dicom/net/PDU_Service.h"
#include "dicom/net/TlsContext.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/TlsCredentials.h"

namespace {

TlsContext Context;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzing();
    const TlsCredentials credentials;
    TlsSettings settings = credentials.Settings("server");
    settings.Verify = TlsVerify::IfPresent;
    if (!Context.Load(settings)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
    // What the connection cannot hold at once is dropped: nothing reads it yet.
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    DeliverAndShut(ends[1], data, size);
    {
        PDU_Service service;
        service.Connection.ReadTimeout = 1;
        service.Connection.Tls = &Context;
        service.AdoptSocket(ends[0]);
    }
    close(ends[1]);
    return 0;
}
