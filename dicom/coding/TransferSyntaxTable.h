// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/object/VR.h"

// Syntax codes: how a data set is coded on the wire.
constexpr int32_t SyntaxImplicitLittle = 100;
constexpr int32_t SyntaxExplicitLittle = 101;
constexpr int32_t SyntaxExplicitBig = 102;

// One supported transfer syntax and the code of its coders. Encapsulated is set for the
// compressed syntaxes, whose pixel data travels as encapsulated fragments.
struct TransferSyntaxRow {
    const char* UID;
    int32_t Code;
    bool Encapsulated;
};

// Every supported transfer syntax, in order of preference for sending, ended by a row whose UID
// is null. Compressed syntaxes are coded explicit VR little endian; their pixel data travels
// encapsulated.
extern const TransferSyntaxRow TransferSyntaxTable[];

// The first row whose UID equals uid exactly, or null when the syntax is not supported.
const TransferSyntaxRow* FindTransferSyntax(const char* uid);

// The row of the syntax that a (0002,0010) element names: at most 63 characters of its value,
// up to a NUL, one trailing space dropped. Null when the syntax is not supported.
const TransferSyntaxRow* FindTransferSyntaxOf(const VR& vr);

// LittleEndian for the two little endian codes, BigEndian for any other.
int32_t SyntaxByteOrder(int32_t code);
