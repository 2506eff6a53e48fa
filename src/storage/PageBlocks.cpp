#include "storage/PageBlocks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZYNT_BLOCKS_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZYNT_BLOCKS_FROM_HEAP 1
#endif
#endif

namespace zynt {

namespace {
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;
#endif
} // namespace

void* MapAlignedBlock(std::size_t Bytes) {
#ifdef ZYNT_BLOCKS_FROM_HEAP
    void* mem = std::aligned_alloc(Bytes, Bytes);
    if (mem == nullptr) throw std::bad_alloc();
    return mem;
#else
    void* block = MapAlignedRun(Bytes, Bytes);
    ::madvise(block, Bytes, kPopulateWrite);
    return block;
#endif
}

void UnmapAlignedBlock(void* Block, std::size_t Bytes) noexcept {
#ifdef ZYNT_BLOCKS_FROM_HEAP
    (void)Bytes;
    std::free(Block);
#else
    ::munmap(Block, Bytes);
#endif
}

void FaultInForWriting(void* Begin, std::size_t Bytes) noexcept {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(Begin) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(Begin) + Bytes) & ~(page - 1);
    // A huge page a call: the call holds the process's memory map for reading
    // throughout, and a thread that maps memory meanwhile (a malloc arena, a
    // thread's stack) waits for it, and with it every other thread's fault-in.
    constexpr std::uintptr_t kStep = std::uintptr_t{2} << 20;
    for (std::uintptr_t at = begin; at < end; at += kStep)
        ::madvise(reinterpret_cast<void*>(at), std::min(kStep, end - at), kPopulateWrite);
}

#ifndef ZYNT_BLOCKS_FROM_HEAP
void* MapAlignedRun(std::size_t Bytes, std::size_t Align) {
    // Align more than needed mapped, the aligned run cut out of it
    void* raw = ::mmap(nullptr, Bytes + Align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + Align - 1) & ~(std::uintptr_t{Align} - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t tail = aligned + Bytes;
    if (start + Bytes + Align > tail) ::munmap(reinterpret_cast<void*>(tail), start + Bytes + Align - tail);
    ::madvise(reinterpret_cast<void*>(aligned), Bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}
#endif

void FaultInForWritingOnTwoCores(void* Begin, std::size_t Bytes) noexcept {
    // below this a thread costs more than it saves
    constexpr std::size_t kShared = std::size_t{8} << 20;
    if (Bytes < kShared || std::thread::hardware_concurrency() < 2) {
        FaultInForWriting(Begin, Bytes);
        return;
    }
    // halves on a huge page's boundary
    const std::size_t half = (Bytes / 2) & ~((std::size_t{2} << 20) - 1);
    char* const second = static_cast<char*>(Begin) + half;
    try {
        std::thread helper([second, rest = Bytes - half] { FaultInForWriting(second, rest); });
        FaultInForWriting(Begin, half);
        helper.join();
    } catch (const std::system_error&) {
        FaultInForWriting(Begin, Bytes);
    }
}

bool HugePagesOn() noexcept {
#ifdef ZYNT_BLOCKS_FROM_HEAP
    return false;
#else
    static const bool on = [] {
        try {
            // "always [madvise] never": the bracketed word is the setting
            std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
            std::string setting;
            std::getline(in, setting);
            return in && setting.find("[never]") == std::string::npos;
        } catch (...) {
            return false;
        }
    }();
    return on;
#endif
}

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

bool MappedArray(std::size_t Bytes) { return Bytes >= kLargeArrayBytes && HugePagesOn(); }
std::size_t HugePagesFor(std::size_t Bytes) { return (Bytes + kHugePage - 1) & ~(kHugePage - 1); }
} // namespace

void* AllocateLargeArray(std::size_t Bytes, bool Zero) {
#ifndef ZYNT_BLOCKS_FROM_HEAP
    if (MappedArray(Bytes)) {
        return MapAlignedRun(HugePagesFor(Bytes), kHugePage);
    }
#endif
    void* array = Bytes >= kPage ? std::aligned_alloc(kPage, (Bytes + kPage - 1) & ~(kPage - 1))
                                 : std::malloc(std::max<std::size_t>(Bytes, 1));
    if (array == nullptr) throw std::bad_alloc();
    if (Zero) std::memset(array, 0, Bytes);
    return array;
}

void FreeLargeArray(void* Array, std::size_t Bytes) noexcept {
    if (Array == nullptr) return;
#ifndef ZYNT_BLOCKS_FROM_HEAP
    if (MappedArray(Bytes)) {
        ::munmap(Array, HugePagesFor(Bytes));
        return;
    }
#endif
    std::free(Array);
}

} // namespace zynt
