#pragma once
// Entries of a chain: TFloatItem and its three classes, the factory
// NewItem and the global selector Precision.
//
// Representation. An entry is a plain object: the link `Next` and its value,
// a double (TRealItem, TDoubleItem: 16 bytes) or an 80-bit number
// (TExtendedItem: 24 bytes). There is no vtable: the class of an entry is
// recorded once per slab of the entry pool, and the inline accessors of
// TFloatItem dispatch on it with one well-predicted branch. Each entry's class
// is chosen by Precision when it is created, so one chain may mix classes.
//
// Hot-loop accessors (inline, no call, no virtual dispatch):
//   e->GetValue()   the value widened to 80 bits
//   e->SetValue(v)  stores v, rounded once (ties to even) for a 64-bit entry;
//                   EOverflow beyond the double range
//   e->AddValue(x)  value := value + x, added in 80 bits, rounded once
//   e->Kind()       TItemKind::Real / Double / Extended
//   e->Next         the following entry: walk it directly
//
// Lifetime. Entries are created only by NewItem / NewItemOfKind and freed only
// by FreeItem / FreeChain (`new` and `delete` on them do not compile).
//
// The entry pool. Each thread bumps a pointer through its own current slab,
// one per class and one for the rows of chains (NewRowPlace): 256 KiB
// aligned to its size, so an entry finds its slab's header by masking its
// address. A slab counts its live entries atomically; freeing an entry, on
// any thread, decrements that count, and the slab is emptied when it
// reaches 0 and no thread allocates from it any more. Freed
// entries are not reused within their slab, but an emptied slab is: it waits,
// with its pages still resident, in a process-wide cache bounded by
// min(64 MiB, 1/16 of the machine's memory), and refills on any thread take
// from the cache before mapping fresh memory, because touching fresh pages was
// the dominant cost of a solver that builds and frees its entries on every
// run. Emptied slabs beyond the bound go back to the system at once. Fresh
// slabs are mapped eight at a time, a 2 MiB group in huge pages where the
// system allows them; the group's other slabs wait for the next refills.
// TrimEntryPool gives back the calling thread's current slabs and the whole
// cache; at most one current slab per class, and one of rows, per thread
// outlives a run otherwise (until TrimEntryPool or the thread's end).
// FreeChain takes one atomic step per slab, not per entry. Under AddressSanitizer a freed entry is
// poisoned (a later use is reported, a second free aborts), a cached slab is
// poisoned but for its link in the cache, and slabs come from the C heap, so
// LeakSanitizer reports a slab whose entries were never freed; a cached slab
// holds no entry and stays reachable from the cache.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "text/Extended.h"

namespace zynt {

/// The precision selector: 0 REAL, 1 DOUBLE, 2 EXTENDED. Written by the GUI
/// thread, read by NewItem on the worker thread at every call.
inline std::atomic<std::uint16_t> Precision{0};

/// The class of an entry; the numbers are the values of Precision.
enum class TItemKind : std::uint8_t { Real = 0, Double = 1, Extended = 2 };

namespace pool {
/// Size and alignment of one slab of the entry pool.
inline constexpr std::size_t kSlabBytes = std::size_t{1} << 18;  // 256 KiB
/// The header at the start of every slab.
struct alignas(64) TSlabHeader {
    std::atomic<std::int64_t> Live{0};  // live entries; plus a large bias while a thread allocates from it
    TItemKind Kind = TItemKind::Real;
    std::uint32_t EntryBytes = 0;
};
inline const TSlabHeader* SlabOf(const void* Entry) {
    return reinterpret_cast<const TSlabHeader*>(reinterpret_cast<std::uintptr_t>(Entry) &
                                                ~(std::uintptr_t{kSlabBytes} - 1));
}
} // namespace pool

class T64BitItem;
class TExtendedItem;

/// One number in a chain. Abstract: only its three classes exist as objects.
class TFloatItem {
public:
    TFloatItem* Next;  // the following entry; nullptr at the end of the chain

    TFloatItem(const TFloatItem&) = delete;
    TFloatItem& operator=(const TFloatItem&) = delete;
    static void* operator new(std::size_t) = delete;
    static void operator delete(void*) = delete;

    TItemKind Kind() const { return pool::SlabOf(this)->Kind; }
    bool Is64() const { return Kind() != TItemKind::Extended; }

