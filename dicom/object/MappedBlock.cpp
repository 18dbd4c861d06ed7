// SPDX-License-Identifier: MIT
#include "dicom/object/MappedBlock.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// One place for a mapping. Start is 0 while the place is free; Start and Length are also read,
// without the lock, by the bus error handler, which may interrupt any thread at any point.
struct Mapping {
    void* Block = nullptr;
    std::atomic<uintptr_t> Start{0};
    std::atomic<size_t> Length{0};
};

// The mappings alive, under one lock; Count is also read without it, so that releasing a block
// costs nothing more while no mapping is alive (the common case).
struct Table {
    std::mutex Lock;
    Mapping Entries[MappedBlock::Limit];
    std::atomic<uint32_t> Count{0};

    bool Add(void* block, void* start, size_t length) {
        std::lock_guard<std::mutex> hold(Lock);
        for (Mapping& entry : Entries) {
            if (entry.Start.load(std::memory_order_relaxed)) continue;
            entry.Block = block;
            entry.Length.store(length, std::memory_order_relaxed);
            entry.Start.store(uintptr_t(start), std::memory_order_release);
            Count.fetch_add(1, std::memory_order_release);
            return true;
        }
        return false;
    }

    // The mapping of block, taken out of the table; false when block is none of them.
    bool Take(void* block, void*& start, size_t& length) {
        std::lock_guard<std::mutex> hold(Lock);
        for (Mapping& entry : Entries) {
            if (!entry.Start.load(std::memory_order_relaxed) || entry.Block != block) continue;
            start = reinterpret_cast<void*>(entry.Start.load(std::memory_order_relaxed));
            length = entry.Length.load(std::memory_order_relaxed);
            entry.Start.store(0, std::memory_order_release);
            Count.fetch_sub(1, std::memory_order_release);
            return true;
        }
        return false;
    }
};

Table& Mappings() {
    static Table table;
    return table;
}

std::atomic<uint64_t> LostPageCount{0};
// Set once, before the handler is installed.
uintptr_t PageSize = 0;
struct sigaction Previous = {};

// The page of address when it lies inside a live mapping, else 0.
uintptr_t MappedPage(uintptr_t address) {
    for (const Mapping& entry : Mappings().Entries) {
        const uintptr_t start = entry.Start.load(std::memory_order_acquire);
        if (!start || address < start) continue;
        if (address - start < entry.Length.load(std::memory_order_relaxed))
            return address / PageSize * PageSize;
    }
    return 0;
}

// A page of a mapping whose file has lost it (cut off by another program) is replaced by a page
// of zeros, and the loss counted; the access that faulted then goes on. Any other bus error is
// handed to what was there before this handler: the same fault comes again on return, a signal
// sent from outside is sent again.
void OnBusError(int signal, siginfo_t* info, void*) {
    const uintptr_t page = MappedPage(reinterpret_cast<uintptr_t>(info->si_addr));
    if (page && mmap(reinterpret_cast<void*>(page), PageSize, PROT_READ | PROT_WRITE,
                     MAP_FIXED | MAP_ANONYMOUS | MAP_PRIVATE, -1, 0) != MAP_FAILED) {
        LostPageCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    sigaction(SIGBUS, &Previous, nullptr);
    if (info->si_code <= 0) raise(signal);
}

bool InstallHandler() {
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return false;
    PageSize = uintptr_t(page);
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &Previous) == 0;
}

} // namespace

namespace MappedBlock {

void* Map(int descriptor, uint64_t offset, size_t n) {
    // Without the handler a lost page would end the process: nothing is mapped then.
    static const bool handled = InstallHandler();
    if (!handled || n == 0 || Mappings().Count.load(std::memory_order_acquire) >= Limit)
        return nullptr;
    const uint64_t start = offset / PageSize * PageSize;
    const size_t shift = size_t(offset - start);
    void* mapped =
        mmap(nullptr, shift + n, PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor, off_t(start));
    if (mapped == MAP_FAILED) return nullptr;
    void* block = static_cast<unsigned char*>(mapped) + shift;
    if (Mappings().Add(block, mapped, shift + n)) return block;
    munmap(mapped, shift + n);
    return nullptr;
}

bool Release(void* block) {
    if (!block || Mappings().Count.load(std::memory_order_acquire) == 0) return false;
    void* start;
    size_t length;
    if (!Mappings().Take(block, start, length)) return false;
    munmap(start, length);
    return true;
}

uint64_t LostPages() {
    return LostPageCount.load(std::memory_order_relaxed);
}

} // namespace MappedBlock
