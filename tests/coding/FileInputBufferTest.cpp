// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "dicom/coding/FileInputBuffer.h"
#include "dicom/object/MappedBlock.h"
#include "support/Bytes.h"
#include "support/NamedRow.h"

namespace {

constexpr uint32_t Large = FileInputBuffer::DirectReadSize;

// Byte i of the test files; the period of 251 keeps it from lining up with block sizes.
Bytes Pattern(uint32_t from, uint32_t count) {
    Bytes bytes(count);
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = uint8_t((from + i) % 251);
    return bytes;
}

// An anonymous temporary file of size pattern bytes, rewound.
class PatternFile {
public:
    std::FILE* File = std::tmpfile();

    explicit PatternFile(uint32_t size) {
        const Bytes bytes = Pattern(0, size);
        std::fwrite(bytes.data(), 1, bytes.size(), File);
        std::rewind(File);
    }
    ~PatternFile() { std::fclose(File); }
    PatternFile(const PatternFile&) = delete;
    PatternFile& operator=(const PatternFile&) = delete;
};

struct DirectCase : NamedRow {
    uint32_t FileSize;
    uint32_t First; // read before, through a fill that queues more than it takes
    uint32_t Second;
};

class ReadDirectTest : public ::testing::TestWithParam<DirectCase> {};

// Whatever path a read takes, the bytes come in file order, the count of bytes left in the file
// follows, and a read behind it goes on with the next byte.
TEST_P(ReadDirectTest, BytesInFileOrder) {
    const DirectCase& c = GetParam();
    PatternFile file(c.FileSize);
    FileInputBuffer buffer(file.File, c.FileSize);
    Bytes first(c.First), second(c.Second), next(4);
    ASSERT_TRUE(buffer.ReadInto(first.data(), c.First));
    ASSERT_TRUE(buffer.ReadInto(second.data(), c.Second));
    EXPECT_EQ(first, Pattern(0, c.First));
    EXPECT_EQ(second, Pattern(c.First, c.Second));
    EXPECT_EQ(buffer.Unread + buffer.InputCount, c.FileSize - c.First - c.Second);
    ASSERT_TRUE(buffer.ReadInto(next.data(), 4));
    EXPECT_EQ(next, Pattern(c.First + c.Second, 4));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadDirectTest,
    ::testing::Values(DirectCase{"SmallReads", 30000, 10, 15000},
                      DirectCase{"LargeReadFromAnEmptyQueue", Large + 100, Large, 50},
                      DirectCase{"LargeReadBehindQueuedBytes", 2 * Large, 10, Large + 3},
                      DirectCase{"LargeOddReadToTheLastFourBytes", 10 + Large + 1 + 4, 10,
                                 Large + 1}),
    [](const ::testing::TestParamInfo<DirectCase>& info) { return info.param.Name; });

// A file that ends before a large read is complete (it shrank after its size was taken): the
// read fails, and every byte that arrived can still be read by a shorter read.
TEST(ReadDirectEnd, FileEndingEarlyKeepsTheBytes) {
    const uint32_t size = Large / 2;
    PatternFile file(size);
    FileInputBuffer buffer(file.File, 2 * Large);
    Bytes first(10), large(Large);
    ASSERT_TRUE(buffer.ReadInto(first.data(), 10));
    EXPECT_FALSE(buffer.ReadInto(large.data(), Large));
    ASSERT_EQ(buffer.InputCount, size - 10);
    Bytes rest(size - 10);
    ASSERT_TRUE(buffer.ReadInto(rest.data(), size - 10));
    EXPECT_EQ(rest, Pattern(10, size - 10));
    EXPECT_FALSE(buffer.Fill());
}

// What a parse asks of a file's input: the bytes still in the file count as available, a peek
// fills from the file without reading, and TakeBlock maps a value of MapSize bytes or more that
// the file holds, queued bytes first; otherwise it offers none and reads nothing.
struct TakeCase : NamedRow {
    uint32_t FileSize;
    uint32_t First; // read before, through a fill that queues more than it takes
    uint32_t Take;
    bool Mapped;
};

class TakeBlockTest : public ::testing::TestWithParam<TakeCase> {};

TEST_P(TakeBlockTest, MapsLargeValuesTheFileHolds) {
    const TakeCase& c = GetParam();
    PatternFile file(c.FileSize);
    FileInputBuffer buffer(file.File, c.FileSize);
    Bytes first(c.First), head(8);
    ASSERT_TRUE(c.First == 0 || buffer.ReadInto(first.data(), c.First));
    ASSERT_EQ(buffer.Peek(head.data(), 8), 8u);
    EXPECT_EQ(head, Pattern(c.First, 8));
    EXPECT_EQ(buffer.Available(), c.FileSize - c.First);

    auto* block = static_cast<unsigned char*>(buffer.TakeBlock(c.Take));
    ASSERT_EQ(block != nullptr, c.Mapped);
    uint32_t next = c.First;
    if (block) {
        EXPECT_EQ(Bytes(block, block + c.Take), Pattern(c.First, c.Take));
        EXPECT_TRUE(MappedBlock::Release(block));
        next += c.Take;
    }
    EXPECT_EQ(buffer.Available(), c.FileSize - next);
    Bytes after(4);
    ASSERT_TRUE(buffer.ReadInto(after.data(), 4));
    EXPECT_EQ(after, Pattern(next, 4));
}

constexpr uint32_t MapSize = FileInputBuffer::MapSize;

INSTANTIATE_TEST_SUITE_P(
    Cases, TakeBlockTest,
    ::testing::Values(TakeCase{"LargeValueBehindQueuedBytes", MapSize + 5000, 10, MapSize, true},
                      TakeCase{"LargeOddSizedValueAtTheStart", MapSize + 5000, 0, MapSize + 1,
                               true},
                      TakeCase{"SmallValue", 50000, 10, 4096, false},
                      TakeCase{"LargeValueBeyondTheEnd", MapSize + 4, 10, MapSize, false}),
    [](const ::testing::TestParamInfo<TakeCase>& info) { return info.param.Name; });

} // namespace
