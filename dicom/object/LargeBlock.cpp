// SPDX-License-Identifier: MIT
#include "dicom/object/LargeBlock.h"

#include "dicom/object/MappedBlock.h"

#include <cstdlib>
#include <mutex>

#include <malloc.h>

namespace {

struct Kept {
    void* Block;
    size_t Capacity;
};

// The blocks kept and the bound on their bytes, under one lock: the gateway's connections
// allocate and release on threads of their own.
struct Store {
    std::mutex Lock;
    Kept Blocks[LargeBlock::KeptLimit] = {};
    uint32_t Count = 0;
    size_t Bytes = 0;
    size_t Largest = 0;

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
        return block;
    }

    void Note(size_t capacity) {
        std::lock_guard<std::mutex> hold(Lock);
        if (capacity > Largest) Largest = capacity;
    }

    // Frees every block kept; the largest block so far is forgotten with them.
    void Clear() {
        std::lock_guard<std::mutex> hold(Lock);
        for (uint32_t i = 0; i < Count; ++i)
            std::free(Blocks[i].Block);
        Count = 0;
        Bytes = 0;
        Largest = 0;
    }

    bool Keep(void* block, size_t capacity) {
        std::lock_guard<std::mutex> hold(Lock);
        if (Count == LargeBlock::KeptLimit || Bytes + capacity > Largest) return false;
        Blocks[Count++] = {block, capacity};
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
    if (size < HugePageSize && welcome < HugePageSize) return std::malloc(size);
    // The block a released value left holds a little more than the value: its alignment.
    const size_t most = (welcome > 2 * size ? welcome : 2 * size) + HugePageSize;
    if (void* kept = Blocks().Take(size, most, capacity)) return kept;
    if (size < HugePageSize) return std::malloc(size);
    const size_t rounded = (size + HugePageSize - 1) / HugePageSize * HugePageSize;
    void* block = std::aligned_alloc(HugePageSize, rounded);
    if (!block) return std::malloc(size);
    capacity = malloc_usable_size(block);
    Blocks().Note(capacity);
    return block;
}

void* Allocate(size_t size) {
    size_t capacity;
    return Allocate(size, 0, capacity);
}

void* Resize(void* block, size_t size) {
    void* resized = std::realloc(block, size);
    if (!resized || size < HugePageSize) return resized;
    const size_t capacity = malloc_usable_size(resized);
    Blocks().Note(capacity);
    return resized;
}

void Release(void* block) {
    if (!block || MappedBlock::Release(block)) return;
    const size_t capacity = malloc_usable_size(block);
    if (capacity < HugePageSize || !Blocks().Keep(block, capacity)) std::free(block);
}

void ReleaseKept() {
    Blocks().Clear();
}

size_t KeptBytes() {
    std::lock_guard<std::mutex> hold(Blocks().Lock);
    return Blocks().Bytes;
}

} // namespace LargeBlock
