// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"
#include "dicom/net/Socket.h"

// An association's byte stream (big endian, as the PDUs are) over a connected Socket: the one
// adapter for tests that read and write PDUs on a live connection themselves.
class SocketStream : public Buffer {
public:
    Socket& Link;

    explicit SocketStream(Socket& link) : Link(link) {
        InputByteOrder = BigEndian;
        OutputByteOrder = BigEndian;
    }

    int32_t ReadBlock(void* data, int32_t max) override { return Link.ReadBytes(data, max); }
    int32_t SendBlock(const void* data, uint32_t n) override { return Link.SendBytes(data, n); }
};
