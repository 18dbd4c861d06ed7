// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"

// Gathers the bytes of a received message into its incoming queue. Bytes are appended to the
// queue's last chunk while it has room (so that many small PDVs do not make many small chunks),
// and, for a data set in implicit VR little endian, the top-level element headers are followed
// as the bytes pass: the value of an element of LargeValueSize bytes or more is gathered into a
// chunk of its own, which the decoder can then take over as the element's value instead of
// copying it (Buffer::TakeFrontBlock).
//
// Following the headers is only an aid: the bytes queued and their order are the same whatever
// it finds, and it stops at the first item or element of undefined length. A block grows with
// the bytes that arrive for it (from 64 KiB, twofold when full), never more than twice what it
// holds: a peer that announces a large value and sends little of it costs little. A kept block
// (LargeBlock) may serve instead: memory the process holds already.
class ValueGatherer {
public:
    static constexpr uint32_t LargeValueSize = 64u << 10;

    // Starts a message; its top-level elements are followed when follow is set.
    void Start(bool follow);
    // Moves exactly n bytes from link into message's incoming queue; false when the link ends
    // first or memory ran out (or the message would pass 4 GiB).
    bool Gather(Buffer& message, Buffer& link, uint32_t n);

private:
    enum class Phase { Header, Value, Block, Off };

    Phase Now = Phase::Off;
    unsigned char Head[8] = {};
    uint32_t HeadCount = 0;
    // Bytes of the current value still to come.
    uint32_t Remaining = 0;
    // The chunk being appended to (the queue's last) and its capacity.
    BufferSpace* Chunk = nullptr;
    uint32_t Capacity = 0;

    void Decide();
    bool Room(Buffer& message, uint32_t n);
    bool AppendBytes(Buffer& message, const unsigned char* bytes, uint32_t n);
    bool AppendPlain(Buffer& message, Buffer& link, uint32_t n);
    bool AppendToBlock(Buffer& message, Buffer& link, uint32_t n);
    bool Grow();
    bool Current(const Buffer& message) const;
};
