// The entry pool and the entry factories. See Items.h for the design.

#include "storage/Items.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZYNT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZYNT_ASAN 1
#endif
#endif

#ifdef ZYNT_ASAN
#include <sanitizer/asan_interface.h>
#define ZYNT_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ZYNT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ZYNT_POISON(p, n) ((void)(p), (void)(n))
#define ZYNT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace zynt {

using pool::kSlabBytes;
using pool::TSlabHeader;

namespace {

// While a slab is a thread's current slab its counter carries this bias
// instead of counting allocations one by one; retiring the slab takes back
// the bias less the entries handed out, so no allocation touches an atomic.
constexpr std::int64_t kCurrentBias = std::int64_t{1} << 40;
constexpr std::size_t kHeaderBytes = sizeof(TSlabHeader);
static_assert(kHeaderBytes == 64);

std::atomic<std::int64_t> gSlabs{0};
std::atomic<std::int64_t> gSlabsEver{0};

constexpr std::uint32_t EntryBytesOf(TItemKind Kind) {
    return Kind == TItemKind::Extended ? sizeof(TExtendedItem) : sizeof(TDoubleItem);
}

TSlabHeader* HeaderOf(void* Entry) {
    return reinterpret_cast<TSlabHeader*>(reinterpret_cast<std::uintptr_t>(Entry) &
                                          ~(std::uintptr_t{kSlabBytes} - 1));
}

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;
#endif

// Slabs come straight from the kernel and go back to it when they empty, so
// the memory of a freed matrix leaves the process at once. Under
// AddressSanitizer they come from the C heap instead, where LeakSanitizer
// sees a slab that is never freed.
void* MapSlab() {
#ifdef ZYNT_ASAN
    void* mem = std::aligned_alloc(kSlabBytes, kSlabBytes);
    if (mem == nullptr) throw std::bad_alloc();
    return mem;
#else
    // Map twice the size and cut the aligned slab out of it.
    void* raw = ::mmap(nullptr, 2 * kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kSlabBytes - 1) & ~(std::uintptr_t{kSlabBytes} - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t tail = aligned + kSlabBytes;
    if (start + 2 * kSlabBytes > tail) ::munmap(reinterpret_cast<void*>(tail), start + 2 * kSlabBytes - tail);
    // Every page of a slab is written soon; faulting them in with one call is
    // many times cheaper than one fault per page (the call may be unknown to
    // an old kernel, which then faults page by page as usual).
    ::madvise(reinterpret_cast<void*>(aligned), kSlabBytes, kPopulateWrite);
    return reinterpret_cast<void*>(aligned);
#endif
}

void UnmapSlab(void* Slab) noexcept {
#ifdef ZYNT_ASAN
    ZYNT_UNPOISON(Slab, kSlabBytes);
    std::free(Slab);
#else
    ::munmap(Slab, kSlabBytes);
#endif
}

void ReleaseSlab(TSlabHeader* Slab) noexcept {
    Slab->~TSlabHeader();
    UnmapSlab(Slab);
    gSlabs.fetch_sub(1, std::memory_order_relaxed);
}

/// Takes N from the slab's counter; the one that brings it to 0 releases the slab.
void Drop(TSlabHeader* Slab, std::int64_t N) noexcept {
    if (Slab->Live.fetch_sub(N, std::memory_order_acq_rel) == N) ReleaseSlab(Slab);
}

struct TBump {
    char* Cur = nullptr;
    char* End = nullptr;
    TSlabHeader* Slab = nullptr;
    std::int64_t Handed = 0;  // entries handed out from Slab

    void Retire() noexcept {
        if (Slab == nullptr) return;
        TSlabHeader* s = Slab;
        const std::int64_t handed = Handed;
        Slab = nullptr;
        Cur = End = nullptr;
        Handed = 0;
        Drop(s, kCurrentBias - handed);
    }
};

} // namespace

/// The per-thread part of the entry pool: one bump slab per entry class.
class TEntryPool {
public:
    ~TEntryPool() { Trim(); }

    void Trim() noexcept {
        for (TBump& b : bump_) b.Retire();
    }

    void* Allocate(TItemKind Kind) {
        TBump& b = bump_[static_cast<int>(Kind)];
        const std::uint32_t bytes = EntryBytesOf(Kind);
        if (static_cast<std::size_t>(b.End - b.Cur) < bytes) [[unlikely]]
            Refill(b, Kind);
        void* p = b.Cur;
        b.Cur += bytes;
        ++b.Handed;
        ZYNT_UNPOISON(p, bytes);
        return p;
    }

