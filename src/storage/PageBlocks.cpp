#include "storage/PageBlocks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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
constexpr std::size_t kHugePage = std::size_t{2} << 20;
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
    for (std::uintptr_t at = begin; at < end; at += kHugePage)
        ::madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(kHugePage, end - at), kPopulateWrite);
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
    const std::size_t half = (Bytes / 2) & ~(kHugePage - 1);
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
constexpr std::size_t kPage = 4096;

std::size_t PagesFor(std::size_t Bytes) { return (Bytes + kPage - 1) & ~(kPage - 1); }

#ifndef ZYNT_BLOCKS_FROM_HEAP
/// The chunks of fresh memory in huge pages that large arrays are carved
/// from, a page apart, so that the arrays of a run share huge pages instead
/// of each faulting in (and the system zeroing) one or two of its own. A
/// chunk is address space: only the huge pages its arrays touch cost. The
/// space above a chunk's highest live array is carved again; a chunk goes
/// back to the system with its last array.
class ArrayChunks {
public:
    void* Allocate(std::size_t Bytes, bool Zero) {
        Bytes = PagesFor(Bytes);
        const std::lock_guard<std::mutex> lock(lock_);
        if (chunks_.empty() || chunks_.back().Size - chunks_.back().Top < Bytes) {
            const std::size_t size = std::max(kChunkBytes, (Bytes + kHugePage - 1) & ~(kHugePage - 1));
            chunks_.reserve(chunks_.size() + 1);
            Chunk fresh;
            fresh.Begin = static_cast<unsigned char*>(MapAlignedRun(size, kHugePage));
            fresh.Size = size;
            chunks_.push_back(std::move(fresh));
        }
        Chunk& chunk = chunks_.back();
        try {
            chunk.Live.push_back({chunk.Top, Bytes});
        } catch (...) {
            if (chunk.Live.empty()) Drop(chunks_.size() - 1);
            throw;
        }
        const std::size_t at = chunk.Top;
        chunk.Top += Bytes;
        inUse_ += Bytes;
        // below the high-water mark an earlier array has left its values
        if (Zero && at < chunk.Fresh) std::memset(chunk.Begin + at, 0, std::min(chunk.Fresh, chunk.Top) - at);
        chunk.Fresh = std::max(chunk.Fresh, chunk.Top);
        return chunk.Begin + at;
    }

    /// False when Array is no chunk's.
    bool Free(void* Array) noexcept {
        const auto* array = static_cast<const unsigned char*>(Array);
        const std::lock_guard<std::mutex> lock(lock_);
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            Chunk& chunk = chunks_[c];
            if (array < chunk.Begin || array >= chunk.Begin + chunk.Size) continue;
            const auto at = static_cast<std::size_t>(array - chunk.Begin);
            const auto piece = std::find_if(chunk.Live.begin(), chunk.Live.end(),
                                            [at](const Piece& P) { return P.At == at; });
            if (piece != chunk.Live.end()) {
                inUse_ -= piece->Bytes;
                chunk.Live.erase(piece);
            }
            if (chunk.Live.empty()) {
                Drop(c);
            } else {
                chunk.Top = 0;
                for (const Piece& p : chunk.Live) chunk.Top = std::max(chunk.Top, p.At + p.Bytes);
            }
            return true;
        }
        return false;
    }

    std::size_t InUse() noexcept {
        const std::lock_guard<std::mutex> lock(lock_);
        return inUse_;
    }

private:
    static constexpr std::size_t kChunkBytes = std::size_t{32} << 20;
    struct Piece {
        std::size_t At;
        std::size_t Bytes;
    };
    struct Chunk {
        unsigned char* Begin = nullptr;
        std::size_t Size = 0;
        std::size_t Top = 0;    // carved up to here
        std::size_t Fresh = 0;  // never carved from here on: zero as the system gave it
        std::vector<Piece> Live;
    };
    void Drop(std::size_t C) noexcept {
        ::munmap(chunks_[C].Begin, chunks_[C].Size);
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(C));
    }

    std::mutex lock_;
    std::vector<Chunk> chunks_;
    std::size_t inUse_ = 0;
};

// left to the end of the process: arrays may still be freed by the destructors of other statics
ArrayChunks& Chunks() {
    static auto* const chunks = new ArrayChunks;
    return *chunks;
}
#endif
} // namespace

void* AllocateLargeArray(std::size_t Bytes, bool Zero) {
#ifndef ZYNT_BLOCKS_FROM_HEAP
    if (Bytes >= kLargeArrayBytes && HugePagesOn()) return Chunks().Allocate(Bytes, Zero);
#endif
    void* array = Bytes >= kPage ? std::aligned_alloc(kPage, PagesFor(Bytes))
                                 : std::malloc(std::max<std::size_t>(Bytes, 1));
    if (array == nullptr) throw std::bad_alloc();
    if (Zero) std::memset(array, 0, Bytes);
    return array;
}

std::size_t LargeArrayBytesInUse() noexcept {
#ifndef ZYNT_BLOCKS_FROM_HEAP
    if (HugePagesOn()) return Chunks().InUse();
#endif
    return 0;
}

void FreeLargeArray(void* Array, std::size_t Bytes) noexcept {
    if (Array == nullptr) return;
#ifndef ZYNT_BLOCKS_FROM_HEAP
    if (Bytes >= kLargeArrayBytes && HugePagesOn() && Chunks().Free(Array)) return;
#endif
    std::free(Array);
}

} // namespace zynt
