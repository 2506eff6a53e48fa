// The entry pool and the entry factories. See Items.h for the design.

#include "storage/Items.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include <unistd.h>

#include "storage/PageBlocks.h"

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

// Fresh slabs come eight at a time: a group of 2 MiB from MapAlignedBlock
// (faulted in with one call, in huge pages where the system allows them); the
// rest of a group waits in FreshSlabs for the next refills on any thread.
// Under AddressSanitizer slabs come one by one from the C heap instead.
constexpr std::size_t kGroupSlabs = 8;

struct TFreshSlabs {
    std::mutex Lock;
    std::vector<void*> Slabs;  // the next one last
};

TFreshSlabs& FreshSlabs() {
    static TFreshSlabs* const fresh = new TFreshSlabs;  // never destroyed, like the cache
    return *fresh;
}

void* MapSlab() {
#ifdef ZYNT_ASAN
    return MapAlignedBlock(kSlabBytes);  // the C heap gives a block back only whole
#else
    TFreshSlabs& fresh = FreshSlabs();
    const std::lock_guard<std::mutex> lock(fresh.Lock);
    if (!fresh.Slabs.empty()) {
        void* slab = fresh.Slabs.back();
        fresh.Slabs.pop_back();
        return slab;
    }
    fresh.Slabs.reserve(kGroupSlabs);
    const auto group = reinterpret_cast<std::uintptr_t>(MapAlignedBlock(kGroupSlabs * kSlabBytes));
    for (std::size_t k = kGroupSlabs - 1; k > 0; --k) fresh.Slabs.push_back(reinterpret_cast<void*>(group + k * kSlabBytes));
    return reinterpret_cast<void*>(group);
#endif
}

void UnmapSlab(void* Slab) noexcept {
    ZYNT_UNPOISON(Slab, kSlabBytes);
    UnmapAlignedBlock(Slab, kSlabBytes);
}

// The cache of emptied slabs. Even pre-faulted, a fresh slab costs the kernel
// a page fault's work per page, which made a solver that builds and frees a
// few tens of MiB of entries per run spend most of its time there. An emptied
// slab therefore waits here, its pages still resident, for the next refill on
// any thread; beyond the limit it goes back to the system at once, so a freed
// matrix still leaves the process except for the limit's worth of slabs.
// Slabs pass through here once per 256 KiB of entries, so a mutex is cheap.
// The cache is never destroyed: another thread may empty a slab while the
// process exits; a cached slab stays reachable from it, so LeakSanitizer does
// not count it as a leak (the entries it held were all freed).
struct TCachedSlab {
    TCachedSlab* Next;
};

constexpr std::size_t kMaxCacheBytes = std::size_t{64} << 20;

/// The default limit: 64 MiB, or a sixteenth of the machine's memory if less.
std::int64_t DefaultCacheSlabs() {
    std::size_t bytes = kMaxCacheBytes;
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) bytes = std::min(bytes, static_cast<std::size_t>(pages) * static_cast<std::size_t>(page) / 16);
    return static_cast<std::int64_t>(bytes / kSlabBytes);
}

struct TSlabCache {
    std::mutex Lock;
    TCachedSlab* Head = nullptr;  // most recently emptied first: its pages are likelier in cache
    std::int64_t Count = 0;
    std::int64_t Limit = DefaultCacheSlabs();
    std::int64_t Reused = 0;
};

TSlabCache& Cache() {
    static TSlabCache* const cache = new TSlabCache;
    return *cache;
}

/// Releases a list of slabs taken out of the cache.
void UnmapList(TCachedSlab* List) noexcept {
    while (List != nullptr) {
        TCachedSlab* next = List->Next;
        UnmapSlab(List);
        List = next;
    }
}

/// A slab for a refill: a cached one if any, else a fresh one.
void* TakeSlab() {
    {
        TSlabCache& c = Cache();
        std::lock_guard<std::mutex> lock(c.Lock);
        if (TCachedSlab* s = c.Head) {
            c.Head = s->Next;
            --c.Count;
            ++c.Reused;
            return s;
        }
    }
    void* mem = MapSlab();
    gSlabsEver.fetch_add(1, std::memory_order_relaxed);
    return mem;
}

// The slabs a thread empties beyond the cache's bound while a
// TSlabReleaseBatch lives on it, given back together.
constexpr std::size_t kBatchSlabs = 64;  // 16 MiB
struct TReleaseBatch {
    int Depth = 0;
    std::size_t Count = 0;
    void* Slabs[kBatchSlabs];
};
thread_local TReleaseBatch tBatch;

