// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// What the bytes of an element header show about the coding around it, where nothing names it.
namespace coding {

// Whether the two bytes are the letters of a VR of DICOM PS3.5 §6.2, first letter first.
bool IsVRLetters(unsigned char first, unsigned char second);

// The syntax code of a data set that no transfer syntax names (a bare data set, or one behind a
// meta group without (0002,0010)), from the first bytes of its first element (count of them,
// up to 12) and the bytes available from the element's start:
// - explicit VR when the two bytes after the tag are a VR's letters, else implicit VR little
//   endian;
// - explicit VR big endian when, besides, the group read big endian is smaller than read little
//   endian, the length (16 bits at offset 6, or 32 bits at offset 8 for a VR of the long form)
//   read big endian is not larger than read little endian, and that length is undefined or its
//   value lies within the available bytes;
// - explicit VR little endian otherwise, and when the header is incomplete.
int32_t DetectDataSetSyntax(const unsigned char* head, uint32_t count, uint64_t available);

} // namespace coding
