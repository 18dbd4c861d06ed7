// SPDX-License-Identifier: MIT
// Reads an association PDU from the input, writes it, reads the written bytes again and writes
// them once more: the second writing must be the first to the byte, and the first must read.
// The first input byte is the PDU's type (A-ASSOCIATE-RQ, -AC, -RJ, A-RELEASE-RQ, -RP); the
// rest is what follows it on the wire. A finding aborts.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dicom/buffer/MemoryBuffer.h"
#include "dicom/net/AAssociateAC.h"
#include "dicom/net/AAssociateRJ.h"
#include "dicom/net/AAssociateRQ.h"
#include "dicom/net/AReleaseRP.h"
#include "dicom/net/AReleaseRQ.h"
#include "dicom/net/PDUTypes.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The PDU read from the body (what follows its type byte) and written whole; false when the
// body does not read as one.
template <class PDU>
bool ReadAndWrite(const uint8_t* body, size_t size, std::vector<uint8_t>& out) {
    MemoryBuffer in(CopyOfInput(body, size), uint32_t(size), 1, BigEndian);
    PDU pdu;
    if (!pdu.ReadBody(in)) return false;
    ByteSink sink;
    pdu.Write(sink);
    out = sink.Bytes;
    return true;
}

template <class PDU> void RoundTrip(const uint8_t* body, size_t size) {
    std::vector<uint8_t> first;
    if (!ReadAndWrite<PDU>(body, size, first)) return;
    if (first.empty()) std::abort();
    std::vector<uint8_t> second;
    if (!ReadAndWrite<PDU>(first.data() + 1, first.size() - 1, second)) std::abort();
    if (second != first) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = (PrepareFuzzing(), true);
    (void)prepared;
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t bodySize = size - 1;
    switch (data[0]) {
    case PDUType::AssociateRQ:
        RoundTrip<AAssociateRQ>(body, bodySize);
        break;
    case PDUType::AssociateAC:
        RoundTrip<AAssociateAC>(body, bodySize);
        break;
    case PDUType::AssociateRJ:
        RoundTrip<AAssociateRJ>(body, bodySize);
        break;
    case PDUType::ReleaseRQ:
        RoundTrip<AReleaseRQ>(body, bodySize);
        break;
    case PDUType::ReleaseRP:
        RoundTrip<AReleaseRP>(body, bodySize);
        break;
    default:
        break;
    }
    return 0;
}
