#pragma once

#include <cstddef>
#include <cstdint>

// Storage for large values and the chunks that carry them, from std::malloc's family (freed
// with std::free). A block of HugePageSize bytes or more is aligned to a huge page and its whole
// huge pages are advised to be backed by huge pages: filling it then costs one page fault per
// 2 MiB instead of one per 4 KiB.
namespace LargeBlock {

constexpr uint32_t HugePageSize = 2u << 20;

// A block of at least size bytes (size > 0), or null.
void* Allocate(size_t size);
// The block grown or shrunk to size bytes, its contents kept, or null (the block left as it was).
void* Resize(void* block, size_t size);

} // namespace LargeBlock
