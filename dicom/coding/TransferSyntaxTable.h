#pragma once

#include <cstdint>

// Syntax codes: how a data set is coded on the wire.
constexpr int32_t SyntaxImplicitLittle = 100;
constexpr int32_t SyntaxExplicitLittle = 101;
constexpr int32_t SyntaxExplicitBig = 102;

// One supported transfer syntax and the code of its coders.
struct TransferSyntaxRow {
    const char* UID;
    int32_t Code;
};

// Every supported transfer syntax, in order of preference for sending, ended by a row whose UID
// is null. Compressed syntaxes are coded explicit VR little endian; their pixel data travels
// encapsulated.
extern const TransferSyntaxRow TransferSyntaxTable[];

// The first row whose UID equals uid exactly, or null when the syntax is not supported.
const TransferSyntaxRow* FindTransferSyntax(const char* uid);

// LittleEndian for the two little endian codes, BigEndian for any other.
int32_t SyntaxByteOrder(int32_t code);
