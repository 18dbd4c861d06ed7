// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "BufferTestSupport.h"
#include "dicom/buffer/LinkedBuffer.h"

namespace {

// A message buffer linked to a recording stand-in for the association's stream.
struct Linked : ::testing::Test {
    // Declared before Message, so it is destroyed after it and Link stays valid for as long as
    // Message lives.
    ScriptedBuffer Service;
    LinkedBuffer Message;

    void SetUp() override { Message.Link = &Service; }
};

TEST_F(Linked, FillMovesExactlyBlockSizeBytes) {
    Service.Script = StreamBlocks({1000});
    Message.BlockSize = 100;
    // The link takes in its whole block of 1000, but each Fill moves only 100 of it: 1000 - 2 *
    // 100 = 800 stay queued there.
    ASSERT_TRUE(Message.Fill());
    ASSERT_TRUE(Message.Fill());
    EXPECT_EQ(IncomingSizes(Message), (std::vector<uint32_t>{100, 100}));
    EXPECT_EQ(Service.InputCount, 800u);

    // The P-DATA-TF reader's way of taking the last bytes of a fragment.
    Message.BlockSize = 30;
    // A BlockSize changed between fills counts from the next one: 100 + 100 + 30 = 230 bytes
    // moved, 770 left in the link.
    ASSERT_TRUE(Message.Fill());
    Bytes moved(230);
    ASSERT_TRUE(Message.Read(moved.data(), 230));
    EXPECT_EQ(moved, Stream(0, 230));
    EXPECT_EQ(Service.InputCount, 770u);
}

TEST_F(Linked, ShortLinkFailsAndKeepsItsBytes) {
    Service.Script = StreamBlocks({50});
    Message.BlockSize = 100;
    // With 50 of 100 bytes to be had, nothing moves at all. A partial chunk here would split the
    // bytes between the two queues.
    EXPECT_FALSE(Message.Fill());
    EXPECT_EQ(Message.InputCount, 0u);
    EXPECT_EQ(Service.InputCount, 50u);
}

TEST_F(Linked, SentBlocksFollowWhatTheLinkHadQueued) {
    Bytes header{0x04, 0x00, 0x00, 0x00, 0x00, 0x0A};
    // Left unflushed in the link's own queue. Flushing Message has to push these six bytes out
    // ahead of its four, or the header would arrive behind its data.
    Service.Write(header.data(), header.size());
    Bytes data = Stream(0, 10);
    Message.Write(data.data(), 10);
    ASSERT_TRUE(Message.FlushBytes(4));

    Bytes expected = header;
    expected.insert(expected.end(), data.begin(), data.begin() + 4);
    EXPECT_EQ(Service.Sent(), expected);
    EXPECT_EQ(Service.OutputCount, 0u);

    ASSERT_TRUE(Message.Flush());
    expected.insert(expected.end(), data.begin() + 4, data.end());
    EXPECT_EQ(Service.Sent(), expected);
}

TEST_F(Linked, LinkThatCannotDeliverFailsTheSend) {
    Service.Deliverable = 0;
    Bytes data = Stream(0, 10);
    Message.Write(data.data(), 10);
    // The failure of the link must come back through FlushBytes and through a direct SendBlock,
    // and the refused bytes must not stay queued in the link.
    EXPECT_FALSE(Message.FlushBytes(4));
    EXPECT_EQ(Message.SendBlock(data.data(), 10), 0);
    EXPECT_EQ(Service.OutputCount, 0u);
}

TEST(LinkedBuffer, WithoutALinkThereIsNothing) {
    LinkedBuffer message;
    EXPECT_EQ(message.Link, nullptr);
    EXPECT_FALSE(message.Fill());
    EXPECT_EQ(message.SendBlock("x", 1), 0);
}

} // namespace
