// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>

#include "dicom/net/PDU_Service.h"
#include "dicom/net/PDataTF.h"
#include "dicom/object/LargeBlock.h"
#include "support/Bytes.h"
#include "support/ElementBytes.h"
#include "support/NamedRow.h"
#include "support/PDUBytes.h"
#include "support/ScriptedBuffer.h"

namespace {

Bytes Pattern(size_t length, uint8_t seed) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i * 31 + seed + (i >> 12));
    return bytes;
}

// A data set with small values between large ones: 64 KiB exactly, 300000 bytes, and 5 MiB and
// two bytes (far past the first block's 64 KiB, so that the block grows).
struct DataSet {
    std::map<uint32_t, Bytes> Values = {
        {0x00080018, Text("12")},
        {0x00091000, Pattern(65536, 1)},
        {0x00100010, Text("AB")},
        {0x00191000, Pattern(300000, 2)},
        {0x7FE00010, Pattern((5u << 20) + 2, 3)},
        {0x7FE10010, Text("CD")},
    };

    Bytes Encoded() const {
        Bytes all;
        for (const auto& [tag, value] : Values) {
            const Bytes element = ImplicitElement(uint16_t(tag >> 16), uint16_t(tag), value);
            all.insert(all.end(), element.begin(), element.end());
        }
        return all;
    }
};

// The encoded data set cut into PDVs of the given sizes in turn (the last one repeated), so many
// PDVs to a PDU; the last PDV carries the last-fragment bit.
Bytes Cut(const Bytes& message, const std::vector<size_t>& sizes, size_t pdvsPerPDU) {
    std::vector<Bytes> pdvs;
    for (size_t at = 0, i = 0; at < message.size(); ++i) {
        const size_t n = std::min(sizes[std::min(i, sizes.size() - 1)], message.size() - at);
        const bool last = at + n == message.size();
        pdvs.push_back(
            PDV(1, last ? 0x02 : 0x00, Bytes(message.begin() + at, message.begin() + at + n)));
        at += n;
    }
    Bytes wire;
    for (size_t i = 0; i < pdvs.size(); i += pdvsPerPDU) {
        const auto end = pdvs.begin() + std::min(pdvs.size(), i + pdvsPerPDU);
        const Bytes pdu = PDataBytes(std::vector<Bytes>(pdvs.begin() + i, end));
        wire.insert(wire.end(), pdu.begin(), pdu.end());
    }
    return wire;
}

class Receiver : public PDataTF {
public:
    int32_t Follow = 1;
    int32_t FollowsElements(uint8_t) override { return Follow; }
};

int Gather(PDataTF& pdata, ScriptedBuffer& stream) {
    int pdus = 0;
    while (!pdata.Complete) {
        if (stream.NextByte() != 0x04 || !pdata.ReadBody(stream)) return -1;
        ++pdus;
    }
    return pdus;
}

struct GatherCase : NamedRow {
    std::vector<size_t> PDVSizes;
    size_t PDVsPerPDU;
    uint32_t Piece; // bytes the stream gives per request
    int32_t Follow;
};

class GatherInPlace : public testing::TestWithParam<GatherCase> {};

// Whatever the cut, the values decode equal to those sent; followed, each value of 64 KiB or
// more is the very block it was gathered into (taken over, not copied).
TEST_P(GatherInPlace, ValuesStraddlingFragmentsAndPDUsDecodeEqual) {
    const GatherCase& c = GetParam();
    const DataSet sent;
    ScriptedBuffer wire(Cut(sent.Encoded(), c.PDVSizes, c.PDVsPerPDU), BigEndian);
    wire.Piece = c.Piece;
    Receiver receiver;
    receiver.Follow = c.Follow;
    ASSERT_GT(Gather(receiver, wire), 0);
    std::map<uint32_t, const void*> blocks;
    for (uint32_t i = 0; i < receiver.Message.Incoming.Count; ++i) {
        const BufferSpace* chunk = *receiver.Message.Incoming.Get(i);
        blocks[chunk->Size] = chunk->Data;
    }
    PDU_Service service;
    DICOMDataObject object;
    ASSERT_EQ(service.ImplicitLittle_Parse(receiver.Message, &object), 1);
    for (const auto& [tag, value] : sent.Values) {
        SCOPED_TRACE(tag);
        const VR* vr = object.GetVR(uint16_t(tag >> 16), uint16_t(tag));
        ASSERT_NE(vr, nullptr);
        ASSERT_EQ(vr->Length, value.size());
        EXPECT_EQ(std::memcmp(vr->Data, value.data(), value.size()), 0);
        const bool inPlace = blocks.count(vr->Length) && blocks[vr->Length] == vr->Data;
        EXPECT_EQ(inPlace, c.Follow && value.size() >= ValueGatherer::LargeValueSize);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, GatherInPlace,
    testing::Values(GatherCase{"fragments of 4096, one per PDU", {4096}, 1, UINT32_MAX, 1},
                    GatherCase{"fragments of 4096 read 1000 at a time", {4096}, 1, 1000, 1},
                    GatherCase{
                        "uneven PDVs, three per PDU", {1, 7, 3, 16384, 5, 70001}, 3, 4108, 1},
                    GatherCase{"single bytes, then odd sizes",
                               {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4093},
                               64,
                               UINT32_MAX,
                               1},
                    GatherCase{"one PDV of it all", {SIZE_MAX}, 1, 65536, 1},
                    GatherCase{"not followed", {4096}, 1, UINT32_MAX, 0}),
    [](const testing::TestParamInfo<GatherCase>& info) { return std::to_string(info.index); });

// Following stops at an undefined length; the bytes gathered stay the same.
TEST(GatherInPlace, StopsAtAnUndefinedLengthWithTheSameBytes) {
    const Bytes large = Pattern(100000, 4);
    const Bytes message = Cat({ImplicitElement(0x0008, 0x1140, {}), Le32(0), // length patched below
                               ImplicitElement(0x0009, 0x0010, large)});
    Bytes undefined = message;
    undefined[4] = undefined[5] = undefined[6] = undefined[7] = 0xFF;
    ScriptedBuffer wire(Cut(undefined, {4096}, 1), BigEndian);
    Receiver receiver;
    ASSERT_GT(Gather(receiver, wire), 0);
    EXPECT_EQ(receiver.Message.TakeFrontBlock(receiver.Message.InputCount), nullptr);
    EXPECT_EQ(Drain(receiver.Message), undefined);
}

// A header that announces far more than comes gets a block no larger than twice what arrived
// and the first step, and the message that ends short of it decodes as short.
TEST(GatherInPlace, BlockDoesNotRunAheadOfTheBytes) {
    LargeBlock::ReleaseKept(); // a kept block would be welcome: memory held already
    for (size_t sent : {size_t(5000), size_t(300000), size_t(3u << 20)}) {
        SCOPED_TRACE(sent);
        const Bytes message = Cat({Le16(0x7FE0), Le16(0x0010), Le32(0xFFFFFFF0), Pattern(sent, 5)});
        ScriptedBuffer wire(Cut(message, {4096}, 1), BigEndian);
        Receiver receiver;
        ASSERT_GT(Gather(receiver, wire), 0);
        size_t held = 0;
        for (uint32_t i = 0; i < receiver.Message.Incoming.Count; ++i)
            held += malloc_usable_size((*receiver.Message.Incoming.Get(i))->Data);
        EXPECT_LE(held, 2 * sent + ValueGatherer::LargeValueSize + 4096);
        PDU_Service service;
        DICOMDataObject object;
        EXPECT_EQ(service.ImplicitLittle_Parse(receiver.Message, &object), 0);
    }
}

} // namespace
