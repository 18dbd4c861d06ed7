// SPDX-License-Identifier: MIT
#include "app/OutputLine.h"

#include <cstdio>
#include <cstring>

// Gathers pieces of text in Held and writes them out when the next piece would not fit. Numbers
// are produced lowest digit first in a local array, then copied backwards once Reserve has made
// room.
void OutputLine::Reserve(size_t n) {
    if (Count + n > Capacity) Flush();
}

OutputLine& OutputLine::Text(const char* text) {
    const size_t n = std::strlen(text);
    // Text larger than the whole buffer bypasses it; flushing first keeps the output in order.
    if (n > Capacity) {
        Flush();
        std::fwrite(text, 1, n, stdout);
        return *this;
    }
    Reserve(n);
    std::memcpy(Held + Count, text, n);
    Count += n;
    return *this;
}

OutputLine& OutputLine::Hex(uint32_t value, int digits) {
    static const char Digits[] = "0123456789abcdef";
    char reversed[8];
    int n = 0;
    do {
        reversed[n++] = Digits[value & 0xF];
        value >>= 4;
    } while (value);
    Reserve(size_t(n > digits ? n : digits));
    for (int i = n; i < digits; ++i)
        Held[Count++] = '0';
    while (n)
        Held[Count++] = reversed[--n];
    return *this;
}

OutputLine& OutputLine::Decimal(int64_t value, int digits) {
    char reversed[24];
    int n = 0;
    const bool negative = value < 0;
    // Unsigned subtraction also handles the lowest int64_t, whose negation would overflow as a
    // signed value.
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    do {
        reversed[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    // The sign counts towards the width: -5 with digits 3 gives "-05".
    const int width = n + (negative ? 1 : 0);
    Reserve(size_t(width > digits ? width : digits));
    if (negative) Held[Count++] = '-';
    for (int i = width; i < digits; ++i)
        Held[Count++] = '0';
    while (n)
        Held[Count++] = reversed[--n];
    return *this;
}

void OutputLine::Flush() {
    if (Count) std::fwrite(Held, 1, Count, stdout);
    Count = 0;
}
