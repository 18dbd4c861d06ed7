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

inline Bytes Le16(uint16_t value) {
    Bytes bytes(2);
    PutLittleEndian16(bytes.data(), value);
    return bytes;
}

inline Bytes Le32(uint32_t value) {
    Bytes bytes(4);
    PutLittleEndian32(bytes.data(), value);
    return bytes;
}

inline Bytes Be16(uint16_t value) {
    Bytes bytes(2);
    PutBigEndian16(bytes.data(), value);
    return bytes;
}

inline Bytes Be32(uint32_t value) {
    Bytes bytes(4);
    PutBigEndian32(bytes.data(), value);
    return bytes;
}

// The same in a byte order given as LittleEndian or BigEndian.
inline Bytes Ordered16(uint16_t value, int32_t order) {
    Bytes bytes(2);
    Put16(bytes.data(), value, order);
    return bytes;
}

inline Bytes Ordered32(uint32_t value, int32_t order) {
    Bytes bytes(4);
    Put32(bytes.data(), value, order);
    return bytes;
}

// The integers at a byte offset (the caller sees to it that the bytes are there).
inline uint16_t Le16At(const Bytes& bytes, size_t at) {
    return LittleEndian16(bytes.data() + at);
}

inline uint32_t Le32At(const Bytes& bytes, size_t at) {
    return LittleEndian32(bytes.data() + at);
}

inline uint16_t Be16At(const Bytes& bytes, size_t at) {
    return BigEndian16(bytes.data() + at);
}

inline uint32_t Be32At(const Bytes& bytes, size_t at) {
    return BigEndian32(bytes.data() + at);
}
