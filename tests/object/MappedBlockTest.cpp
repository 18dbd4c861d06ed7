// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dicom/object/LargeBlock.h"
#include "dicom/object/MappedBlock.h"

namespace {

// A mapped block holds the file's bytes from any offset; LargeBlock::Release gives it back; no
// more than Limit are alive at once, and a released one makes room again.
TEST(MappedBlock, MapsAnyOffsetUpToTheLimit) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::vector<unsigned char> bytes(3 * 4096 + 100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i % 251);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fflush(file);
    const int descriptor = fileno(file);

    std::vector<void*> blocks;
    for (uint32_t i = 0; i < MappedBlock::Limit; ++i) {
        const uint64_t offset = 4093 + i;
        blocks.push_back(MappedBlock::Map(descriptor, offset, 8000));
        ASSERT_NE(blocks.back(), nullptr);
        EXPECT_EQ(std::memcmp(blocks.back(), bytes.data() + offset, 8000), 0);
    }
    EXPECT_EQ(MappedBlock::Map(descriptor, 0, 100), nullptr);
    LargeBlock::Release(blocks.back());
    blocks.pop_back();
    void* again = MappedBlock::Map(descriptor, 0, 100);
    ASSERT_NE(again, nullptr);
    blocks.push_back(again);
    for (void* block : blocks)
        EXPECT_TRUE(MappedBlock::Release(block));
    int local = 0;
    EXPECT_FALSE(MappedBlock::Release(&local));
    std::fclose(file);
}

// A file of three pages, each filled with its number plus one.
std::FILE* ThreePageFile(size_t page) {
    std::FILE* file = std::tmpfile();
    if (!file) return nullptr;
    for (int i = 0; i < 3; ++i) {
        const std::vector<unsigned char> bytes(page, static_cast<unsigned char>(i + 1));
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    std::fflush(file);
    return file;
}

// A file cut short under its mapped block: the lost pages read as zeros, each counted once, and
// the process goes on; the page the file kept still holds its bytes.
TEST(MappedBlock, PagesLostWithTheFileReadAsZerosAndAreCounted) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::FILE* file = ThreePageFile(page);
    ASSERT_NE(file, nullptr);
    auto* block = static_cast<volatile unsigned char*>(MappedBlock::Map(fileno(file), 0, 3 * page));
    ASSERT_NE(block, nullptr);
    const uint64_t before = MappedBlock::LostPages();
    ASSERT_EQ(ftruncate(fileno(file), off_t(page)), 0);
    EXPECT_EQ(block[2 * page + 7], 0);
    EXPECT_EQ(block[page], 0);
    block[page + 1] = 9;
    EXPECT_EQ(block[page + 1], 9);
    EXPECT_EQ(MappedBlock::LostPages(), before + 2);
    EXPECT_EQ(block[page - 1], 1);
    EXPECT_TRUE(MappedBlock::Release(const_cast<unsigned char*>(block)));
    std::fclose(file);
}

// A bus error outside every mapped block still ends the process: by the signal, or where a
// sanitizer's handler stood before, by its report.
bool EndedByTheFault(int status) {
#if defined(__SANITIZE_ADDRESS__)
    // Its report ends with an exit code or an abort, as it is set.
    if (WIFSIGNALED(status)) return true;
    return WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3;
#else
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
#endif
}

TEST(MappedBlockDeathTest, BusErrorElsewhereEndsTheProcess) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::FILE* file = ThreePageFile(page);
    ASSERT_NE(file, nullptr);
    void* ours = MappedBlock::Map(fileno(file), 0, page);
    ASSERT_NE(ours, nullptr);
    EXPECT_EXIT(
        {
            void* other = mmap(nullptr, 3 * page, PROT_READ, MAP_PRIVATE, fileno(file), 0);
            if (other == MAP_FAILED || ftruncate(fileno(file), 0) != 0) std::_Exit(3);
            std::_Exit(static_cast<volatile unsigned char*>(other)[2 * page]);
        },
        EndedByTheFault, "");
    MappedBlock::Release(ours);
    std::fclose(file);
}

} // namespace
