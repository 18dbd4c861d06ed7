// SPDX-License-Identifier: MIT
#include "dicom/object/MappedBlock.h"

#include <atomic>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Mapping {
    void* Block;
    void* Start;
    size_t Length;
};

// The mappings alive, under one lock; Count is also read without it, so that releasing a block
// costs nothing more while no mapping is alive (the common case).
struct Table {
    std::mutex Lock;
    Mapping Entries[MappedBlock::Limit] = {};
    std::atomic<uint32_t> Count{0};

    bool Add(const Mapping& mapping) {
        std::lock_guard<std::mutex> hold(Lock);
        const uint32_t count = Count.load(std::memory_order_relaxed);
        if (count == MappedBlock::Limit) return false;
        Entries[count] = mapping;
        Count.store(count + 1, std::memory_order_release);
        return true;
    }

    // The mapping of block, taken out of the table; false when block is none of them.
    bool Take(void* block, Mapping& found) {
        std::lock_guard<std::mutex> hold(Lock);
        const uint32_t count = Count.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < count; ++i) {
            if (Entries[i].Block != block) continue;
            found = Entries[i];
            Entries[i] = Entries[count - 1];
            Count.store(count - 1, std::memory_order_release);
            return true;
        }
        return false;
    }
};

Table& Mappings() {
    static Table table;
    return table;
}

} // namespace

namespace MappedBlock {

void* Map(int descriptor, uint64_t offset, size_t n) {
    if (n == 0 || Mappings().Count.load(std::memory_order_acquire) >= Limit) return nullptr;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return nullptr;
    const uint64_t start = offset / uint64_t(page) * uint64_t(page);
    const size_t shift = size_t(offset - start);
    void* mapped =
        mmap(nullptr, shift + n, PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor, off_t(start));
    if (mapped == MAP_FAILED) return nullptr;
    void* block = static_cast<unsigned char*>(mapped) + shift;
    if (Mappings().Add({block, mapped, shift + n})) return block;
    munmap(mapped, shift + n);
    return nullptr;
}

bool Release(void* block) {
    if (!block || Mappings().Count.load(std::memory_order_acquire) == 0) return false;
    Mapping found;
    if (!Mappings().Take(block, found)) return false;
    munmap(found.Start, found.Length);
    return true;
}

} // namespace MappedBlock
