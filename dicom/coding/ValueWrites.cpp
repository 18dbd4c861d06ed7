// SPDX-License-Identifier: MIT
#include "dicom/coding/ValueWrites.h"

namespace coding {

void WriteBytes(Buffer& buffer, const void* data, uint32_t n) {
    static const unsigned char zeros[256] = {};
    if (n == 0) return;
    if (data) {
        buffer.Write(data, n);
        return;
    }
    // A length without storage (it could not be had) still gets its bytes, so that the
    // elements behind it stay where their headers say.
    while (n > 0) {
        uint32_t piece = n < sizeof zeros ? n : uint32_t(sizeof zeros);
        buffer.Write(zeros, piece);
        n -= piece;
    }
}

namespace {

// From this size on, a value the VR owns becomes an outgoing chunk of its own.
constexpr uint32_t HandOverSize = 64u << 10;

} // namespace

void WriteValueBytes(Buffer& buffer, VR& vr) {
    if (vr.Length < HandOverSize || !vr.Data || !vr.OwnsData) {
        WriteBytes(buffer, vr.Data, vr.Length);
        return;
    }
    void* const block = vr.Data;
    const uint32_t length = vr.Length;
    vr.Data = nullptr;
    vr.Length = 0;
    buffer.WriteBlock(block, length);
}

void WriteValue(Buffer& buffer, VR& vr) {
    const unsigned char pad = 0;
    const bool odd = vr.Length & 1;
    WriteValueBytes(buffer, vr);
    if (odd) buffer.Write(&pad, 1);
}

} // namespace coding
