// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// A UID or other short text of up to 64 characters, zero-filled and zero-terminated.
class UID {
public:
    uint32_t Length = 0;
    char Text[65] = {};

    UID() = default;
    explicit UID(const char* text) { Set(text); }

    // Clears the text and copies the given one; text longer than 64 characters is cut to its
    // first 64. A null pointer changes nothing.
    void Set(const char* text);
    // The same for bytes that need not be zero-terminated: at most length bytes are read, and the
    // text ends at the first zero byte among them.
    void Set(const void* bytes, uint32_t length);

    // UIDs compare by their text.
    bool operator==(const UID& other) const;
    bool operator!=(const UID& other) const { return !(*this == other); }
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
};
