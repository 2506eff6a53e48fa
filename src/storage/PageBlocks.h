#pragma once
// Fresh memory in blocks that are filled at once: the entry pool's slabs, the
// row arenas of the file readers, a grid row of many cells. Touching fresh
// pages one fault at a time costs many times what the same pages cost once
// used, so the pages are faulted in with one call, and in huge pages where
// the system allows them. (An old kernel that lacks the calls faults page by
// page as usual.)

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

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

/// Whether the system hands out fresh memory in huge pages where a program
/// asks for them (transparent huge pages not switched off).
bool HugePagesOn() noexcept;

/// From this size on, a large array's memory comes in huge pages.
inline constexpr std::size_t kLargeArrayBytes = std::size_t{256} << 10;

/// Memory for a large array (a table with an entry per row, the unknowns,
/// their texts, a read buffer), zeroed when Zero says so, aligned to a page
/// from a page on. From kLargeArrayBytes on, where huge pages are on, it is
/// carved, a page apart from the arrays beside it, from memory in huge
/// pages: a page fault costs far more than the zeroing of its page on some
/// virtual machines, and a huge page is one fault where small pages are
/// 512. The arrays of a run share huge pages, a freed array's place is
/// carved again once no array after it lives, and the memory goes back to
/// the system with the last array in it. Otherwise, and under
/// AddressSanitizer, it comes from the C heap. std::bad_alloc when there is none.
void* AllocateLargeArray(std::size_t Bytes, bool Zero = false);
/// Gives back an array of AllocateLargeArray, Bytes being the size it was made with.
void FreeLargeArray(void* Array, std::size_t Bytes) noexcept;
/// The bytes of the large arrays carved from huge pages that live now, each
/// rounded up to a page (the C heap counts the others).
std::size_t LargeArrayBytesInUse() noexcept;

/// A std::vector's allocator over AllocateLargeArray.
template <class T>
struct LargeArrayAllocator {
    using value_type = T;
    LargeArrayAllocator() = default;
    template <class U>
    LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}
    T* allocate(std::size_t N) { return static_cast<T*>(AllocateLargeArray(N * sizeof(T))); }
    void deallocate(T* P, std::size_t N) noexcept { FreeLargeArray(P, N * sizeof(T)); }
    friend bool operator==(const LargeArrayAllocator&, const LargeArrayAllocator&) { return true; }
};
template <class T>
using LargeVector = std::vector<T, LargeArrayAllocator<T>>;

/// An array of Count values of T from AllocateLargeArray, left as it comes
/// (zero where Zero says so), given back when the pointer goes.
template <class T>
struct LargeArrayFree {
    std::size_t Bytes = 0;
    void operator()(T* Array) const noexcept { FreeLargeArray(Array, Bytes); }
};
template <class T>
using LargeArray = std::unique_ptr<T[], LargeArrayFree<T>>;
template <class T>
LargeArray<T> MakeLargeArray(std::size_t Count, bool Zero = false) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    const std::size_t bytes = Count * sizeof(T);
    return LargeArray<T>(static_cast<T*>(AllocateLargeArray(bytes, Zero)), LargeArrayFree<T>{bytes});
}

} // namespace zynt
