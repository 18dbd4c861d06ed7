// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BufferTestSupport.h"
#include "support/ReportLog.h"

#ifdef __SANITIZE_ADDRESS__
// Under AddressSanitizer a refused allocation must come back as null, as it does
// from the C library.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace {

const char* const Shortage = "Bufferspace: out of memory allocating %d bytes\n";
constexpr uint32_t Huge = 0xFFFFFFFFu;

// Leaves the process 1 GiB of address space more than it has, so that a chunk
// of almost 4 GiB cannot be had, and records the library's reports.
class BufferOutOfMemory : public ::testing::Test {
protected:
    rlimit Saved{};
    ReportLog Log;

    void SetUp() override {
        ASSERT_EQ(getrlimit(RLIMIT_AS, &Saved), 0);
        rlimit scarce = Saved;
        scarce.rlim_cur = AddressSpaceInUse() + (rlim_t{1} << 30);
        if (Saved.rlim_cur != RLIM_INFINITY && Saved.rlim_cur < scarce.rlim_cur)
            scarce.rlim_cur = Saved.rlim_cur;
        ASSERT_EQ(setrlimit(RLIMIT_AS, &scarce), 0);
        ReportLog::Clear();
    }

    void TearDown() override { setrlimit(RLIMIT_AS, &Saved); }

    static rlim_t AddressSpaceInUse() {
        unsigned long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        return rlim_t{pages} * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    }
};

TEST_F(BufferOutOfMemory, FirstChunkMissingFailsTheWrite) {
    ScriptedBuffer buffer;
    buffer.BlockSize = Huge;
    Bytes bytes = Stream(0, 10);
    EXPECT_FALSE(buffer.Write(bytes.data(), 10));
    EXPECT_EQ(ReportLog::All(), (std::vector<Report>{{1, Shortage, Huge}}));
    EXPECT_EQ(buffer.OutputCount, 0u);
    EXPECT_EQ(buffer.Outgoing.Count, 0u);

    buffer.BlockSize = 100;
    EXPECT_TRUE(buffer.Write(bytes.data(), 10));
    buffer.Flush();
    EXPECT_EQ(buffer.Sent(), bytes);
}

TEST_F(BufferOutOfMemory, FollowingChunkMissingFailsOnlyWhenBytesAreLeft) {
    ScriptedBuffer buffer;
    Bytes bytes = Stream(0, 32601);
    ASSERT_TRUE(buffer.Write(bytes.data(), 1)); // a 32600-byte chunk
    buffer.BlockSize = Huge;

    // Fills the chunk exactly: every byte is queued although no chunk follows.
    EXPECT_TRUE(buffer.Write(bytes.data() + 1, 32599));
    EXPECT_EQ(ReportLog::All().size(), 1u);
    EXPECT_EQ(Shapes(buffer.Outgoing), (std::vector<ChunkShape>{{32600, 32600}}));

    // No room at all: the fixed-size chunk is asked for instead.
    EXPECT_TRUE(buffer.Write(bytes.data() + 32600, 1));
    EXPECT_EQ(Shapes(buffer.Outgoing), (std::vector<ChunkShape>{{32600, 32600}, {32600, 1}}));
    EXPECT_EQ(ReportLog::All().size(), 1u);
    buffer.Flush();
    EXPECT_EQ(buffer.Sent(), bytes);
}

TEST_F(BufferOutOfMemory, WriteStopsWhereTheStorageEnds) {
    ScriptedBuffer buffer;
    Bytes bytes = Stream(0, 40000);
    ASSERT_TRUE(buffer.Write(bytes.data(), 1));
    buffer.BlockSize = Huge;
    EXPECT_FALSE(buffer.Write(bytes.data() + 1, 39999));
    EXPECT_EQ(ReportLog::All(), (std::vector<Report>{{1, Shortage, Huge}}));
    EXPECT_EQ(buffer.OutputCount, 32600u);
    buffer.Flush();
    EXPECT_EQ(buffer.Sent(), Stream(0, 32600));
}

// Element lengths come from the data: skipping one must not ask for its size.
TEST_F(BufferOutOfMemory, HugeSkipFailsAtTheEndOfTheData) {
    ScriptedBuffer buffer;
    buffer.Script = StreamBlocks({10, 20});
    EXPECT_FALSE(buffer.Skip(0xFFFFFFF0u));
    EXPECT_TRUE(ReportLog::All().empty());
    EXPECT_EQ(buffer.InputCount, 0u);
}

} // namespace
