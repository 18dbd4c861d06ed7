// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"

// Where the data end inside an element, these report it: which element (its tag) and how many
// bytes are missing; each returns false.
namespace coding {

struct ParseLevel;

// The value of the element or item tag, missing bytes short.
bool ReportDataEnd(uint32_t tag, uint64_t missing);
// The header of the element or item tag, cut offset bytes into its headerSize bytes while a
// field was read (whose bytes stay queued behind the end).
bool CutInHeader(Buffer& buffer, uint32_t tag, uint32_t offset, uint32_t headerSize);
// A header cut in its tag, offset bytes into it (see CutInHeader): the element after the
// level's last one, whose header would have at least 8 bytes.
bool CutInTag(Buffer& buffer, const ParseLevel& level, uint32_t offset);

// How many of the next needed bytes lie beyond the input's end; 0 when they are all there.
uint64_t MissingBytes(Buffer& buffer, uint64_t needed);
// The same for a value of length bytes and its pad to even.
inline uint64_t MissingValueBytes(Buffer& buffer, uint32_t length) {
    return MissingBytes(buffer, uint64_t(length) + (length & 1));
}

} // namespace coding