/// Gives back the batch's slabs, each run of neighbours in memory with one call.
void UnmapBatch(TReleaseBatch& Batch) noexcept {
    void** const slabs = Batch.Slabs;
    std::sort(slabs, slabs + Batch.Count);
    for (std::size_t k = 0; k < Batch.Count;) {
        std::size_t end = k + 1;
        while (end < Batch.Count && static_cast<char*>(slabs[end]) == static_cast<char*>(slabs[end - 1]) + kSlabBytes)
            ++end;
        UnmapAlignedBlock(slabs[k], (end - k) * kSlabBytes);
        k = end;
    }
    Batch.Count = 0;
}

/// Keeps an emptied slab in the cache, or gives it back when the cache is full.
void CacheSlab(void* Mem) noexcept {
    auto* s = ::new (Mem) TCachedSlab{nullptr};
    {
        TSlabCache& c = Cache();
        std::lock_guard<std::mutex> lock(c.Lock);
        if (c.Count < c.Limit) {
            s->Next = c.Head;
            // All but the link stays poisoned while cached, header included,
            // so a stale entry pointer is reported even through Kind(). The
            // link stays readable: LeakSanitizer ignores pointers in poisoned
            // memory and would take the slabs behind it for leaks.
            ZYNT_POISON(reinterpret_cast<char*>(s) + sizeof(TCachedSlab), kSlabBytes - sizeof(TCachedSlab));
            c.Head = s;
            ++c.Count;
            return;
        }
    }
#ifndef ZYNT_ASAN
    if (tBatch.Depth > 0) {
        tBatch.Slabs[tBatch.Count++] = s;
        if (tBatch.Count == kBatchSlabs) UnmapBatch(tBatch);
        return;
    }
#endif
    UnmapSlab(s);
}

void ReleaseSlab(TSlabHeader* Slab) noexcept {
    Slab->~TSlabHeader();
    gSlabs.fetch_sub(1, std::memory_order_relaxed);
    CacheSlab(Slab);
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

    /// Count entries of class T, linked in order, the last in front of Next;
    /// entry i holds ValueAt(i).
    template <class T, class Values>
    TFloatItem* Chain(std::size_t Count, TFloatItem* Next, const Values& ValueAt) {
        constexpr std::size_t bytes = sizeof(T);
        TBump& b = bump_[static_cast<int>(T::kKind)];
        TFloatItem* head = Next;
        TFloatItem** link = &head;
        std::size_t made = 0;
        while (made < Count) {
            if (static_cast<std::size_t>(b.End - b.Cur) < bytes) {
                try {
                    Refill(b, T::kKind);
                } catch (...) {
                    // Give back what was built; Next stays the caller's.
                    *link = nullptr;
                    if (head != nullptr) FreeChain(head);
                    throw;
                }
            }
            const std::size_t fit = std::min(Count - made, static_cast<std::size_t>(b.End - b.Cur) / bytes);
            char* const p = b.Cur;
            ZYNT_UNPOISON(p, fit * bytes);
            for (std::size_t i = 0; i + 1 < fit; ++i)
                ::new (p + i * bytes) T(reinterpret_cast<T*>(p + (i + 1) * bytes), ValueAt(made + i));
            T* const last = ::new (p + (fit - 1) * bytes) T(Next, ValueAt(made + fit - 1));
            *link = reinterpret_cast<T*>(p);
            link = &last->Next;
            b.Cur += fit * bytes;
            b.Handed += static_cast<std::int64_t>(fit);
            made += fit;
        }
        return head;
    }

    /// A place of kRowPlaceBytes for a row, from the thread's slab of rows.
    void* AllocateRow() {
        TBump& b = bump_[kRowBump];
        if (static_cast<std::size_t>(b.End - b.Cur) < kRowPlaceBytes) [[unlikely]]
            Refill(b, TItemKind::Real, kRowPlaceBytes);
        void* p = b.Cur;
        b.Cur += kRowPlaceBytes;
        ++b.Handed;
        ZYNT_UNPOISON(p, kRowPlaceBytes);
        return p;
    }

    template <class T, class V>
    static T* Construct(void* Place, TFloatItem* Next, V Value) {
        return ::new (Place) T(Next, Value);
    }

private:
    // the bump of the slabs that hold rows, after those of the entry classes
    static constexpr int kRowBump = 3;

    /// A fresh slab for b, of places of Bytes (a class's entries by default).
    static void Refill(TBump& b, TItemKind Kind, std::uint32_t Bytes = 0) {
        void* mem = TakeSlab();
        ZYNT_UNPOISON(mem, kHeaderBytes);
        auto* slab = ::new (mem) TSlabHeader();
        slab->Live.store(kCurrentBias, std::memory_order_relaxed);
        slab->Kind = Kind;
        slab->EntryBytes = Bytes != 0 ? Bytes : EntryBytesOf(Kind);
        char* payload = static_cast<char*>(mem) + kHeaderBytes;
        ZYNT_POISON(payload, kSlabBytes - kHeaderBytes);
        gSlabs.fetch_add(1, std::memory_order_relaxed);
        b.Retire();
        b.Slab = slab;
        b.Cur = payload;
        b.End = static_cast<char*>(mem) + kSlabBytes;
        b.Handed = 0;
    }

    TBump bump_[4];
};

