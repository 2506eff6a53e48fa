#pragma once
// Fresh memory in blocks that are filled at once: the entry pool's slabs, the
// row arenas of the file readers, a grid row of many cells. Touching fresh
// pages one fault at a time costs many times what the same pages cost once
// used, so the pages are faulted in with one call, and in huge pages where
// the system allows them. (An old kernel that lacks the calls faults page by
// page as usual.)

#include <cstddef>

namespace zynt {

/// Bytes of fresh memory (a power of two of a page or more) aligned to their
/// size, its pages faulted in for writing. Under AddressSanitizer it comes
/// from the C heap, where LeakSanitizer sees a block never given back.
/// std::bad_alloc when the system has none.
void* MapAlignedBlock(std::size_t Bytes);
/// Gives back Bytes from Block on: a whole block from MapAlignedBlock, or
/// (but under AddressSanitizer) an aligned piece of one.
void UnmapAlignedBlock(void* Block, std::size_t Bytes) noexcept;
/// Faults in for writing the pages that lie wholly inside Bytes from Begin on.
void FaultInForWriting(void* Begin, std::size_t Bytes) noexcept;

/// Bytes of fresh memory (a multiple of Align, a power of two of a page or
/// more) aligned to Align, in huge pages where the system allows them, not yet
/// faulted in; its aligned pieces are given back one by one with
/// UnmapAlignedBlock. Not under AddressSanitizer (there the C heap gives back
/// only whole blocks). std::bad_alloc when the system has none.
void* MapAlignedRun(std::size_t Bytes, std::size_t Align);
/// FaultInForWriting on two cores: this thread faults in one half of a large
/// range while another thread faults in the other, so the kernel zeroes the
/// fresh pages twice as fast. A small range, or no thread to be had, is
/// faulted in by this thread alone.
void FaultInForWritingOnTwoCores(void* Begin, std::size_t Bytes) noexcept;

} // namespace zynt
