// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Byte order codes. Every test of a byte order compares it with LittleEndian;
// any other value behaves as BigEndian.
constexpr int32_t LittleEndian = 1;
constexpr int32_t BigEndian = 2;

// Integers assembled from and laid out into bytes in a given order: the one place for every
// layer's byte order arithmetic.

inline uint16_t LittleEndian16(const void* bytes) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    // The bytes are promoted to int before the shift, so the high one is not lost: 34 12 gives
    // 0x1234.
    return uint16_t(b[0] | b[1] << 8);
}

inline uint16_t BigEndian16(const void* bytes) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    // The first byte is the high one here: 12 34 gives 0x1234.
    return uint16_t(b[0] << 8 | b[1]);
}

inline uint32_t LittleEndian32(const void* bytes) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more shifted by 24 would run into the sign bit.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline uint32_t BigEndian32(const void* bytes) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

inline uint16_t Assemble16(const void* bytes, int32_t order) {
    return order == LittleEndian ? LittleEndian16(bytes) : BigEndian16(bytes);
}

inline uint32_t Assemble32(const void* bytes, int32_t order) {
    return order == LittleEndian ? LittleEndian32(bytes) : BigEndian32(bytes);
}

// Needs two writable bytes at any alignment; LittleEndian16 reads the value back unchanged.
inline void PutLittleEndian16(void* bytes, uint16_t value) {
    uint8_t* b = static_cast<uint8_t*>(bytes);
    // The cast keeps the low 8 bits, so no mask is needed: 0x1234 is stored as 34 12.
    b[0] = uint8_t(value);
    b[1] = uint8_t(value >> 8);
}

inline void PutLittleEndian32(void* bytes, uint32_t value) {
    uint8_t* b = static_cast<uint8_t*>(bytes);
    b[0] = uint8_t(value);
    b[1] = uint8_t(value >> 8);
    b[2] = uint8_t(value >> 16);
    b[3] = uint8_t(value >> 24);
}

inline void PutBigEndian16(void* bytes, uint16_t value) {
    uint8_t* b = static_cast<uint8_t*>(bytes);
    b[0] = uint8_t(value >> 8);
    b[1] = uint8_t(value);
}

inline void PutBigEndian32(void* bytes, uint32_t value) {
    uint8_t* b = static_cast<uint8_t*>(bytes);
    // Highest byte first: 0x01020304 is stored as 01 02 03 04.
    b[0] = uint8_t(value >> 24);
    b[1] = uint8_t(value >> 16);
    b[2] = uint8_t(value >> 8);
    b[3] = uint8_t(value);
}

// Counterpart of Assemble16: the same order code on both sides returns the value that was put.
inline void Put16(void* bytes, uint16_t value, int32_t order) {
    if (order == LittleEndian)
        PutLittleEndian16(bytes, value);
    else
        PutBigEndian16(bytes, value);
}

inline void Put32(void* bytes, uint32_t value, int32_t order) {
    if (order == LittleEndian)
        PutLittleEndian32(bytes, value);
    else
        PutBigEndian32(bytes, value);
}
