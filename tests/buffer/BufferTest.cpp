// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "BufferTestSupport.h"
#include "support/NamedRow.h"

namespace {

// --- Writing and flushing ---

struct WriteCase : NamedRow {
    // Size asked for each chunk that Write appends. The default setups elsewhere use 32600; the
    // small values here force several chunks with little data.
    uint32_t BlockSize;
    std::vector<uint32_t> Writes;
    // In an outgoing chunk, Index is the number of bytes written so far, so {32600, 7400} has room
    // for 25200 more.
    std::vector<ChunkShape> Chunks; // Outgoing afterwards
    std::vector<size_t> SentBlocks; // sizes handed to SendBlock by Flush
};

class WriteChunks : public ::testing::TestWithParam<WriteCase> {};

// The expected chunks depend on the total written and the block size, not on how the bytes were
// split over calls: 30000 + 1 + 9999 gives the same two chunks as a single write of 40000.
TEST_P(WriteChunks, QueueAndFlush) {
    const WriteCase& c = GetParam();
    ScriptedBuffer buffer;
    buffer.BlockSize = c.BlockSize;
    uint32_t total = 0;
    for (uint32_t n : c.Writes) {
        // Each write continues the stream where the previous one ended, so the sent bytes can be
        // compared with one unbroken stream whatever the split.
        Bytes bytes = Stream(total, n);
        ASSERT_TRUE(buffer.Write(bytes.data(), n));
        total += n;
    }
    // The shapes must be taken before Flush, which empties the queue.
    EXPECT_EQ(Shapes(buffer.Outgoing), c.Chunks);
    EXPECT_EQ(buffer.OutputCount, total);

    ASSERT_TRUE(buffer.Flush());
    std::vector<size_t> sent;
    for (const Bytes& block : buffer.Sends)
        sent.push_back(block.size());
    EXPECT_EQ(sent, c.SentBlocks);
    EXPECT_EQ(buffer.Sent(), Stream(0, total));
    EXPECT_EQ(buffer.OutputCount, 0u);
    EXPECT_EQ(buffer.Outgoing.Count, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Buffer, WriteChunks,
    ::testing::Values(
        WriteCase{"Write40000", 32600, {40000}, {{32600, 32600}, {32600, 7400}}, {32600, 7400}},
        WriteCase{"SplitWritesChunkAlike",
                  32600,
                  {30000, 1, 9999},
                  {{32600, 32600}, {32600, 7400}},
                  {32600, 7400}},
        // The empty chunk left by an exact fill is never handed on.
        WriteCase{
            "ExactFillAppendsEmptyChunk", 32600, {32600}, {{32600, 32600}, {32600, 0}}, {32600}},
        WriteCase{"ExactFillInPieces", 1000, {600, 400}, {{1000, 1000}, {1000, 0}}, {1000}},
        WriteCase{"FollowingChunksHaveBlockSize",
                  100,
                  {250},
                  {{100, 100}, {100, 100}, {100, 50}},
                  {100, 100, 50}},
        // A chunk without any room is followed by one of the fixed 32600 bytes.
        WriteCase{"NoRoomGivesFixedChunk", 0, {5}, {{0, 0}, {32600, 5}}, {5}}),
    [](const auto& info) { return info.param.Name; });

struct FlushBytesCase : NamedRow {
    uint32_t BlockSize;
    uint32_t Written;
    // Arguments of successive FlushBytes calls. Each call is expected to succeed, even one that
    // asks for more than is queued.
    std::vector<uint32_t> Flushes;
    std::vector<size_t> SentBlocks;
    std::vector<ChunkShape> Chunks; // Outgoing afterwards
};

class FlushBytesChunks : public ::testing::TestWithParam<FlushBytesCase> {};

// In AcrossChunks, 20 bytes lie in chunks of 8, 8 and 4. FlushBytes(12) sends the first chunk
// whole and 4 bytes of the second, as two blocks. The second chunk's other 4 bytes move to its
// front, which leaves {8, 4}, {8, 4} and an OutputCount of 8.
TEST_P(FlushBytesChunks, HandsOnExactlyN) {
    const FlushBytesCase& c = GetParam();
    ScriptedBuffer buffer;
    buffer.BlockSize = c.BlockSize;
    Bytes bytes = Stream(0, c.Written);
    ASSERT_TRUE(buffer.Write(bytes.data(), c.Written));
    uint32_t flushed = 0;
    for (uint32_t n : c.Flushes) {
        EXPECT_TRUE(buffer.FlushBytes(n));
        flushed += n;
    }
    // The requests may add up to more than was written: three times 4096 is 12288 against 10000
    // bytes, and the last call sends only 1808. Without this cap the unsigned subtraction below
    // would wrap around.
    if (flushed > c.Written) flushed = c.Written;

    std::vector<size_t> sent;
    for (const Bytes& block : buffer.Sends)
        sent.push_back(block.size());
    EXPECT_EQ(sent, c.SentBlocks);
    EXPECT_EQ(buffer.Sent(), Stream(0, flushed));
    EXPECT_EQ(buffer.OutputCount, c.Written - flushed);
    EXPECT_EQ(Shapes(buffer.Outgoing), c.Chunks);

    // What is left follows on.
    buffer.Flush();
    // Sends keeps the blocks of the earlier partial flushes too, so this compares the whole stream
    // and would show a byte lost, repeated or moved at the seam.
    EXPECT_EQ(buffer.Sent(), Stream(0, c.Written));
}

INSTANTIATE_TEST_SUITE_P(
    Buffer, FlushBytesChunks,
    ::testing::Values(
        // The rest of a partly sent chunk moves to its front.
        FlushBytesCase{"InsideChunk", 32600, 10, {4}, {4}, {{32600, 6}}},
        FlushBytesCase{"InsideChunkTwice", 32600, 10, {4, 3}, {4, 3}, {{32600, 3}}},
        FlushBytesCase{"MoreThanQueuedFlushesAll", 32600, 10, {11}, {10}, {}},
        FlushBytesCase{"Zero", 32600, 10, {0}, {}, {{32600, 10}}},
        FlushBytesCase{"AcrossChunks", 8, 20, {12}, {8, 4}, {{8, 4}, {8, 4}}},
        FlushBytesCase{"ChunkBoundary", 8, 20, {8}, {8}, {{8, 8}, {8, 4}}},
        // Flushing exactly a full chunk keeps the empty one behind it.
        FlushBytesCase{"AllOfAFullChunk", 8, 8, {8}, {8}, {{8, 0}}},
        FlushBytesCase{
            "FragmentsOf4096", 32600, 10000, {4096, 4096, 4096}, {4096, 4096, 1808}, {}}),
    [](const auto& info) { return info.param.Name; });

// A chunk that was partly handed on takes further writes as if its rest stood at its front:
// the same room, the bytes in order.
TEST(BufferFlushBytes, WritesAfterAPartialFlushFollowOn) {
    // The 5 bytes flushed leave 3 in a chunk of 10, so 7 of the next 9 bytes fit there and 2 start
    // a new chunk. The queue then holds 8 - 5 + 9 = 12 bytes. Had the sent bytes kept their place,
    // only 2 would have fitted in the first chunk.
    ScriptedBuffer buffer;
    buffer.BlockSize = 10;
    Bytes first = Stream(0, 8);
    ASSERT_TRUE(buffer.Write(first.data(), 8));
    ASSERT_TRUE(buffer.FlushBytes(5));
    Bytes second = Stream(8, 9);
    ASSERT_TRUE(buffer.Write(second.data(), 9));
    EXPECT_EQ(Shapes(buffer.Outgoing), (std::vector<ChunkShape>{{10, 10}, {10, 2}}));
    EXPECT_EQ(buffer.OutputCount, 12u);
    buffer.Flush();
    EXPECT_EQ(buffer.Sent(), Stream(0, 17));
}

TEST(BufferFlushBytes, FailsWhenTheQueueRunsOutFirst) {
    ScriptedBuffer buffer;
    Bytes bytes = Stream(0, 10);
    buffer.Write(bytes.data(), 10);
    // A request above OutputCount flushes everything and succeeds. Raising the count to 30 puts
    // the request of 20 below it, so the flush has to find 20 bytes and meets the end of the queue
    // after 10.
    buffer.OutputCount = 30; // more than is queued
    EXPECT_FALSE(buffer.FlushBytes(20));
    EXPECT_EQ(buffer.Sent(), bytes);
    // The count is brought back to 0 to match the empty queue, not left at 30 - 20 or 30 - 10.
    EXPECT_EQ(buffer.OutputCount, 0u);
}

// A sink that stops taking blocks fails the flush; nothing is handed on after the block that
// failed, and the bytes the flush covered are gone from the queue all the same.
struct LostSinkCase : NamedRow {
    // Number of blocks the sink accepts before it refuses. Refused blocks do not appear in Sends.
    size_t Deliverable;
    uint32_t FlushBytes; // 0: Flush
    std::vector<size_t> SentBlocks;
    uint32_t OutputCount;
    std::vector<ChunkShape> Chunks;
};

class FlushToALostSink : public ::testing::TestWithParam<LostSinkCase> {};

// The 20 bytes lie in chunks of 8, 8 and 4. In FlushBytesInsideAChunk the sink takes the first 8
// bytes and refuses the next 4, yet all 12 leave the queue, so OutputCount is 8 and not 12. A
// caller therefore cannot repeat a failed flush to send the same bytes again.
TEST_P(FlushToALostSink, FailsAndSendsNothingMore) {
    const LostSinkCase& c = GetParam();
    ScriptedBuffer buffer;
    buffer.BlockSize = 8;
    Bytes bytes = Stream(0, 20);
    ASSERT_TRUE(buffer.Write(bytes.data(), 20));
    buffer.Deliverable = c.Deliverable;
    EXPECT_FALSE(c.FlushBytes ? buffer.FlushBytes(c.FlushBytes) : buffer.Flush());
    std::vector<size_t> sent;
    for (const Bytes& block : buffer.Sends)
        sent.push_back(block.size());
    EXPECT_EQ(sent, c.SentBlocks);
    EXPECT_EQ(buffer.OutputCount, c.OutputCount);
    EXPECT_EQ(Shapes(buffer.Outgoing), c.Chunks);
}

INSTANTIATE_TEST_SUITE_P(
    Buffer, FlushToALostSink,
    ::testing::Values(LostSinkCase{"FlushAfterOneBlock", 1, 0, {8}, 0, {}},
                      LostSinkCase{"FlushAtOnce", 0, 0, {}, 0, {}},
                      LostSinkCase{"FlushBytesInsideAChunk", 1, 12, {8}, 8, {{8, 4}, {8, 4}}},
                      LostSinkCase{"FlushBytesAtOnce", 0, 12, {}, 8, {{8, 4}, {8, 4}}}),
    [](const auto& info) { return info.param.Name; });

// --- Filling ---

struct FillSizeCase {
    uint32_t BlockSize;
    // Signed, to compare directly with the recorded requests.
    int32_t Requested;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter. These
// cases have no Name, so this is what tells them apart in the output.
void PrintTo(const FillSizeCase& c, std::ostream* out) {
    *out << "BlockSize " << c.BlockSize;
}

class FillRequest : public ::testing::TestWithParam<FillSizeCase> {};

TEST_P(FillRequest, AsksBlockSizeCappedAt10240) {
    ScriptedBuffer buffer;
    buffer.BlockSize = GetParam().BlockSize;
    // More than the largest request, so the size of the new chunk is set by the request and not by
    // a shortage of data.
    buffer.Script = StreamBlocks({20000});
    ASSERT_TRUE(buffer.Fill());
    EXPECT_EQ(buffer.Requests, std::vector<int32_t>{GetParam().Requested});
    EXPECT_EQ(IncomingSizes(buffer), std::vector<uint32_t>{uint32_t(GetParam().Requested)});
    EXPECT_EQ(buffer.InputCount, uint32_t(GetParam().Requested));
}

// The values sit on both sides of the cap: 10239 passes unchanged, 10240 meets it exactly and
// 32600 is cut down to it.
INSTANTIATE_TEST_SUITE_P(Buffer, FillRequest,
                         ::testing::Values(FillSizeCase{1000, 1000}, FillSizeCase{10239, 10239},
                                           FillSizeCase{10240, 10240}, FillSizeCase{32600, 10240}));

// An answer of 0 bytes means nothing has arrived yet, so Fill asks again and appends no chunk for
// it. The first call makes three requests to get the 300 bytes and the second makes one for the 5.
// The chunks are sized by what came, not by the 10240 asked for.
TEST(BufferFill, ChunkHasExactlyTheBytesDelivered) {
    ScriptedBuffer buffer;
    buffer.Script = StreamBlocks({0, 0, 300, 5});
    ASSERT_TRUE(buffer.Fill());
    ASSERT_TRUE(buffer.Fill());
    EXPECT_EQ(buffer.Requests, (std::vector<int32_t>{10240, 10240, 10240, 10240}));
    EXPECT_EQ(IncomingSizes(buffer), (std::vector<uint32_t>{300, 5}));
    EXPECT_EQ(buffer.InputCount, 305u);
}

TEST(BufferFill, EndOfDataChangesNothing) {
    ScriptedBuffer buffer;
    buffer.Script = StreamBlocks({7});
    ASSERT_TRUE(buffer.Fill());
    // The source has ended, which Fill reports as failure, while the 7 bytes already queued stay
    // readable.
    EXPECT_FALSE(buffer.Fill());
    EXPECT_EQ(IncomingSizes(buffer), std::vector<uint32_t>{7});
    EXPECT_EQ(buffer.InputCount, 7u);
}

// --- Reading ---

TEST(BufferRead, ZeroBytesFailsAndTouchesNothing) {
    ScriptedBuffer buffer;
    buffer.Script = StreamBlocks({10});
    unsigned char target = 0xAA;
    EXPECT_FALSE(buffer.Read(&target, 0));
    EXPECT_EQ(target, 0xAA);
    // The refusal comes before any request, although the source has 10 bytes to give.
    EXPECT_TRUE(buffer.Requests.empty());
    EXPECT_EQ(buffer.InputCount, 0u);
}

TEST(BufferRead, SpansChunksInOrderAndDestroysEmptiedOnes) {
    ScriptedBuffer buffer;
    buffer.Script = StreamBlocks({4, 4, 4});
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(buffer.Fill());
    Bytes first(10);
    ASSERT_TRUE(buffer.Read(first.data(), 10));
    EXPECT_EQ(first, Stream(0, 10));
    // In an incoming chunk, Index is the read position. The read took 4 + 4 + 2 bytes: the first
    // two chunks are gone, and the third stays with 2 of its 4 bytes read.
    EXPECT_EQ(Shapes(buffer.Incoming), (std::vector<ChunkShape>{{4, 2}}));
    EXPECT_EQ(buffer.InputCount, 2u);

    Bytes rest(2);
    ASSERT_TRUE(buffer.Read(rest.data(), 2));
    EXPECT_EQ(rest, Stream(10, 2));
    EXPECT_EQ(buffer.Incoming.Count, 0u);
}

// Reads that need the source. Queued: bytes filled beforehand; the source then
// delivers the rest of the stream in the given blocks.
struct ReadCase : NamedRow {
    uint32_t BlockSize;
    std::vector<uint32_t> Source;
    // A count of Fill calls, not of bytes; each one queues at most one request's worth.
    uint32_t Prefilled; // fills before the read
    uint32_t Wanted;
    bool Succeeds;
    std::vector<int32_t> Requests; // all requests, those of the fills included
    // After a failed read this is everything received, since such a read consumes nothing.
    uint32_t LeftQueued;
};

class ReadFromSource : public ::testing::TestWithParam<ReadCase> {};

// Requests follow the block size, not the number of bytes missing: SingleByte still asks for 10240
// and keeps 49 of the 50 delivered. In NothingYetAnswers the five requests bring 0, 1000, 500, 0
// and 600 bytes; 2000 of these 2100 are read and 100 stay queued.
TEST_P(ReadFromSource, DeliversStreamAndKeepsTheRest) {
    const ReadCase& c = GetParam();
    ScriptedBuffer buffer;
    buffer.BlockSize = c.BlockSize;
    buffer.Script = StreamBlocks(c.Source);
    for (uint32_t i = 0; i < c.Prefilled; ++i)
        ASSERT_TRUE(buffer.Fill());

    Bytes target(c.Wanted, 0xEE);
    ASSERT_EQ(buffer.Read(target.data(), c.Wanted), c.Succeeds);
    EXPECT_EQ(buffer.Requests, c.Requests);
    EXPECT_EQ(buffer.InputCount, c.LeftQueued);

    // A failed read leaves the position at the start of the stream, so the queued bytes must begin
    // at 0 again and not after the bytes wanted.
    uint32_t consumed = c.Succeeds ? c.Wanted : 0;
    if (c.Succeeds) {
        EXPECT_EQ(target, Stream(0, c.Wanted));
    }
    // Whatever stayed queued is the stream that follows.
    Bytes rest(c.LeftQueued);
    // A read of zero bytes fails, so it must not be tried when nothing is left.
    if (c.LeftQueued) {
        ASSERT_TRUE(buffer.Read(rest.data(), c.LeftQueued));
        EXPECT_EQ(rest, Stream(consumed, c.LeftQueued));
    }
    EXPECT_EQ(buffer.InputCount, 0u);
}

// A read learns of the end only by asking once more. EndsFirst receives 10240 and 4760 bytes, and
// the third request finds the end. EndsInLastPiece receives 100, 100 and 50 before its fourth.
INSTANTIATE_TEST_SUITE_P(
    Buffer, ReadFromSource,
    ::testing::Values(
        ReadCase{"WholeBlocks", 32600, {25000}, 0, 25000, true, {10240, 10240, 10240}, 0},
        ReadCase{"SurplusStaysQueued", 32600, {25000}, 0, 22000, true, {10240, 10240, 10240}, 3000},
        ReadCase{"AfterQueuedBytes", 32600, {25000}, 1, 25000, true, {10240, 10240, 10240}, 0},
        ReadCase{"SmallBlocks",
                 32600,
                 {3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000},
                 0,
                 25000,
                 true,
                 {10240, 10240, 10240, 10240, 10240, 10240, 10240, 10240, 10240},
                 2000},
        ReadCase{"NothingYetAnswers",
                 1000,
                 {0, 1500, 0, 600},
                 0,
                 2000,
                 true,
                 {1000, 1000, 1000, 1000, 1000},
                 100},
        ReadCase{"SingleByte", 32600, {50}, 0, 1, true, {10240}, 49},
        // The source ends first: every byte received stays queued, in order.
        ReadCase{"EndsFirst", 32600, {15000}, 0, 25000, false, {10240, 10240, 10240}, 15000},
        ReadCase{"EndsFirstAfterQueued",
                 32600,
                 {6, 20000},
                 1,
                 30000,
                 false,
                 {10240, 10240, 10240, 10240},
                 20006},
        ReadCase{"EndsInLastPiece", 100, {250}, 0, 300, false, {100, 100, 100, 100}, 250},
        ReadCase{"EndsWithinLastPiece", 100, {30}, 0, 50, false, {100, 100}, 30}),
    [](const auto& info) { return info.param.Name; });

// --- Skipping ---

TEST(BufferSkip, DropsBytesAcrossChunksAndFills) {
    ScriptedBuffer buffer;
    buffer.Script = StreamBlocks({25000});
    ASSERT_TRUE(buffer.Fill());
    // The fill queued 10240 bytes and one more request brings 20480, enough for the skip. The 480
    // left over include the two bytes read next, at positions 20000 and 20001.
    ASSERT_TRUE(buffer.Skip(20000));
    EXPECT_EQ(buffer.Requests, (std::vector<int32_t>{10240, 10240}));
    uint16_t next = 0;
    buffer.Read16(next);
    // The low byte comes first because the buffer reads little-endian unless told otherwise.
    EXPECT_EQ(next, StreamByte(20000) | StreamByte(20001) << 8);
}

TEST(BufferSkip, ZeroFails) {
    ScriptedBuffer buffer;
    buffer.Script = StreamBlocks({10});
    EXPECT_FALSE(buffer.Skip(0));
    EXPECT_TRUE(buffer.Requests.empty());
}

// --- What a parse asks of its input ---

// A received message holds what it has queued and no more: a peek copies across chunks without
// reading or asking the source, and only a front chunk holding exactly the bytes asked for, from
// its start, is taken as a block (read past, the caller's to free).
TEST(BufferParseInput, QueuedBytesOnly) {
    // Only the blocks of 4 and 6 are filled. The 8 bytes still with the source must show up
    // neither in Available nor in the peek.
    ScriptedBuffer buffer;
    buffer.Script = StreamBlocks({4, 6, 8});
    ASSERT_TRUE(buffer.Fill());
    ASSERT_TRUE(buffer.Fill());
    EXPECT_EQ(buffer.Available(), 10u);
    Bytes head(12, 0xEE);
    ASSERT_EQ(buffer.Peek(head.data(), 12), 10u);
    EXPECT_EQ(Bytes(head.begin(), head.begin() + 10), Stream(0, 10));
    EXPECT_EQ(buffer.Requests, (std::vector<int32_t>{10240, 10240}));

    // The front chunk holds 4 bytes: 3 would split it, and 6 matches only the chunk behind it.
    EXPECT_EQ(buffer.TakeBlock(3), nullptr);
    EXPECT_EQ(buffer.TakeBlock(6), nullptr);
    // Ownership passes to the caller here, and the block is released with std::free. The buffer
    // counts its 4 bytes as read.
    auto* block = static_cast<unsigned char*>(buffer.TakeBlock(4));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Bytes(block, block + 4), Stream(0, 4));
    std::free(block);
    EXPECT_EQ(buffer.Available(), 6u);

    uint16_t next = 0;
    buffer.Read16(next);
    // Four bytes are left in the chunk of 6, so the number matches, but they start at offset 2 and
    // cannot be handed over as a block. ReadInto below still gets them by copying.
    EXPECT_EQ(buffer.TakeBlock(4), nullptr); // the front chunk no longer from its start
    EXPECT_EQ(next, StreamByte(4) | StreamByte(5) << 8);
    Bytes rest(4);
    ASSERT_TRUE(buffer.ReadInto(rest.data(), 4));
    EXPECT_EQ(rest, Stream(6, 4));
    EXPECT_EQ(buffer.Available(), 0u);
}

// --- Integers ---

struct IntegerCase : NamedRow {
    // A plain integer, so that a case can also pass a value that is neither of the two named
    // orders.
    int32_t Order;
    // Wide enough for both widths; the 16-bit tests narrow it before writing.
    uint32_t Value;
    Bytes Encoded;
};

class Integer16 : public ::testing::TestWithParam<IntegerCase> {};
class Integer32 : public ::testing::TestWithParam<IntegerCase> {};

// The bytes arrive whole in one chunk, or one per chunk.
std::vector<std::deque<Bytes>> Deliveries(const Bytes& bytes) {
    // One byte per chunk makes every integer straddle chunk boundaries, which the whole delivery
    // does not exercise.
    std::deque<Bytes> split;
    for (unsigned char byte : bytes)
        split.push_back(Bytes{byte});
    return {std::deque<Bytes>{bytes}, split};
}

// Reads the case's bytes in each delivery and writes its value back, through one width's
// integer functions.
template <typename T>
void ReadsAndWrites(const IntegerCase& c, Buffer& (Buffer::*read)(T&),
                    Buffer& (Buffer::*write)(T)) {
    for (const std::deque<Bytes>& script : Deliveries(c.Encoded)) {
        ScriptedBuffer buffer;
        buffer.InputByteOrder = c.Order;
        buffer.Script = script;
        // No case expects 0, so a read that failed or left the value alone cannot pass.
        T value = 0;
        (buffer.*read)(value);
        EXPECT_EQ(value, c.Value);
        EXPECT_EQ(buffer.InputCount, 0u);
    }
    ScriptedBuffer buffer;
    // Reading and writing have separate byte orders. Only the output one matters for this second
    // buffer.
    buffer.OutputByteOrder = c.Order;
    (buffer.*write)(static_cast<T>(c.Value));
    buffer.Flush();
    EXPECT_EQ(buffer.Sent(), c.Encoded);
}

TEST_P(Integer16, ReadsAndWritesInByteOrder) {
    ReadsAndWrites<uint16_t>(GetParam(), &Buffer::Read16, &Buffer::Write16);
}

TEST_P(Integer32, ReadsAndWritesInByteOrder) {
    ReadsAndWrites<uint32_t>(GetParam(), &Buffer::Read32, &Buffer::Write32);
}

// The same bytes 01 02 give 0x0201 = 513 in little-endian order and 0x0102 = 258 in big-endian.
// The cases with high bytes would show a sign extension while the bytes are combined.
INSTANTIATE_TEST_SUITE_P(Buffer, Integer16,
                         ::testing::Values(IntegerCase{"Little", LittleEndian, 513, {0x01, 0x02}},
                                           IntegerCase{"Big", BigEndian, 258, {0x01, 0x02}},
                                           IntegerCase{
                                               "HighLittle", LittleEndian, 0xFEFF, {0xFF, 0xFE}},
                                           // Any order but LittleEndian is big-endian.
                                           IntegerCase{"OtherIsBig", 7, 0xFFFE, {0xFF, 0xFE}}),
                         [](const auto& info) { return info.param.Name; });

INSTANTIATE_TEST_SUITE_P(
    Buffer, Integer32,
    ::testing::Values(IntegerCase{"Little", LittleEndian, 0x01020304, {0x04, 0x03, 0x02, 0x01}},
                      IntegerCase{"Big", BigEndian, 0x01020304, {0x01, 0x02, 0x03, 0x04}},
                      IntegerCase{"HighLittle", LittleEndian, 0xFCFDFEFF, {0xFF, 0xFE, 0xFD, 0xFC}},
                      IntegerCase{"HighBig", BigEndian, 0xFFFEFDFC, {0xFF, 0xFE, 0xFD, 0xFC}}),
    [](const auto& info) { return info.param.Name; });

// The order is applied when a value is read, not when its bytes are queued. All eight bytes arrive
// in one chunk, yet 01 02 reads as 513 before the switch and 258 after it.
TEST(BufferIntegers, OrderSwitchAffectsOnlyLaterValues) {
    ScriptedBuffer buffer;
    buffer.Script = {Bytes{0x01, 0x02, 0x01, 0x02, 0x00, 0x00, 0x00, 0x10}};
    uint16_t first = 0, second = 0;
    uint32_t third = 0;
    buffer.Read16(first);
    buffer.InputByteOrder = BigEndian;
    buffer.Read16(second).Read32(third);
    EXPECT_EQ(first, 513);
    EXPECT_EQ(second, 258);
    EXPECT_EQ(third, 0x10u);
}

TEST(BufferIntegers, WritesChain) {
    ScriptedBuffer buffer;
    buffer.OutputByteOrder = BigEndian;
    // The calls return the buffer and run left to right, so the six bytes follow each other
    // without padding.
    buffer.Write16(0x0102).Write32(0x03040506);
    buffer.Flush();
    EXPECT_EQ(buffer.Sent(), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(BufferIntegers, ShortStreamGivesZero) {
    ScriptedBuffer buffer;
    buffer.Script = {Bytes{0x11, 0x22, 0x33, 0x44, 0x55}};
    // Starting from all ones shows that the failed reads really store 0 instead of leaving the
    // variable as it was. A chained read returns the buffer and not a result, so the caller sees
    // only this 0.
    uint32_t full = 0, cut = 0xFFFFFFFF;
    uint16_t none = 0xFFFF;
    // The first read takes four of the five bytes. The single byte after them is too little for
    // either of the other two.
    buffer.Read32(full).Read32(cut).Read16(none);
    EXPECT_EQ(full, 0x44332211u);
    EXPECT_EQ(cut, 0u);
    EXPECT_EQ(none, 0u);
}

// --- Destruction ---

TEST(BufferLifetime, DestroyingSendsNothing) {
    struct Counting : ScriptedBuffer {
        // Points outside the buffer, so the count can still be read once the buffer is gone.
        int* Calls;
        explicit Counting(int* calls) : Calls(calls) {}
        int32_t SendBlock(const void*, uint32_t) override { return ++*Calls; }
    };
    int calls = 0;
    {
        Counting buffer(&calls);
        // These bytes need two chunks, the first of them full. A count of 0 therefore also shows
        // that Write only queues and does not send a chunk when it fills up.
        Bytes bytes = Stream(0, 40000);
        buffer.Write(bytes.data(), 40000);
        // Puts a chunk in the incoming queue as well, so the buffer is destroyed with unread and
        // unsent data.
        buffer.Script = StreamBlocks({100});
        buffer.Fill();
    }
    EXPECT_EQ(calls, 0);
}

} // namespace