    inline Extended GetValue() const;
    inline void SetValue(Extended Value);
    inline void AddValue(Extended X);

protected:
    explicit TFloatItem(TFloatItem* next) : Next(next) {}
    ~TFloatItem() = default;
};

/// The common part of the two 64-bit classes: a link and a double.
class T64BitItem : public TFloatItem {
public:
    double Value;
    Extended GetValue() const { return Value; }
    void SetValue(Extended V) { Value = StoreDouble(V); }
    void AddValue(Extended X) { Value = StoreDouble(static_cast<Extended>(Value) + X); }

protected:
    T64BitItem(TFloatItem* next, double v) : TFloatItem(next), Value(v) {}
    ~T64BitItem() = default;
};

/// REAL: a 64-bit IEEE double (not a 32-bit format).
class TRealItem final : public T64BitItem {
public:
    static constexpr TItemKind kKind = TItemKind::Real;
    /// Creates a TRealItem holding Value in front of Next, whatever Precision says.
    static TRealItem* Create(TFloatItem* Next, Extended Value);

private:
    friend class TEntryPool;
    TRealItem(TFloatItem* next, double v) : T64BitItem(next, v) {}
};

/// DOUBLE: a 64-bit IEEE double; behaves exactly like TRealItem.
class TDoubleItem final : public T64BitItem {
public:
    static constexpr TItemKind kKind = TItemKind::Double;
    static TDoubleItem* Create(TFloatItem* Next, Extended Value);

private:
    friend class TEntryPool;
    TDoubleItem(TFloatItem* next, double v) : T64BitItem(next, v) {}
};

/// EXTENDED: the 80-bit value (64-bit significand with explicit integer bit,
/// then sign and 15-bit exponent) right after Next. The member is packed so
/// the entry takes 24 bytes instead of 32; x87 loads and stores need no alignment.
class TExtendedItem final : public TFloatItem {
public:
    Extended Value __attribute__((packed));
    static constexpr TItemKind kKind = TItemKind::Extended;
    static TExtendedItem* Create(TFloatItem* Next, Extended Value);
    Extended GetValue() const { return Value; }
    /// Stores V unchanged; an infinity or NaN (an unchecked fault upstream) raises.
    void SetValue(Extended V) { Value = CheckExtended(V); }
    void AddValue(Extended X) { Value = CheckExtended(Value + X); }

private:
    friend class TEntryPool;
    TExtendedItem(TFloatItem* next, Extended v) : TFloatItem(next), Value(v) {}
};

static_assert(sizeof(TRealItem) == 16 && sizeof(TDoubleItem) == 16, "a 64-bit entry is a link and a double");
static_assert(sizeof(TExtendedItem) == 24, "an 80-bit entry is a link and 10 bytes");

inline Extended TFloatItem::GetValue() const {
    if (Kind() == TItemKind::Extended) [[unlikely]]
        return static_cast<const TExtendedItem*>(this)->GetValue();
    return static_cast<const T64BitItem*>(this)->Value;
}
inline void TFloatItem::SetValue(Extended V) {
    if (Kind() == TItemKind::Extended) [[unlikely]]
        return static_cast<TExtendedItem*>(this)->SetValue(V);
    static_cast<T64BitItem*>(this)->Value = StoreDouble(V);
}
inline void TFloatItem::AddValue(Extended X) {
    if (Kind() == TItemKind::Extended) [[unlikely]]
        return static_cast<TExtendedItem*>(this)->AddValue(X);
    double& d = static_cast<T64BitItem*>(this)->Value;
    d = StoreDouble(static_cast<Extended>(d) + X);
}

/// A new entry of the class Precision selects (read anew at every call),
/// holding Value (rounded to its format), in front of Next. The caller owns it
/// until it links it into a row. Raises EOverflow for a value beyond a 64-bit
/// entry's range, std::bad_alloc when memory is exhausted.
TFloatItem* NewItem(TFloatItem* Next, Extended Value);
/// A new entry of the given class, whatever Precision says.
TFloatItem* NewItemOfKind(TItemKind Kind, TFloatItem* Next, Extended Value);
/// Count new entries of 0, linked in order, the last one in front of Next;
/// returns the first (Next itself for Count 0). Precision is read once and
/// chooses the class of all of them. The entries lie side by side in memory
/// but where a slab ends, so a walk along them runs at the memory's pace.
/// Building a row this way costs a fraction of Count NewItem calls.
TFloatItem* NewChain(std::size_t Count, TFloatItem* Next);
/// The same with the values Values[0 … Count − 1] stored as they are, for
/// entries of 64 bits (REAL, DOUBLE): one pass that writes each entry once.
/// Raises std::logic_error when Precision selects 80-bit entries.
TFloatItem* NewChainOfDoubles(const double* Values, std::size_t Count, TFloatItem* Next);
/// Frees one entry (nullptr: nothing). Does not look at or free Item->Next.
void FreeItem(TFloatItem* Item) noexcept;
/// Frees Head and every entry after it along the Next links.
void FreeChain(TFloatItem* Head) noexcept;
/// Frees the Count entries that lie side by side from Head on, each linked
/// to its neighbour in memory (as NewChain lays a chain out within a slab),
/// without reading them: the caller has walked them once and knows. Does not
/// free what the last one links to.
void FreeSideBySide(TFloatItem* Head, std::size_t Count) noexcept;

/// The place of one row of a chain (TDLineItem, Rows.h), from the pool's
/// slabs as entries are, a slab of rows per thread: a matrix's thousands of
/// rows cost a pointer bump each on pages already faulted in, and a row is
/// freed on any thread as an entry is.
inline constexpr std::size_t kRowPlaceBytes = 64;
void* NewRowPlace();
void FreeRowPlace(void* Place) noexcept;

/// Fresh memory for Count entries of class Kind that are about to be created
/// (a band matrix knows its size before it is formed): what the cache of
/// emptied slabs cannot serve is obtained at once and its pages faulted in on
/// two cores, instead of slab by slab on the thread that fills them. Below
/// 16 MiB, and under AddressSanitizer, it does nothing; a failure to obtain the
/// memory leaves the entries to come to fail as they would have. Fresh slabs
/// the entries did not take are given back when it goes (but the few a refill
/// keeps in any case).
class TEntryReserve {
public:
    /// Count entries of class Kind and the places of Rows rows.
    TEntryReserve(TItemKind Kind, std::size_t Count, std::size_t Rows = 0) noexcept;
    ~TEntryReserve();
    TEntryReserve(const TEntryReserve&) = delete;
    TEntryReserve& operator=(const TEntryReserve&) = delete;
};

/// Whether Item is an entry of class T.
template <class T>
bool IsA(const TFloatItem* Item) {
    return Item != nullptr && Item->Kind() == T::kKind;
}

/// Statistics of the entry pool, over all threads.
struct TEntryPoolStats {
    std::int64_t Slabs = 0;            // slabs in use: holding live entries or a thread's current slab
    std::int64_t SlabBytes = 0;        // their bytes
    std::int64_t SlabsEver = 0;        // fresh slabs obtained from the system since the start
    std::int64_t SlabsReused = 0;      // refills served from the cache since the start
    std::int64_t CachedSlabs = 0;      // emptied slabs kept for reuse
    std::int64_t CachedBytes = 0;      // their bytes
    std::int64_t CacheLimitBytes = 0;  // the bound on CachedBytes
    std::int64_t FreshSlabs = 0;       // obtained from the system, not yet taken by a refill
};
TEntryPoolStats EntryPoolStats();
/// Gives back the calling thread's current slabs that hold no live entry
/// (normally done when the thread ends) and every cached slab to the system.
/// Tests call it to see every byte freed.
void TrimEntryPool() noexcept;
/// Sets the bound on the cache of emptied slabs (rounded down to whole slabs;
/// 0 disables it), gives back the slabs beyond it, and returns the old bound.
std::size_t SetEntryPoolCacheLimit(std::size_t Bytes) noexcept;

/// While one lives on a thread, the slabs that thread empties beyond the
/// cache's bound go back to the system together, 16 MiB at a time and the
/// rest when the outermost one ends, each run of neighbours in memory with
/// one call: a slab given back alone splits the huge page it lies in and
/// costs a call of its own (some 20 ms for the 570 slabs a band matrix of
/// 210 MB leaves beyond the cache; runs of neighbours take a few). A
/// method's freeing of its matrix holds one. Under
/// AddressSanitizer, where slabs come from the C heap, each goes back at once.
class TSlabReleaseBatch {
public:
    TSlabReleaseBatch() noexcept;
    ~TSlabReleaseBatch();
    TSlabReleaseBatch(const TSlabReleaseBatch&) = delete;
    TSlabReleaseBatch& operator=(const TSlabReleaseBatch&) = delete;
};

} // namespace zynt
