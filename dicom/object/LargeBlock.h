// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// Storage for large values and the chunks that carry them, from std::malloc's family: every
// block can be freed with std::free, or given back with Release.
//
// A block of LargeSize bytes or more is large: rounded up to a multiple of LargeSize and aligned
// to it, a huge page of the system, so that a system that backs memory with huge pages of its own
// accord can do so. It is not advised to: a fresh huge page can cost several times what its small
// pages cost (in a virtual machine whose host takes free memory back, every huge page is fetched
// and cleared anew). Large blocks, once released, are kept for the next request that fits (a
// looping server's next association finds its memory faulted in and need not have the kernel
// clear it again; a gateway's next crowd of clients finds theirs), up to a bound: kept and live
// blocks together never hold more than live blocks held at once so far, and at most KeptLimit
// blocks are kept.
namespace LargeBlock {

constexpr uint32_t LargeSize = 2u << 20;
constexpr uint32_t KeptLimit = 64;

// A block of at least size bytes (size > 0), or null. A kept block is taken when it holds at
// least size bytes and at most welcome (or twice size, when that is more) and one huge page, also
// for a small size when welcome reaches a huge page; capacity is set to what the block holds.
void* Allocate(size_t size, size_t welcome, size_t& capacity);
void* Allocate(size_t size);
// The block grown or shrunk to size bytes, its contents kept, or null (the block left as it was).
void* Resize(void* block, size_t size);
// Frees the block or keeps it (null is ignored).
void Release(void* block);
// Frees every block kept.
void ReleaseKept();
// Frees the blocks that have been kept for seconds or longer.
void ReleaseKeptFor(int seconds);
// The bytes of the blocks kept.
size_t KeptBytes();

} // namespace LargeBlock
