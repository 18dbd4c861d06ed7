// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// One line of the console display, put together in memory and written to standard output in
// one call: the same characters the printf formats it stands for would give, without parsing a
// format for every number.
class OutputLine {
public:
    OutputLine() = default;
    OutputLine(const OutputLine&) = delete;
    OutputLine& operator=(const OutputLine&) = delete;
    ~OutputLine() { Flush(); }

    OutputLine& Char(char c) {
        if (Count == Capacity) Flush();
        Held[Count++] = c;
        return *this;
    }
    OutputLine& Text(const char* text);
    // Lowercase hexadecimal, at least digits digits (as "%4.4x" for 4).
    OutputLine& Hex(uint32_t value, int digits);
    // Decimal, zero-padded to at least digits characters (as "%02d" for 2, "%d" for 1).
    OutputLine& Decimal(int64_t value, int digits = 1);
    // Writes what is held to standard output.
    void Flush();

private:
    static constexpr size_t Capacity = 1024;
    char Held[Capacity];
    size_t Count = 0;

    // Room for n more characters, flushing first when needed.
    void Reserve(size_t n);
};
