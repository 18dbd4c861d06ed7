// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "dicom/net/PDataTF.h"
#include "support/Bytes.h"
#include "support/NamedRow.h"
#include "support/PDUBytes.h"
#include "support/ScriptedBuffer.h"

namespace {

// One PDU that a send must produce. Data counts the message bytes behind the 12-byte header, and
// Control is the exact control byte: 0x01 marks a command, 0x02 the last fragment.
struct Fragment {
    uint32_t Data;
    uint8_t Control;
};

// Flags goes into ControlFlags before the write. The 0x02 bit appears only in Expected, because
// Write has to add it to the last fragment itself.
struct SendCase : NamedRow {
    uint32_t MessageLength;
    uint8_t Flags;
    std::vector<Fragment> Expected;
};

class PDataSend : public testing::TestWithParam<SendCase> {};

// Splits what was sent into PDUs, checking each header against the expected fragment, and
// returns the message bytes they carried.
Bytes CheckFragments(const Bytes& sent, const std::vector<Fragment>& expected, uint8_t id) {
    Bytes message;
    size_t at = 0;
    for (const Fragment& fragment : expected) {
        // Each length counts what stands behind its own field. A fragment of 4096 bytes has a PDV
        // item length of 4098 (context ID and control byte added) and a PDU length of 4102 (the
        // four bytes of the item length as well).
        const Bytes header = Cat({{0x04, 0x00},             // PDU type, reserved
                                  Be32(fragment.Data + 6),  // PDU length
                                  Be32(fragment.Data + 2),  // PDV item length
                                  {id, fragment.Control}}); // context ID, control header
        // EXPECT_LE records the failure but does not stop the function, so the return below it is
        // what keeps the iterators within sent when too little arrived.
        EXPECT_LE(at + header.size() + fragment.Data, sent.size());
        if (at + header.size() + fragment.Data > sent.size()) return message;
        EXPECT_EQ(Bytes(sent.begin() + at, sent.begin() + at + header.size()), header);
        at += header.size();
        message.insert(message.end(), sent.begin() + at, sent.begin() + at + fragment.Data);
        at += fragment.Data;
    }
    // Bytes behind the last expected fragment fail here. With an empty list of fragments this is
    // the check that nothing was sent at all.
    EXPECT_EQ(at, sent.size());
    return message;
}

TEST_P(PDataSend, SplitsTheMessageIntoFragmentsOf4096Bytes) {
    const SendCase& c = GetParam();
    const Bytes message = Counting(c.MessageLength);
    PDataTF pdata;
    pdata.Message.Write(message.data(), c.MessageLength);
    pdata.ContextID = 7;
    pdata.ControlFlags = c.Flags;
    // Length belongs to reading, where it counts the bytes of a PDU still unread. The arbitrary
    // 123 shows that a write leaves it alone.
    pdata.Length = 123;
    ScriptedBuffer stream({}, BigEndian);
    EXPECT_EQ(pdata.Write(stream), 1);
    EXPECT_EQ(CheckFragments(stream.Sent(), c.Expected, 7), message);
    EXPECT_EQ(pdata.Length, 123u);
    EXPECT_EQ(pdata.Message.OutputCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    PDataTF, PDataSend,
    testing::Values(
        SendCase{
            "data set of 10000 bytes", 10000, 0x00, {{4096, 0x00}, {4096, 0x00}, {1808, 0x02}}},
        SendCase{"command of 70 bytes", 70, 0x01, {{70, 0x03}}},
        SendCase{"command of 8193 bytes", 8193, 0x01, {{4096, 0x01}, {4096, 0x01}, {1, 0x03}}},
        SendCase{"data set of exactly 4096 bytes", 4096, 0x00, {{4096, 0x02}}},
        SendCase{"empty message", 0, 0x00, {}}));

// Fragments of 4096 bytes for a message of n bytes, the last one with the last-fragment bit.
std::vector<Fragment> FragmentsOf(uint32_t n, uint8_t flags) {
    std::vector<Fragment> fragments;
    // For n = 10000 the rounds start at 0, 4096 and 8192, and the last has 1808 bytes left and
    // gets bit 2. The bit needs <= rather than <: with n = 4096 the only fragment is full and is
    // also the last. For n = 0 the list stays empty, as an empty message sends no PDU.
    for (uint32_t at = 0; at < n; at += 4096)
        fragments.push_back(
            {n - at < 4096 ? n - at : 4096, uint8_t(flags | (n - at <= 4096 ? 2 : 0))});
    return fragments;
}

TEST(PDataTF, PDUsLeaveTogetherSixtyFourPerSend) {
    // Sends holds the size of each delivery, headers included. A full PDU takes 12 + 4096 = 4108
    // bytes. A message of 1048576 + 5 bytes makes 256 full PDUs, which fill four deliveries of 64,
    // and the 5 bytes left over travel in a fifth.
    const struct {
        uint32_t Length;
        std::vector<size_t> Sends;
    } cases[] = {
        {5000, {12 + 4096 + 12 + 904}},
        {(1 << 20) + 5, {64 * 4108, 64 * 4108, 64 * 4108, 64 * 4108, 12 + 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Length);
        PDataTF pdata;
        const Bytes message = Counting(c.Length);
        pdata.Message.Write(message.data(), c.Length);
        ScriptedBuffer stream({}, BigEndian);
        EXPECT_EQ(pdata.Write(stream), 1);
        std::vector<size_t> sizes;
        for (const Bytes& send : stream.Sends)
            sizes.push_back(send.size());
        EXPECT_EQ(sizes, c.Sends);
        EXPECT_EQ(CheckFragments(stream.Sent(), FragmentsOf(c.Length, 0), 0), message);
    }
}

TEST(PDataTF, HandedOverBlockLeavesByteIdenticalInTheSameFragments) {
    // The sizes put fragment borders out of step with the three parts. The first fragment joins
    // the 100 bytes of head to 3996 of the block. The total of 300152 makes 73 full fragments and
    // one of 1144 bytes, which joins the block's final 1093 bytes to the 51 of tail.
    const Bytes head = Counting(100), block = Counting(300001), tail = Counting(51);
    void* taken = std::malloc(block.size());
    ASSERT_NE(taken, nullptr);
    std::memcpy(taken, block.data(), block.size());
    PDataTF pdata;
    pdata.Message.Write(head.data(), uint32_t(head.size()));
    // Once this succeeds the block belongs to the message, so the test does not free it. The
    // writes before and after it must keep their order around the block.
    ASSERT_TRUE(pdata.Message.WriteBlock(taken, uint32_t(block.size())));
    pdata.Message.Write(tail.data(), uint32_t(tail.size()));
    pdata.ContextID = 5;
    ScriptedBuffer stream({}, BigEndian);
    EXPECT_EQ(pdata.Write(stream), 1);
    const uint32_t total = uint32_t(head.size() + block.size() + tail.size());
    EXPECT_EQ(CheckFragments(stream.Sent(), FragmentsOf(total, 0), 5), Cat({head, block, tail}));
    EXPECT_EQ(pdata.Message.OutputCount, 0u);
}

// A delivery of fragments that is not made ends the write: nothing more is sent, and the rest
// of the message does not linger to be sent in front of the next one.
TEST(PDataTF, UndeliveredFragmentDropsTheRestOfTheMessage) {
    PDataTF pdata;
    // These 272144 bytes make 67 fragments: 64 in the first delivery and three (4096, 4096 and
    // 1808) in the second, which is the one that fails.
    const Bytes message = Counting(64 * 4096 + 10000); // more than one delivery
    pdata.Message.Write(message.data(), uint32_t(message.size()));
    ScriptedBuffer stream({}, BigEndian);
    stream.Deliverable = 1;
    EXPECT_EQ(pdata.Write(stream), 0);
    EXPECT_EQ(stream.Sends.size(), 1u);
    // Both counts must be zero: a remainder left in either place would go out ahead of the next
    // message.
    EXPECT_EQ(pdata.Message.OutputCount, 0u);
    EXPECT_EQ(pdata.Message.Outgoing.Count, 0u);

    stream.Deliverable = SIZE_MAX;
    const Bytes next = Counting(70);
    pdata.Message.Write(next.data(), uint32_t(next.size()));
    EXPECT_EQ(pdata.Write(stream), 1);
    // Sends still holds the delivery of the failed write, so the next message is at index 1. The
    // assertion must stop the test here, because the line below indexes that entry and skips its
    // 12-byte header.
    ASSERT_EQ(stream.Sends.size(), 2u);
    EXPECT_EQ(Bytes(stream.Sends[1].begin() + 12, stream.Sends[1].end()), next);
}

// A PDataTF whose data sets may not be finished: it counts how often it was asked.
struct Refusing : PDataTF {
    // Counts the questions, so that a test can tell a command that was never asked about from a
    // data set that was asked about once.
    int Asked = 0;
    int32_t MayFinishDataSet() override {
        ++Asked;
        return 0;
    }
};

// A data set that may not be finished ends before its last fragment: only deliveries made
// before it went out, none with the last-fragment bit, and the rest is dropped. A command is
// never asked about.
TEST(PDataTF, DataSetRefusedItsLastFragmentEndsUnfinished) {
    // The question comes before the delivery that holds the last fragment, and a refusal drops
    // that whole delivery. With 5000 bytes even the full first fragment stays unsent. With 272144
    // bytes the first 64 fragments have already left and the other three are dropped.
    const struct {
        const char* Name;
        uint32_t Length;
        uint8_t Flags;
        int32_t Written;
        std::vector<Fragment> Sent;
        int Asked;
    } cases[] = {
        {"data set in one delivery", 5000, 0x00, 0, {}, 1},
        {"data set in two deliveries", 64 * 4096 + 10000, 0x00, 0,
         std::vector<Fragment>(64, {4096, 0x00}), 1},
        {"command", 5000, 0x01, 1, {{4096, 0x01}, {904, 0x03}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Refusing pdata;
        const Bytes message = Counting(c.Length);
        pdata.Message.Write(message.data(), c.Length);
        pdata.ControlFlags = c.Flags;
        ScriptedBuffer stream({}, BigEndian);
        EXPECT_EQ(pdata.Write(stream), c.Written);
        // Only headers and sizes matter here, so the returned message bytes are ignored.
        CheckFragments(stream.Sent(), c.Sent, 0);
        EXPECT_EQ(pdata.Asked, c.Asked);
        EXPECT_EQ(pdata.Message.OutputCount, 0u);
        EXPECT_EQ(pdata.Message.Outgoing.Count, 0u);
    }
}

// Reads PDUs as the association does: a type byte, then the body, until a message is complete.
int ReadMessage(PDataTF& pdata, ScriptedBuffer& stream) {
    // Returns the number of PDUs read, or -1 on a wrong type byte or a failed body. A pdata that
    // is already complete gives 0 and takes nothing from the stream.
    int pdus = 0;
    while (!pdata.Complete) {
        if (stream.NextByte() != 0x04 || !pdata.ReadBody(stream)) return -1;
        ++pdus;
    }
    return pdus;
}

TEST(PDataTF, MessageWrittenInFragmentsIsGatheredWhole) {
    const Bytes message = Counting(10000);
    PDataTF sender;
    sender.Message.Write(message.data(), uint32_t(message.size()));
    sender.ContextID = 3;
    ScriptedBuffer wire({}, BigEndian);
    sender.Write(wire);

    ScriptedBuffer in(wire.Sent(), BigEndian);
    in.Piece = 1000;
    PDataTF receiver;
    // 10000 bytes travel as 4096 + 4096 + 1808, hence three PDUs.
    EXPECT_EQ(ReadMessage(receiver, in), 3);
    EXPECT_EQ(receiver.ContextID, 3);
    EXPECT_EQ(receiver.Length, 0u);
    EXPECT_EQ(Drain(receiver.Message), message);
}

TEST(PDataTF, CommandInThreePDUsCompletesWithTheThird) {
    ScriptedBuffer in(Cat({PDataBytes({PDV(1, 0x01, Text("first "))}),
                           PDataBytes({PDV(1, 0x01, Text("second "))}),
                           PDataBytes({PDV(1, 0x03, Text("third"))})}),
                      BigEndian);
    PDataTF pdata;
    // The first PDU is read by hand to look at the state between PDUs: its body is used up (Length
    // 0) while the message is still open. ReadMessage then counts only the remaining two.
    EXPECT_EQ(in.NextByte(), 0x04);
    EXPECT_EQ(pdata.ReadBody(in), 1);
    EXPECT_EQ(pdata.Complete, 0);
    EXPECT_EQ(pdata.Length, 0u);
    EXPECT_EQ(ReadMessage(pdata, in), 2);
    EXPECT_EQ(Drain(pdata.Message), Text("first second third"));
}

TEST(PDataTF, CommandAndDataSetInOnePDUAreReadByTwoCalls) {
    const Bytes dataSet = Counting(300);
    ScriptedBuffer in(PDataBytes({PDV(5, 0x03, Text("command")), PDV(5, 0x02, dataSet)}),
                      BigEndian);
    PDataTF pdata;
    EXPECT_EQ(in.NextByte(), 0x04);
    ASSERT_EQ(pdata.ReadBody(in), 1);
    EXPECT_EQ(pdata.Complete, 1);
    EXPECT_EQ(pdata.ContextID, 5);
    // The PDU's length is 319: 13 bytes for the command's PDV (4 + 2 + 7) and 306 for the data
    // set's. Reading stops at the end of the command, which leaves the 306.
    EXPECT_EQ(pdata.Length, 4u + 2u + 300u);
    // The command is drained before the second call because both messages are gathered in the same
    // Message.
    EXPECT_EQ(Drain(pdata.Message), Text("command"));

    // No type byte is taken first: a Length above zero means that the stream still stands inside
    // the same PDU, at its next PDV.
    ASSERT_EQ(pdata.ReadBody(in), 1);
    EXPECT_EQ(pdata.Complete, 1);
    EXPECT_EQ(pdata.Length, 0u);
    EXPECT_EQ(Drain(pdata.Message), dataSet);
    EXPECT_EQ(in.NextByte(), -1);
}

TEST(PDataTF, LargePDVIsGatheredThroughRequestsOfAtMost10240Bytes) {
    // Twice the request limit is 20480, so 20000 bytes need at least two requests.
    const Bytes data = Counting(20000);
    ScriptedBuffer in(PDataBytes({PDV(1, 0x02, data)}), BigEndian);
    PDataTF pdata;
    in.NextByte();
    ASSERT_EQ(pdata.ReadBody(in), 1);
    for (int32_t request : in.Requests)
        EXPECT_LE(request, 10240);
    EXPECT_EQ(pdata.Message.BlockSize, 32600u);
    EXPECT_EQ(Drain(pdata.Message), data);
}

TEST(PDataTF, EmptyPDVIsAccepted) {
    // The smallest valid PDV: its length of 2 covers just the context ID and the control byte. It
    // still carries the last-fragment bit, so it completes a message without data.
    ScriptedBuffer in(PDataBytes({PDV(1, 0x03, {})}), BigEndian);
    PDataTF pdata;
    in.NextByte();
    EXPECT_EQ(pdata.ReadBody(in), 1);
    EXPECT_EQ(pdata.Complete, 1);
    EXPECT_EQ(pdata.Message.InputCount, 0u);
}

struct BadPDU : NamedRow {
    // ReadBody starts behind the type byte, so these tests call it directly, without NextByte.
    Bytes AfterType; // the PDU behind its type byte
};

class MalformedPData : public testing::TestWithParam<BadPDU> {};

TEST_P(MalformedPData, FailsWithoutCompletingTheMessage) {
    ScriptedBuffer in(GetParam().AfterType, BigEndian);
    PDataTF pdata;
    EXPECT_EQ(pdata.ReadBody(in), 0);
    EXPECT_EQ(pdata.Complete, 0);
    // A failed body must leave no count behind, since a later call would take it for a PDV still
    // to be read.
    EXPECT_EQ(pdata.Length, 0u);
}

// A PDV length must be at least 2 and, with its own four bytes, fit in the PDU: 10 allows at most
// 6. In the last two rows the lengths agree (106 = 4 + 102) and it is the stream that ends early,
// in the final row after 50 of 100 data bytes.
INSTANTIATE_TEST_SUITE_P(
    PDataTF, MalformedPData,
    testing::Values(
        // reserved, PDU length 10; PDV length 20
        BadPDU{"PDV longer than its PDU", Cat({{0}, Be32(10), Be32(20), {1, 3}, Bytes(4, 0)})},
        // PDU length 10 leaves 6 bytes behind the PDV length; a PDV length of 8 passes them
        BadPDU{"PDV running past its PDU", Cat({{0}, Be32(10), Be32(8), {1, 3}, Bytes(8, 0)})},
        BadPDU{"PDV length 0", Cat({{0}, Be32(6), Be32(0), {1, 3}})},
        BadPDU{"PDV length 1", Cat({{0}, Be32(6), Be32(1), {1, 3}})},
        BadPDU{"PDU too short for a PDV header", Cat({{0}, Be32(3), {0, 0, 2}})},
        BadPDU{"data ending inside the PDU header", {0x00, 0x00, 0x00}},
        BadPDU{"data ending inside the PDV header", Cat({{0}, Be32(106), Be32(102)})},
        BadPDU{"data ending inside the PDV data",
               Cat({{0}, Be32(106), Be32(102), {1, 3}, Bytes(50, 0)})}));

} // namespace
