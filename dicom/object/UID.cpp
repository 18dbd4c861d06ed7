// SPDX-License-Identifier: MIT
#include "dicom/object/UID.h"

#include <cstring>

namespace {

const uint32_t Capacity = 64;

} // namespace

void UID::Set(const char* text) {
    if (!text) return;
    Set(text, uint32_t(strnlen(text, Capacity)));
}

// The bytes must not lie within Text, which is cleared before they are copied.
void UID::Set(const void* bytes, uint32_t length) {
    if (!bytes) return;
    std::memset(Text, 0, sizeof Text);
    uint32_t n = length < Capacity ? length : Capacity;
    const void* zero = std::memchr(bytes, 0, n);
    // A zero among the first n bytes shortens the text: "1.2" and its zero, given with length 4,
    // leave Length at 3.
    if (zero) n = uint32_t(static_cast<const char*>(zero) - static_cast<const char*>(bytes));
    std::memcpy(Text, bytes, n);
    Length = n;
}

bool UID::operator==(const UID& other) const {
    size_t n = strnlen(Text, Capacity);
    return n == strnlen(other.Text, Capacity) && std::memcmp(Text, other.Text, n) == 0;
}

bool UID::operator==(const char* text) const {
    if (!text) return false;
    size_t n = strnlen(Text, Capacity);
    // Equality over n characters means text has not ended before position n, so text[n] can be
    // read; "1.2.3" against a stored "1.2" fails there.
    return std::strncmp(Text, text, n) == 0 && text[n] == '\0';
}