    template <class T, class V>
    static T* Construct(void* Place, TFloatItem* Next, V Value) {
        return ::new (Place) T(Next, Value);
    }

private:
    static void Refill(TBump& b, TItemKind Kind) {
        void* mem = MapSlab();
        auto* slab = ::new (mem) TSlabHeader();
        slab->Live.store(kCurrentBias, std::memory_order_relaxed);
        slab->Kind = Kind;
        slab->EntryBytes = EntryBytesOf(Kind);
        char* payload = static_cast<char*>(mem) + kHeaderBytes;
        ZYNT_POISON(payload, kSlabBytes - kHeaderBytes);
        gSlabs.fetch_add(1, std::memory_order_relaxed);
        gSlabsEver.fetch_add(1, std::memory_order_relaxed);
        b.Retire();
        b.Slab = slab;
        b.Cur = payload;
        b.End = static_cast<char*>(mem) + kSlabBytes;
        b.Handed = 0;
    }

    TBump bump_[3];
};

namespace {
thread_local TEntryPool tPool;

#ifdef ZYNT_ASAN
[[noreturn]] void ReportDoubleFree(const void* Item) {
    std::fprintf(stderr, "ZYNT entry pool: entry %p freed twice (or never allocated)\n", Item);
    std::abort();
}
#endif

/// Poisons one entry on its way out (checks for a second free under ASan).
inline void Retire(TFloatItem* Item, const TSlabHeader* Slab) noexcept {
#ifdef ZYNT_ASAN
    if (__asan_address_is_poisoned(Item)) ReportDoubleFree(Item);
#endif
    ZYNT_POISON(Item, Slab->EntryBytes);
    (void)Item;
    (void)Slab;
}
} // namespace

TFloatItem* NewItemOfKind(TItemKind Kind, TFloatItem* Next, Extended Value) {
    switch (Kind) {
    case TItemKind::Real: {
        const double d = StoreDouble(Value);
        return TEntryPool::Construct<TRealItem>(tPool.Allocate(Kind), Next, d);
    }
    case TItemKind::Double: {
        const double d = StoreDouble(Value);
        return TEntryPool::Construct<TDoubleItem>(tPool.Allocate(Kind), Next, d);
    }
    default: {
        const Extended x = CheckExtended(Value);
        return TEntryPool::Construct<TExtendedItem>(tPool.Allocate(TItemKind::Extended), Next, x);
    }
    }
}

TFloatItem* NewItem(TFloatItem* Next, Extended Value) {
    const std::uint16_t p = Precision.load(std::memory_order_relaxed);
    return NewItemOfKind(p == 0 ? TItemKind::Real : p == 1 ? TItemKind::Double : TItemKind::Extended, Next, Value);
}

TRealItem* TRealItem::Create(TFloatItem* Next, Extended Value) {
    return static_cast<TRealItem*>(NewItemOfKind(kKind, Next, Value));
}
TDoubleItem* TDoubleItem::Create(TFloatItem* Next, Extended Value) {
    return static_cast<TDoubleItem*>(NewItemOfKind(kKind, Next, Value));
}
TExtendedItem* TExtendedItem::Create(TFloatItem* Next, Extended Value) {
    return static_cast<TExtendedItem*>(NewItemOfKind(kKind, Next, Value));
}

void FreeItem(TFloatItem* Item) noexcept {
    if (Item == nullptr) return;
    TSlabHeader* slab = HeaderOf(Item);
    Retire(Item, slab);
    Drop(slab, 1);
}

void FreeChain(TFloatItem* Head) noexcept {
    TSlabHeader* run = nullptr;  // the slab of the current run of entries
    std::int64_t count = 0;
    for (TFloatItem* e = Head; e != nullptr;) {
        TFloatItem* next = e->Next;
        TSlabHeader* slab = HeaderOf(e);
        Retire(e, slab);
        if (slab != run) {
            // Every entry of the previous run has been read: release its count.
            if (run != nullptr) Drop(run, count);
            run = slab;
            count = 0;
        }
        ++count;
        e = next;
    }
    if (run != nullptr) Drop(run, count);
}

TEntryPoolStats EntryPoolStats() {
    TEntryPoolStats s;
    s.Slabs = gSlabs.load(std::memory_order_relaxed);
    s.SlabBytes = s.Slabs * static_cast<std::int64_t>(kSlabBytes);
    s.SlabsEver = gSlabsEver.load(std::memory_order_relaxed);
    return s;
}

void TrimEntryPool() noexcept { tPool.Trim(); }

} // namespace zynt
