/*
 * Allocates and resizes blocks from the malloc family and, from HugePageSize up, asks the kernel
 * to back them with huge pages.
 */
#include "dicom/buffer/LargeBlock.h"

#include <cstdlib>

#include <sys/mman.h>

namespace {

// Only advice: where huge pages cannot be had, the block works with small ones.
void AdviseHugePages(void* block, size_t size) {
    const auto start = reinterpret_cast<uintptr_t>(block);
    // Rounds the start up and the end down: a 5 MiB block at address 1 MiB has only 2 to 6 MiB
    // advised.
    const uintptr_t first =
        (start + LargeBlock::HugePageSize - 1) & ~uintptr_t(LargeBlock::HugePageSize - 1);
    const uintptr_t end = (start + size) & ~uintptr_t(LargeBlock::HugePageSize - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

} // namespace

namespace LargeBlock {

void* Allocate(size_t size) {
    if (size < HugePageSize) return std::malloc(size);
    const size_t capacity = (size + HugePageSize - 1) / HugePageSize * HugePageSize;
    void* block = std::aligned_alloc(HugePageSize, capacity);
    if (!block) return std::malloc(size);
    AdviseHugePages(block, capacity);
    return block;
}

void* Resize(void* block, size_t size) {
    void* resized = std::realloc(block, size);
    // The block may have moved, so the advice is given again for its new address.
    if (resized && size >= HugePageSize) AdviseHugePages(resized, size);
    return resized;
}

} // namespace LargeBlock
