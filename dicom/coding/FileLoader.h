// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// The first guess at the coding of a file's elements, from their first bytes: the sixth byte is
// the second VR character of an explicit VR element (a letter) or bits 8 to 15 of an implicit
// VR length. Taken as a signed number, above 10 means explicit VR little endian, otherwise (and
// for fewer than six bytes) implicit VR little endian.
int32_t GuessElementSyntax(const unsigned char* head, size_t count);
