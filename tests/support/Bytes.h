// SPDX-License-Identifier: MIT
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "dicom/object/ByteOrder.h"

// Bytes as the tests write and compare them, and the integers laid out in them in either byte
// order (on the library's own ByteOrder.h).

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Bytes from hexadecimal text; everything but hex digits (spaces, line breaks) is ignored, so
// fixtures can be written a field at a time with a comment each.
inline Bytes Hex(const char* text) {
    Bytes bytes;
    int high = -1;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isxdigit(c)) continue;
        const int digit = std::isdigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = digit;
            continue;
        }
        bytes.push_back(uint8_t(high << 4 | digit));
        high = -1;
    }
    return bytes;
}

// The bytes as hexadecimal text, "01 02 ", for failure messages.
inline std::string HexOf(const Bytes& bytes) {
    std::string text;
    char digits[4];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x ", byte);
        text += digits;
    }
    return text;
}

// Bytes 0, 1, 2, ... of the given length.
inline Bytes Counting(size_t length) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i);
    return bytes;
}

// value laid out in bytes by one of ByteOrder.h's writers.
template <typename T> Bytes LaidOut(void (*put)(void*, T), T value) {
    Bytes bytes(sizeof(T));
    put(bytes.data(), value);
    return bytes;
}

inline const auto Le16 = [](uint16_t value) { return LaidOut(PutLittleEndian16, value); };
inline const auto Le32 = [](uint32_t value) { return LaidOut(PutLittleEndian32, value); };
inline const auto Be16 = [](uint16_t value) { return LaidOut(PutBigEndian16, value); };
inline const auto Be32 = [](uint32_t value) { return LaidOut(PutBigEndian32, value); };

// The same in a byte order given as LittleEndian or BigEndian.
inline Bytes Ordered16(uint16_t value, int32_t order) {
    return order == LittleEndian ? Le16(value) : Be16(value);
}
inline Bytes Ordered32(uint32_t value, int32_t order) {
    return order == LittleEndian ? Le32(value) : Be32(value);
}

// The integers at a byte offset (the caller sees to it that the bytes are there).
inline const auto Le16At = [](const Bytes& bytes, size_t at) { return LittleEndian16(&bytes[at]); };
inline const auto Le32At = [](const Bytes& bytes, size_t at) { return LittleEndian32(&bytes[at]); };
inline const auto Be16At = [](const Bytes& bytes, size_t at) { return BigEndian16(&bytes[at]); };
inline const auto Be32At = [](const Bytes& bytes, size_t at) { return BigEndian32(&bytes[at]); };
