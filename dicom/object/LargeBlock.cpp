// SPDX-License-Identifier: MIT
#include "dicom/object/LargeBlock.h"

#include "dicom/object/MappedBlock.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include <malloc.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Kept {
    void* Block;
    size_t Capacity;
    Clock::time_point Since;
};

// The bytes of a block that count as large: its capacity when it holds LargeSize or more.
size_t Counted(void* block) {
    const size_t capacity = block ? malloc_usable_size(block) : 0;
    return capacity >= LargeBlock::LargeSize ? capacity : 0;
}

// The blocks kept and the bound on their bytes, under one lock: the gateway's connections
// allocate and release on threads of their own. Live counts the large blocks handed out and
// not yet released (a block freed with std::free instead stays counted: the bound only tightens);
// Peak is the most they held at once. A block is kept only while live and kept blocks together
// stay within Peak, so that keeping never makes the process hold more than its values already
// made it hold at once: one looping server keeps about one value's block, a gateway that served
// many clients at once a block for each.
struct Store {
    std::mutex Lock;
    Kept Blocks[LargeBlock::KeptLimit] = {};
    uint32_t Count = 0;
    size_t Bytes = 0;
    size_t Live = 0;
    size_t Peak = 0;

    // The smallest kept block holding between size and most bytes, taken out; null when none.
    void* Take(size_t size, size_t most, size_t& capacity) {
        std::lock_guard<std::mutex> hold(Lock);
        uint32_t best = Count;
        for (uint32_t i = 0; i < Count; ++i) {
            const size_t held = Blocks[i].Capacity;
            if (held >= size && held <= most && (best == Count || held < Blocks[best].Capacity))
                best = i;
        }
        if (best == Count) return nullptr;
        void* block = Blocks[best].Block;
        capacity = Blocks[best].Capacity;
        Bytes -= capacity;
        Blocks[best] = Blocks[--Count];
        Live += capacity;
        return block;
    }

    // A large block of capacity bytes leaves (gone) and one of grown bytes comes (either 0 when
    // none).
    void Note(size_t gone, size_t grown) {
        std::lock_guard<std::mutex> hold(Lock);
        Live = Live > gone ? Live - gone : 0;
        Live += grown;
        if (Live > Peak) Peak = Live;
    }

    // Frees every block kept; the peak so far is forgotten with them.
    void Clear() {
        std::lock_guard<std::mutex> hold(Lock);
        for (uint32_t i = 0; i < Count; ++i)
            std::free(Blocks[i].Block);
        Count = 0;
        Bytes = 0;
        Peak = Live;
    }

    // Frees the blocks kept for age or longer.
    void ClearOlder(Clock::duration age) {
        std::lock_guard<std::mutex> hold(Lock);
        const Clock::time_point now = Clock::now();
        for (uint32_t i = 0; i < Count;) {
            if (now - Blocks[i].Since < age) {
                ++i;
                continue;
            }
            std::free(Blocks[i].Block);
            Bytes -= Blocks[i].Capacity;
            Blocks[i] = Blocks[--Count];
        }
    }

    // Takes a released block of capacity bytes (counted as large) out of the live ones and
    // keeps it if the bound allows; false when it is to be freed.
    bool Keep(void* block, size_t capacity) {
        std::lock_guard<std::mutex> hold(Lock);
        Live = Live > capacity ? Live - capacity : 0;
        if (Count == LargeBlock::KeptLimit || Live + Bytes + capacity > Peak) return false;
        Blocks[Count++] = {block, capacity, Clock::now()};
        Bytes += capacity;
        return true;
    }
};

Store& Blocks() {
    static Store store;
    return store;
}

} // namespace

namespace LargeBlock {

void* Allocate(size_t size, size_t welcome, size_t& capacity) {
    capacity = size;
    if (size < LargeSize && welcome < LargeSize) return std::malloc(size);
    // The block a released value left holds a little more than the value: its alignment.
    const size_t most = (welcome > 2 * size ? welcome : 2 * size) + LargeSize;
    if (void* kept = Blocks().Take(size, most, capacity)) return kept;
    if (size < LargeSize) return std::malloc(size);
    const size_t rounded = (size + LargeSize - 1) / LargeSize * LargeSize;
    void* block = std::aligned_alloc(LargeSize, rounded);
    if (!block) return std::malloc(size);
    capacity = malloc_usable_size(block);
    Blocks().Note(0, capacity);
    return block;
}

void* Allocate(size_t size) {
    size_t capacity;
    return Allocate(size, 0, capacity);
}

void* Resize(void* block, size_t size) {
    const size_t before = Counted(block);
    void* resized = std::realloc(block, size);
    if (!resized) return nullptr;
    const size_t after = Counted(resized);
    if (before || after) Blocks().Note(before, after);
    return resized;
}

void Release(void* block) {
    if (!block || MappedBlock::Release(block)) return;
    const size_t capacity = Counted(block);
    if (!capacity || !Blocks().Keep(block, capacity)) std::free(block);
}

void ReleaseKept() {
    Blocks().Clear();
}

void ReleaseKeptFor(int seconds) {
    Blocks().ClearOlder(std::chrono::seconds(seconds));
}

size_t KeptBytes() {
    std::lock_guard<std::mutex> hold(Blocks().Lock);
    return Blocks().Bytes;
}

} // namespace LargeBlock