namespace {
thread_local TEntryPool tPool;

#ifdef ZYNT_ASAN
[[noreturn]] void ReportDoubleFree(const void* Item) {
    std::fprintf(stderr, "ZYNT entry pool: entry %p freed twice (or never allocated)\n", Item);
    std::abort();
}
#endif

/// Poisons one entry or row on its way out (checks for a second free under ASan).
inline void Retire(void* Item, const TSlabHeader* Slab) noexcept {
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

namespace {

/// Count entries of the class precision P selects, linked in order, the last
/// in front of Next; entry i holds ValueAt(i).
template <class Values>
TFloatItem* ChainOfPrecision(std::uint16_t P, std::size_t Count, TFloatItem* Next, const Values& ValueAt) {
    switch (P) {
    case 0:
        return tPool.Chain<TRealItem>(Count, Next, ValueAt);
    case 1:
        return tPool.Chain<TDoubleItem>(Count, Next, ValueAt);
    default:
        return tPool.Chain<TExtendedItem>(Count, Next, ValueAt);
    }
}

} // namespace

TFloatItem* NewChain(std::size_t Count, TFloatItem* Next) {
    return ChainOfPrecision(Precision.load(std::memory_order_relaxed), Count, Next, [](std::size_t) { return 0.0; });
}

TFloatItem* NewChainOfDoubles(const double* Values, std::size_t Count, TFloatItem* Next) {
    const std::uint16_t p = Precision.load(std::memory_order_relaxed);
    if (p >= 2) throw std::logic_error("a chain of doubles for entries of 80 bits");
    return ChainOfPrecision(p, Count, Next, [Values](std::size_t I) { return Values[I]; });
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

void* NewRowPlace() { return tPool.AllocateRow(); }

void FreeRowPlace(void* Place) noexcept {
    if (Place == nullptr) return;
    TSlabHeader* slab = HeaderOf(Place);
    Retire(Place, slab);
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

void FreeSideBySide(TFloatItem* Head, std::size_t Count) noexcept {
    if (Head == nullptr || Count == 0) return;
    TSlabHeader* slab = HeaderOf(Head);
    // neighbours in memory lie in one slab: a slab's end breaks a chain
    for (std::size_t k = 0; k < Count; ++k)
        Retire(reinterpret_cast<TFloatItem*>(reinterpret_cast<char*>(Head) + k * slab->EntryBytes), slab);
    Drop(slab, static_cast<std::int64_t>(Count));
}

TEntryPoolStats EntryPoolStats() {
    TEntryPoolStats s;
    s.Slabs = gSlabs.load(std::memory_order_relaxed);
    s.SlabBytes = s.Slabs * static_cast<std::int64_t>(kSlabBytes);
    s.SlabsEver = gSlabsEver.load(std::memory_order_relaxed);
    TSlabCache& c = Cache();
    std::lock_guard<std::mutex> lock(c.Lock);
    s.CachedSlabs = c.Count;
    s.CachedBytes = c.Count * static_cast<std::int64_t>(kSlabBytes);
    s.CacheLimitBytes = c.Limit * static_cast<std::int64_t>(kSlabBytes);
    s.SlabsReused = c.Reused;
#ifndef ZYNT_ASAN
    TFreshSlabs& fresh = FreshSlabs();
    const std::lock_guard<std::mutex> freshLock(fresh.Lock);
    s.FreshSlabs = static_cast<std::int64_t>(fresh.Slabs.size());
#endif
    return s;
}

std::size_t SetEntryPoolCacheLimit(std::size_t Bytes) noexcept {
    TSlabCache& c = Cache();
    TCachedSlab* excess = nullptr;
    std::int64_t old = 0;
    {
        std::lock_guard<std::mutex> lock(c.Lock);
        old = c.Limit;
        c.Limit = static_cast<std::int64_t>(Bytes / kSlabBytes);
        // Keep the most recently cached slabs, give back the rest.
        if (c.Count > c.Limit) {
            if (c.Limit == 0) {
                excess = c.Head;
                c.Head = nullptr;
            } else {
                TCachedSlab* last = c.Head;  // the last slab kept
                for (std::int64_t i = 1; i < c.Limit; ++i) last = last->Next;
                excess = last->Next;
                last->Next = nullptr;
            }
            c.Count = c.Limit;
        }
    }
    UnmapList(excess);
    return static_cast<std::size_t>(old) * kSlabBytes;
}

void TrimEntryPool() noexcept {
    tPool.Trim();
    TSlabCache& c = Cache();
    TCachedSlab* all = nullptr;
    {
        std::lock_guard<std::mutex> lock(c.Lock);
        all = c.Head;
        c.Head = nullptr;
        c.Count = 0;
    }
    UnmapList(all);
}

TSlabReleaseBatch::TSlabReleaseBatch() noexcept { ++tBatch.Depth; }

TSlabReleaseBatch::~TSlabReleaseBatch() {
    if (--tBatch.Depth == 0 && tBatch.Count > 0) UnmapBatch(tBatch);
}

TEntryReserve::TEntryReserve(TItemKind Kind, std::size_t Count, std::size_t Rows) noexcept {
#ifdef ZYNT_ASAN
    (void)Kind;
    (void)Count;
    (void)Rows;
#else
    constexpr std::size_t kGroupBytes = kGroupSlabs * kSlabBytes;
    constexpr std::size_t kWorthBytes = std::size_t{16} << 20;
    const std::size_t perSlab = (kSlabBytes - kHeaderBytes) / EntryBytesOf(Kind);
    constexpr std::size_t rowsPerSlab = (kSlabBytes - kHeaderBytes) / kRowPlaceBytes;
    // the full slabs, one for the remainder, one for the current slab a refill leaves partly used
    std::size_t slabs = Count / perSlab + 2;
    if (Rows > 0) slabs += Rows / rowsPerSlab + 2;
    std::size_t have = 0;
    {
        TSlabCache& c = Cache();
        const std::lock_guard<std::mutex> lock(c.Lock);
        have = static_cast<std::size_t>(c.Count);
    }
    TFreshSlabs& fresh = FreshSlabs();
    {
        const std::lock_guard<std::mutex> lock(fresh.Lock);
        have += fresh.Slabs.size();
    }
    if (slabs <= have || (slabs - have) * kSlabBytes < kWorthBytes) return;
    const std::size_t groups = (slabs - have + kGroupSlabs - 1) / kGroupSlabs;
    char* run = nullptr;
    try {
        run = static_cast<char*>(MapAlignedRun(groups * kGroupBytes, kGroupBytes));
        // the kernel's zeroing of the pages, outside the lock
        FaultInForWritingOnTwoCores(run, groups * kGroupBytes);
        const std::lock_guard<std::mutex> lock(fresh.Lock);
        fresh.Slabs.reserve(fresh.Slabs.size() + groups * kGroupSlabs);
        // taken from the back: the first slab of the run first
        for (std::size_t k = groups * kGroupSlabs; k > 0; --k) fresh.Slabs.push_back(run + (k - 1) * kSlabBytes);
    } catch (...) {
        // no memory now: the entries will find out for themselves
        if (run != nullptr) UnmapAlignedBlock(run, groups * kGroupBytes);
    }
#endif
}

TEntryReserve::~TEntryReserve() {
#ifndef ZYNT_ASAN
    std::vector<void*> surplus;
    {
        TFreshSlabs& fresh = FreshSlabs();
        const std::lock_guard<std::mutex> lock(fresh.Lock);
        while (fresh.Slabs.size() >= kGroupSlabs) {
            surplus.push_back(fresh.Slabs.back());
            fresh.Slabs.pop_back();
        }
    }
    for (void* slab : surplus) UnmapSlab(slab);
#endif
}

} // namespace zynt
