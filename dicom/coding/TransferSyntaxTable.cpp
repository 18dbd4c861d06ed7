// SPDX-License-Identifier: MIT
#include "dicom/coding/TransferSyntaxTable.h"

#include <cstring>

#include "dicom/buffer/Buffer.h"

const TransferSyntaxRow TransferSyntaxTable[] = {
    {"1.2.840.10008.1.2", SyntaxImplicitLittle, false},     // Implicit VR Little Endian
    {"1.2.840.10008.1.2.1", SyntaxExplicitLittle, false},   // Explicit VR Little Endian
    {"1.2.840.10008.1.2.2", SyntaxExplicitBig, false},      // Explicit VR Big Endian
    {"1.2.840.10008.1.2.5", SyntaxExplicitLittle, true},    // RLE Lossless
    {"1.2.840.10008.1.2.4.50", SyntaxExplicitLittle, true}, // JPEG Baseline (process 1)
    {"1.2.840.10008.1.2.4.51", SyntaxExplicitLittle, true}, // JPEG Extended (2, 4)
    {"1.2.840.10008.1.2.4.52", SyntaxExplicitLittle, true}, // JPEG Extended (3, 5)
    {"1.2.840.10008.1.2.4.53", SyntaxExplicitLittle, true}, // JPEG Spectral Selection (6, 8)
    {"1.2.840.10008.1.2.4.54", SyntaxExplicitLittle, true}, // JPEG Spectral Selection (7, 9)
    {"1.2.840.10008.1.2.4.55", SyntaxExplicitLittle, true}, // JPEG Full Progression (10, 12)
    {"1.2.840.10008.1.2.4.56", SyntaxExplicitLittle, true}, // JPEG Full Progression (11, 13)
    {"1.2.840.10008.1.2.4.57", SyntaxExplicitLittle, true}, // JPEG Lossless (14)
    {"1.2.840.10008.1.2.4.58", SyntaxExplicitLittle, true}, // JPEG Lossless (15)
    {"1.2.840.10008.1.2.4.59", SyntaxExplicitLittle, true}, // JPEG Extended, hierarchical (16, 18)
    {"1.2.840.10008.1.2.4.60", SyntaxExplicitLittle, true}, // JPEG Extended, hierarchical (17, 19)
    {"1.2.840.10008.1.2.4.61", SyntaxExplicitLittle, true}, // JPEG Spectral Sel., hier. (20, 22)
    {"1.2.840.10008.1.2.4.62", SyntaxExplicitLittle, true}, // JPEG Spectral Sel., hier. (21, 23)
    {"1.2.840.10008.1.2.4.63", SyntaxExplicitLittle, true}, // JPEG Full Progression, hier. (24, 26)
    {"1.2.840.10008.1.2.4.64", SyntaxExplicitLittle, true}, // JPEG Full Progression, hier. (25, 27)
    {"1.2.840.10008.1.2.4.65", SyntaxExplicitLittle, true}, // JPEG Lossless, hierarchical (28)
    {"1.2.840.10008.1.2.4.66", SyntaxExplicitLittle, true}, // JPEG Lossless, hierarchical (29)
    {"1.2.840.10008.1.2.4.70", SyntaxExplicitLittle, true}, // JPEG Lossless, first-order prediction
    {"1.2.840.10008.1.2.4.80", SyntaxExplicitLittle, true}, // JPEG-LS Lossless
    {"1.2.840.10008.1.2.4.81", SyntaxExplicitLittle, true}, // JPEG-LS Near-Lossless
    {"1.2.840.10008.1.2.4.90", SyntaxExplicitLittle, true}, // JPEG 2000 (lossless only)
    {"1.2.840.10008.1.2.4.91", SyntaxExplicitLittle, true}, // JPEG 2000
    {nullptr, 0, false},
};

const TransferSyntaxRow* FindTransferSyntax(const char* uid) {
    if (!uid) return nullptr;
    for (const TransferSyntaxRow* row = TransferSyntaxTable; row->UID; ++row)
        if (std::strcmp(row->UID, uid) == 0) return row;
    return nullptr;
}

const TransferSyntaxRow* FindTransferSyntaxOf(const VR& vr) {
    char text[128] = {};
    const uint32_t n = vr.Data ? (vr.Length & 0x3F) : 0;
    if (n) std::memcpy(text, vr.Data, n);
    size_t size = std::strlen(text);
    if (size > 0 && text[size - 1] == ' ') text[size - 1] = '\0';
    return FindTransferSyntax(text);
}

int32_t SyntaxByteOrder(int32_t code) {
    return code == SyntaxImplicitLittle || code == SyntaxExplicitLittle ? LittleEndian : BigEndian;
}
