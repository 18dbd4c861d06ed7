// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"

class UID;

// Reads the fields of one PDU, or of one item inside it, without ever going past its end.
//
// A reader covers a number of bytes (Left). A reader for an item is made inside the reader of
// what contains it and reads through it, so that no item can take bytes beyond its container.
// Integers are big-endian. The first read that would pass the end, or that finds the data at
// its end, fails and makes every later read fail too; an integer read then yields 0.
class PDUReader {
public:
    // A reader over the next length bytes of link.
    PDUReader(Buffer& link, uint32_t length);
    // A reader over the next length bytes of outer; failed at once when outer has fewer left.
    PDUReader(PDUReader& outer, uint32_t length);
    PDUReader(const PDUReader&) = delete;
    PDUReader& operator=(const PDUReader&) = delete;

    uint32_t Left;
    bool Failed = false;
    // The source ended (or timed out) under a read.
    bool Ended = false;
    // What was read could not be kept: memory ran out.
    bool OutOfMemory = false;

    bool Bytes(void* destination, uint32_t n);
    bool Skip(uint32_t n);
    uint8_t Byte();
    uint16_t Read16();
    uint32_t Read32();
    // length characters into value; a value longer than a UID holds is consumed and fails.
    bool Text(UID& value, uint32_t length);
    // Marks the reader failed (malformed content).
    void Fail() { Failed = true; }
    // Marks the reader and every reader it reads through failed for want of memory.
    void FailOutOfMemory();
    // Consumes what is left (unless the source ended); the result is false when it failed.
    bool Finish();

    // Behind the type byte of one of the 10-byte PDUs (A-ASSOCIATE-RJ, A-RELEASE-RQ,
    // A-RELEASE-RP, A-ABORT; PS3.8 §9.3.4, §9.3.6 to §9.3.8): the reserved byte, the PDU length
    // (not used: the body is always taken as four bytes) and the 4-byte body, the counterpart of
    // PDUWriter::ShortPDU. A field the data ended before reads as zero; false only then.
    static bool ShortPDU(Buffer& link, uint8_t& reserved, uint32_t& length, uint8_t (&body)[4]);

private:
    // n bytes taken by consume from the link or the outer reader, within what is left.
    template <typename Consume> bool Take(uint32_t n, Consume consume);

    Buffer* Link = nullptr;
    PDUReader* Outer = nullptr;
};
