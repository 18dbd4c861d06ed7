// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

// The decimal number at the start of a text: an optional sign, then digits up to the first
// character that is not one. Blanks before it are the caller's to skip, since the readers of
// numbers differ in what they take for a blank.
struct LeadingDecimal {
    // The number's value modulo 2^64 (callers cut it to their width).
    uint64_t Value = 0;
    bool Negative = false;
    // The number does not fit in 64 bits.
    bool Overflow = false;
    // The characters read, sign included.
    size_t Used = 0;

    // Reads text; a sign is read only when withSign is set.
    static LeadingDecimal Read(std::string_view text, bool withSign) {
        LeadingDecimal number;
        size_t i = 0;
        if (withSign && i < text.size() && (text[i] == '-' || text[i] == '+'))
            number.Negative = text[i++] == '-';
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            const uint64_t digit = uint64_t(text[i] - '0');
            if (number.Value > (UINT64_MAX - digit) / 10) number.Overflow = true;
            number.Value = number.Value * 10 + digit;
        }
        number.Used = i;
        return number;
    }

    // Whether any digit read is not 0.
    bool NonZero() const { return Value != 0 || Overflow; }
};
