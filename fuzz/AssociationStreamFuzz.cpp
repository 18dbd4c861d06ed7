// SPDX-License-Identifier: MIT
// A whole association as a peer sends it to the store-and-echo server (dicom -sc): the input is
// every byte of the connection, from the A-ASSOCIATE-RQ through the P-DATA-TF PDUs of its
// messages to the A-RELEASE-RQ, served by StoreEchoConnection as the looping server serves
// each connection. The peer's end is shut for writing behind the input, so that every read
// ends at once; what the server answers is drained and dropped.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "app/TestServers.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Room in the connection for the whole input, so that it is queued at once.
constexpr int ConnectionBuffer = 1 << 20;

// Reads and drops what the server sends until it closes its end.
void Drain(int peer) {
    char block[65536];
    while (read(peer, block, sizeof block) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
    for (int end : ends) {
        setsockopt(end, SOL_SOCKET, SO_SNDBUF, &ConnectionBuffer, sizeof ConnectionBuffer);
        setsockopt(end, SOL_SOCKET, SO_RCVBUF, &ConnectionBuffer, sizeof ConnectionBuffer);
    }
    DeliverAndShut(ends[1], data, size);
    std::thread drain(Drain, ends[1]);
    // The server owns its end from here and closes it when the association is over.
    StoreEchoConnection(ends[0]);
    drain.join();
    close(ends[1]);
    return 0;
}
