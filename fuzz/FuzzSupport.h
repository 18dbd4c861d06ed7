// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <vector>

#include "app/Display.h"
#include "dicom/buffer/Buffer.h"
#include "dicom/dictionary/RTC.h"
#include "dicom/object/DICOMObject.h"

// Shared by the fuzz targets: the dictionary the fixtures use (so that implicit VR sequences are
// parsed into items), and listings and library messages sent to /dev/null.
inline void PrepareFuzzing() {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    if (!GlobalDictionary.Load(DICOM_FUZZ_DICTIONARY)) std::abort();
}

// A copy of the input in a block of its own from std::malloc, as a MemoryBuffer wants it; never
// empty, so that an empty input still gets a block.
inline void* CopyOfInput(const uint8_t* data, size_t size) {
    void* copy = std::malloc(size ? size : 1);
    if (!copy) std::abort();
    if (size) std::memcpy(copy, data, size);
    return copy;
}

// Sends the input from the peer's end of a connection, as much of it as the connection takes,
// then shuts that end for writing, so that every read of the other end ends at once.
inline void DeliverAndShut(int peer, const uint8_t* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(peer, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    shutdown(peer, SHUT_WR);
}

// Whatever the parser made of the input is listed, so that the display meets it too.
inline void ListAndDelete(DICOMObject* object) {
    PrintObjectTree(object, 0);
    delete object;
}

// Collects what is written into it (the PDUs a target sends).
class ByteSink : public Buffer {
public:
    std::vector<uint8_t> Bytes;

    int32_t ReadBlock(void*, int32_t) override { return -1; }
    int32_t SendBlock(const void* data, uint32_t n) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        Bytes.insert(Bytes.end(), bytes, bytes + n);
        return 1;
    }
};
