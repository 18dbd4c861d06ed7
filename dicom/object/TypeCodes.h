// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The type code of a value representation's two letters, the first in the high byte.
constexpr uint16_t TypeCodeOf(char first, char second) {
    return uint16_t(uint8_t(first) << 8 | uint8_t(second));
}

// The type code of every value representation of the standard (PS3.5 §6.2); 0 stands for an
// unknown one.
namespace TypeCode {

constexpr uint16_t AE = TypeCodeOf('A', 'E');
constexpr uint16_t AS = TypeCodeOf('A', 'S');
constexpr uint16_t AT = TypeCodeOf('A', 'T');
constexpr uint16_t CS = TypeCodeOf('C', 'S');
constexpr uint16_t DA = TypeCodeOf('D', 'A');
constexpr uint16_t DS = TypeCodeOf('D', 'S');
constexpr uint16_t DT = TypeCodeOf('D', 'T');
constexpr uint16_t FD = TypeCodeOf('F', 'D');
constexpr uint16_t FL = TypeCodeOf('F', 'L');
constexpr uint16_t IS = TypeCodeOf('I', 'S');
constexpr uint16_t LO = TypeCodeOf('L', 'O');
constexpr uint16_t LT = TypeCodeOf('L', 'T');
constexpr uint16_t OB = TypeCodeOf('O', 'B');
constexpr uint16_t OD = TypeCodeOf('O', 'D');
constexpr uint16_t OF = TypeCodeOf('O', 'F');
constexpr uint16_t OL = TypeCodeOf('O', 'L');
constexpr uint16_t OV = TypeCodeOf('O', 'V');
constexpr uint16_t OW = TypeCodeOf('O', 'W');
constexpr uint16_t PN = TypeCodeOf('P', 'N');
constexpr uint16_t SH = TypeCodeOf('S', 'H');
constexpr uint16_t SL = TypeCodeOf('S', 'L');
constexpr uint16_t SQ = TypeCodeOf('S', 'Q');
constexpr uint16_t SS = TypeCodeOf('S', 'S');
constexpr uint16_t ST = TypeCodeOf('S', 'T');
constexpr uint16_t SV = TypeCodeOf('S', 'V');
constexpr uint16_t TM = TypeCodeOf('T', 'M');
constexpr uint16_t UC = TypeCodeOf('U', 'C');
constexpr uint16_t UI = TypeCodeOf('U', 'I');
constexpr uint16_t UL = TypeCodeOf('U', 'L');
constexpr uint16_t UN = TypeCodeOf('U', 'N');
constexpr uint16_t UR = TypeCodeOf('U', 'R');
constexpr uint16_t US = TypeCodeOf('U', 'S');
constexpr uint16_t UT = TypeCodeOf('U', 'T');
constexpr uint16_t UV = TypeCodeOf('U', 'V');

} // namespace TypeCode
