// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "BufferTestSupport.h"
#include "dicom/buffer/MemoryBuffer.h"

namespace {

// A block from std::malloc holding the test stream, as the parsers hand over.
void* Block(uint32_t length) {
    void* block = std::malloc(length ? length : 1);
    Bytes bytes = Stream(0, length);
    std::memcpy(block, bytes.data(), length);
    return block;
}

TEST(MemoryBuffer, ReadsTheWholeBlockWithoutAskingTheSource) {
    MemoryBuffer buffer(Block(10), 10, 1, LittleEndian);
    EXPECT_EQ(buffer.InputCount, 10u);
    Bytes target(10);
    ASSERT_TRUE(buffer.Read(target.data(), 10));
    EXPECT_EQ(target, Stream(0, 10));
    EXPECT_EQ(buffer.InputCount, 0u);
    EXPECT_FALSE(buffer.Fill());
}

TEST(MemoryBuffer, ReadPastTheEndKeepsTheBytes) {
    MemoryBuffer buffer(Block(10), 10, 1, LittleEndian);
    Bytes target(11, 0xEE);
    EXPECT_FALSE(buffer.Read(target.data(), 11));
    EXPECT_EQ(buffer.InputCount, 10u);
    ASSERT_TRUE(buffer.Read(target.data(), 10));
    EXPECT_EQ(Bytes(target.begin(), target.begin() + 10), Stream(0, 10));
}

TEST(MemoryBuffer, EmptyBlockFailsEveryRead) {
    MemoryBuffer buffer(nullptr, 0, 0, LittleEndian);
    unsigned char byte = 0;
    uint16_t half = 0xFFFF;
    uint32_t word = 0xFFFFFFFF;
    EXPECT_FALSE(buffer.Read(&byte, 1));
    EXPECT_FALSE(buffer.Skip(1));
    buffer.Read16(half).Read32(word);
    EXPECT_EQ(half, 0u);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(buffer.InputCount, 0u);
}

// Under AddressSanitizer a buffer that freed a block it does not own fails at the
// free below, and one that kept a block it owns is reported as a leak.
TEST(MemoryBuffer, FreesTheBlockOnlyWhenItOwnsIt) {
    void* borrowed = Block(16);
    { MemoryBuffer buffer(borrowed, 16, 0, LittleEndian); }
    EXPECT_EQ(std::memcmp(borrowed, Stream(0, 16).data(), 16), 0);
    std::free(borrowed);

    { MemoryBuffer buffer(Block(16), 16, 1, LittleEndian); }
}

TEST(MemoryBuffer, ReadsInItsByteOrderAndWritesLittleEndian) {
    unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    MemoryBuffer buffer(bytes, sizeof bytes, 0, BigEndian);
    uint16_t half = 0;
    uint32_t word = 0;
    buffer.Read16(half).Read32(word);
    EXPECT_EQ(half, 0x0102);
    EXPECT_EQ(word, 0x03040506u);

    buffer.Write16(0x0102).Write32(0x03040506);
    ASSERT_EQ(buffer.Outgoing.Count, 1u);
    const BufferSpace* chunk = buffer.Outgoing.Head->Data;
    EXPECT_EQ(Bytes(chunk->Data, chunk->Data + chunk->Index),
              (Bytes{0x02, 0x01, 0x06, 0x05, 0x04, 0x03}));
    // Written bytes go nowhere, and the flush says so.
    EXPECT_FALSE(buffer.Flush());
    EXPECT_EQ(buffer.OutputCount, 0u);
}

} // namespace
