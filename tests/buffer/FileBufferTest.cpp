// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "BufferTestSupport.h"
#include "dicom/buffer/FileBuffer.h"
#include "support/NamedRow.h"

namespace {

// An anonymous temporary file holding length bytes of the test stream, rewound.
class TemporaryFile {
public:
    // std::tmpfile opens for reading and writing and removes the file once it is closed, so one
    // stream serves both the buffer under test and the checks.
    std::FILE* File = std::tmpfile();

    explicit TemporaryFile(uint32_t length = 0) {
        if (length) {
            Bytes bytes = Stream(0, length);
            std::fwrite(bytes.data(), 1, bytes.size(), File);
        }
        // Puts the position back on byte 0, where the buffer under test starts. A stream open for
        // update also needs a reposition between writing and reading.
        std::rewind(File);
    }
    ~TemporaryFile() { std::fclose(File); }

    // Reading up to EOF leaves the position at the end of the file, so a buffer that flushes again
    // after this call appends. The flush test relies on that between its two checks.
    Bytes Contents() {
        std::fflush(File);
        std::rewind(File);
        Bytes bytes;
        for (int c; (c = std::fgetc(File)) != EOF;)
            bytes.push_back(static_cast<unsigned char>(c));
        return bytes;
    }
};

struct FileFillCase : NamedRow {
    uint32_t FileSize;
    uint32_t BlockSize;
    // Size of the chunk each successful Fill must queue, in order; they add up to FileSize, as in
    // 10240 + 10240 + 4520 = 25000. A BlockSize above 10240 still gives chunks of 10240.
    std::vector<uint32_t> Chunks;
};

class FileBufferFill : public ::testing::TestWithParam<FileFillCase> {};

TEST_P(FileBufferFill, FillsInBlocksUntilTheEnd) {
    const FileFillCase& c = GetParam();
    TemporaryFile file(c.FileSize);
    FileBuffer buffer(file.File);
    buffer.BlockSize = c.BlockSize;
    for (size_t i = 0; i < c.Chunks.size(); ++i)
        ASSERT_TRUE(buffer.Fill()) << "fill " << i;
    // The Fill that finds the end must leave the queue alone, so the sizes and InputCount are
    // compared only after it.
    EXPECT_FALSE(buffer.Fill());
    EXPECT_EQ(IncomingSizes(buffer), c.Chunks);
    EXPECT_EQ(buffer.InputCount, c.FileSize);

    Bytes contents(c.FileSize);
    if (c.FileSize) {
        ASSERT_TRUE(buffer.Read(contents.data(), c.FileSize));
        EXPECT_EQ(contents, Stream(0, c.FileSize));
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileBuffer, FileBufferFill,
    ::testing::Values(FileFillCase{"File25000", 25000, 32600, {10240, 10240, 4520}},
                      FileFillCase{"BlockSize10240", 25000, 10240, {10240, 10240, 4520}},
                      FileFillCase{"BlockSize50000", 25000, 50000, {10240, 10240, 4520}},
                      FileFillCase{"SmallBlocks", 2500, 1000, {1000, 1000, 500}},
                      // The read that meets the end delivers nothing; the next ends.
                      FileFillCase{"EndOnABlockBoundary", 20480, 32600, {10240, 10240}},
                      FileFillCase{"EmptyFile", 0, 32600, {}}),
    [](const auto& info) { return info.param.Name; });

TEST(FileBuffer, ReadsAWholeFileStraightThrough) {
    TemporaryFile file(250000);
    FileBuffer buffer(file.File);
    Bytes contents(250000);
    // No Fill comes first, so Read has to fetch all the data itself.
    ASSERT_TRUE(buffer.Read(contents.data(), 250000));
    EXPECT_EQ(contents, Stream(0, 250000));
    EXPECT_FALSE(buffer.Fill());
}

TEST(FileBuffer, ReadPastTheEndKeepsTheFileQueued) {
    TemporaryFile file(25000);
    FileBuffer buffer(file.File);
    Bytes contents(30000);
    // A read that cannot be met in full consumes nothing: the 25000 bytes fetched on the way stay
    // queued, and the next, smaller read gets them from the first byte on.
    EXPECT_FALSE(buffer.Read(contents.data(), 30000));
    EXPECT_EQ(buffer.InputCount, 25000u);
    ASSERT_TRUE(buffer.Read(contents.data(), 25000));
    EXPECT_EQ(Bytes(contents.begin(), contents.begin() + 25000), Stream(0, 25000));
}

// A stream in error (here: a directory opened as a file) ends the data instead
// of answering "nothing yet" for ever.
TEST(FileBuffer, ReadErrorEndsTheData) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char name[] = "/tmp/filebuffer-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::FILE* directory = std::fopen(name, "rb");
    ASSERT_NE(directory, nullptr);
    FileBuffer buffer(directory);
    EXPECT_FALSE(buffer.Fill());
    unsigned char byte = 0;
    EXPECT_FALSE(buffer.Read(&byte, 1));
    std::fclose(directory);
    rmdir(name);
}

TEST(FileBuffer, WithoutAStreamThereIsNothing) {
    FileBuffer buffer;
    EXPECT_FALSE(buffer.Fill());
    Bytes bytes = Stream(0, 10);
    buffer.Write(bytes.data(), 10);
    // Write only queues, so the missing stream shows first in the flush. OutputCount is 0 after
    // the failure: the bytes are not kept for another try.
    EXPECT_FALSE(buffer.Flush());
    EXPECT_EQ(buffer.OutputCount, 0u);
}

TEST(FileBuffer, WritesReachTheFileOnlyWhenFlushed) {
    TemporaryFile file;
    Bytes bytes = Stream(0, 40000);
    {
        FileBuffer buffer(file.File);
        buffer.Write(bytes.data(), 40000);
        // Sends the first 30000 of the 40000 queued bytes; the other 10000 wait for the Flush
        // below.
        buffer.FlushBytes(30000);
        EXPECT_EQ(file.Contents(), Stream(0, 30000));
        buffer.Flush();
        EXPECT_EQ(file.Contents(), bytes);
        buffer.Write(bytes.data(), 5);
    }
    // Destroying the buffer flushed nothing and left the stream open.
    EXPECT_EQ(file.Contents(), bytes);
}

} // namespace
