// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// Values that stay in the file they were read from: a private, writable mapping of the file's
// bytes (a write changes this copy only, never the file). Mapping a large value costs no copy
// and no fresh memory: its pages are the file's pages in the system's cache, so it takes the same
// short time whatever state the machine's free memory is in. A mapped block is given back with
// LargeBlock::Release (never std::free), which unmaps it.
//
// Another program may cut the file short while a value mapped from it lives. The system signals
// a bus error where such a value's lost bytes are touched; a handler (installed with the first
// mapping) puts a page of zeros in the place of each lost page and counts it, so that the touch
// goes on. A reader that must know whether what it read was the file's checks LostPages before
// and after. A bus error anywhere else goes to the action that was there before.
namespace MappedBlock {

// The most mappings alive at once; beyond them, values are read as usual.
constexpr uint32_t Limit = 64;

// The n bytes at offset of the open file descriptor as a block of their own, or null (the file
// cannot be mapped, or Limit mappings are alive).
void* Map(int descriptor, uint64_t offset, size_t n);
// Unmaps the block when Map gave it and returns true; false (nothing done) for any other block.
bool Release(void* block);
// The pages of mapped blocks lost so far (replaced by zeros): a count that only grows.
uint64_t LostPages();

} // namespace MappedBlock
