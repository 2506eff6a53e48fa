#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "StorageTestUtil.h"
#include "storage/Items.h"
#include "storage/Rows.h"

namespace zynt {
namespace {

using test::CacheLimitScope;
using test::HeldSlabs;
using test::PrecisionScope;

struct KindCase {
    std::uint16_t Precision;
    TItemKind Kind;
};

class NewItemByPrecision : public ::testing::TestWithParam<KindCase> {};

TEST_P(NewItemByPrecision, CreatesTheSelectedClassInFrontOfNext) {
    PrecisionScope p(GetParam().Precision);
    TFloatItem* e = NewItem(nullptr, 1);
    TFloatItem* item = NewItem(e, 2.5L);
    EXPECT_EQ(item->Kind(), GetParam().Kind);
    EXPECT_EQ(item->Next, e);
    EXPECT_EQ(item->GetValue(), 2.5L);
    FreeChain(item);
}

INSTANTIATE_TEST_SUITE_P(Items, NewItemByPrecision,
                         ::testing::Values(KindCase{0, TItemKind::Real}, KindCase{1, TItemKind::Double},
                                           KindCase{2, TItemKind::Extended}));

TEST(Items, IsATellsTheClasses) {
    TFloatItem* d = TDoubleItem::Create(nullptr, 1);
    TFloatItem* r = TRealItem::Create(d, 1);
    TFloatItem* x = TExtendedItem::Create(r, 1);
    EXPECT_TRUE(IsA<TDoubleItem>(d));
    EXPECT_FALSE(IsA<TRealItem>(d));
    EXPECT_TRUE(IsA<TRealItem>(r));
    EXPECT_TRUE(IsA<TExtendedItem>(x));
    EXPECT_FALSE(IsA<TExtendedItem>(nullptr));
    FreeChain(x);
}

// The 80-bit value nearest to 0.1 is not a double: 64-bit entries round it once.
TEST(Items, SixtyFourBitEntriesRoundTheExtendedValueOnce) {
    const Extended tenth = 0.1L;
    const Extended rounded = static_cast<double>(tenth);
    ASSERT_NE(tenth, rounded);
    for (TItemKind kind : {TItemKind::Real, TItemKind::Double}) {
        TFloatItem* e = NewItemOfKind(kind, nullptr, 0);
        e->SetValue(tenth);
        EXPECT_EQ(e->GetValue(), rounded);
        FreeItem(e);
        e = NewItemOfKind(kind, nullptr, tenth);
        EXPECT_EQ(e->GetValue(), rounded) << "the factory rounds like SetValue";
        FreeItem(e);
    }
    TFloatItem* x = TExtendedItem::Create(nullptr, tenth);
    EXPECT_EQ(x->GetValue(), tenth);
    x->SetValue(-tenth / 3);
    EXPECT_EQ(x->GetValue(), -tenth / 3);
    FreeItem(x);
}

// 1 + (2^-53 + 2^-70): the 80-bit sum is 1 + 2^-53, a tie that rounds to 1.
// Adding in doubles would give 1 + 2^-52.
TEST(Items, AddValueAddsInEightyBitsAndRoundsOnce) {
    const Extended x = std::ldexp(1.0L, -53) + std::ldexp(1.0L, -70);
    ASSERT_EQ(static_cast<Extended>(static_cast<double>(x)), x) << "x is a double itself";
    for (TItemKind kind : {TItemKind::Real, TItemKind::Double}) {
        TFloatItem* e = NewItemOfKind(kind, nullptr, 1);
        e->AddValue(x);
        EXPECT_EQ(e->GetValue(), 1.0L);
        FreeItem(e);
    }
    TFloatItem* e = TExtendedItem::Create(nullptr, 1);
    e->AddValue(x);
    EXPECT_EQ(e->GetValue(), 1.0L + std::ldexp(1.0L, -53));
    FreeItem(e);
}

TEST(Items, ValuesBeyondTheDoubleRangeOverflow) {
    const Extended huge = 1e400L;
    for (TItemKind kind : {TItemKind::Real, TItemKind::Double}) {
        EXPECT_THROW(NewItemOfKind(kind, nullptr, huge), EOverflow);
        TFloatItem* e = NewItemOfKind(kind, nullptr, DBL_MAX);
        EXPECT_THROW(e->SetValue(-huge), EOverflow);
        EXPECT_THROW(e->AddValue(DBL_MAX), EOverflow);
        EXPECT_EQ(e->GetValue(), static_cast<Extended>(DBL_MAX)) << "a failed store changes nothing";
        FreeItem(e);
    }
    TFloatItem* x = TExtendedItem::Create(nullptr, huge);
    EXPECT_EQ(x->GetValue(), huge);
    x->SetValue(LDBL_MAX);
    EXPECT_THROW(x->AddValue(LDBL_MAX), EOverflow);
    EXPECT_EQ(x->GetValue(), LDBL_MAX);
    FreeItem(x);
}

TEST(Items, PrecisionIsReadAtEveryCallSoOneChainMayMixClasses) {
    TFloatItem* chain = nullptr;
    for (std::uint16_t p : {0, 2, 1, 2}) {
        PrecisionScope scope(p);
        chain = NewItem(chain, p);
    }
    std::vector<TItemKind> kinds;
    std::vector<Extended> values;
    for (TFloatItem* e = chain; e != nullptr; e = e->Next) {
        kinds.push_back(e->Kind());
        values.push_back(e->GetValue());
    }
    EXPECT_EQ(kinds, (std::vector<TItemKind>{TItemKind::Extended, TItemKind::Double, TItemKind::Extended,
                                             TItemKind::Real}));
    EXPECT_EQ(values, (std::vector<Extended>{2, 1, 2, 0}));
    FreeChain(chain);
}

TEST(Items, NewChainLinksZerosOfOneClassInOrderAcrossSlabs) {
    const std::int64_t before = HeldSlabs();
    for (const KindCase c : {KindCase{0, TItemKind::Real}, KindCase{1, TItemKind::Double}, KindCase{2, TItemKind::Extended}}) {
        PrecisionScope scope(c.Precision);
        TFloatItem* tail = NewItem(nullptr, 7);
        // More entries than one slab holds, so the chain crosses into a second one.
        const std::size_t count = pool::kSlabBytes / 16 + 1000;
        TFloatItem* chain = NewChain(count, tail);
        std::size_t seen = 0, neighbours = 0;
        const TFloatItem* e = chain;
        for (; e != tail; e = e->Next, ++seen) {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->Kind(), c.Kind);
            EXPECT_EQ(e->GetValue(), 0);
            const auto step = reinterpret_cast<const char*>(e->Next) - reinterpret_cast<const char*>(e);
            if (step == static_cast<std::ptrdiff_t>(c.Kind == TItemKind::Extended ? 24 : 16)) ++neighbours;
        }
        EXPECT_EQ(seen, count);
        EXPECT_GE(neighbours, count - 3);  // ascending in memory but where a slab ends
        EXPECT_EQ(NewChain(0, tail), tail);
        FreeChain(chain);
    }
    EXPECT_EQ(HeldSlabs(), before);
}

TEST(Items, NewChainOfDoublesHoldsItsValuesInOrderAcrossSlabs) {
    const std::int64_t before = HeldSlabs();
    // more values than one slab holds, each its own bits (a negative zero and a subnormal among them)
    std::vector<double> values(pool::kSlabBytes / 16 + 1000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.1 - 7;
    values[3] = -0.0;
    values[values.size() - 1] = 4.9e-324;
    for (const KindCase c : {KindCase{0, TItemKind::Real}, KindCase{1, TItemKind::Double}}) {
        PrecisionScope scope(c.Precision);
        TFloatItem* tail = NewItem(nullptr, 7);
        TFloatItem* chain = NewChainOfDoubles(values.data(), values.size(), tail);
        std::size_t seen = 0;
        for (const TFloatItem* e = chain; e != tail; e = e->Next, ++seen) {
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(e->Kind(), c.Kind);
            const double stored = static_cast<const T64BitItem*>(e)->Value;
            ASSERT_EQ(std::memcmp(&stored, &values[seen], sizeof stored), 0) << "entry " << seen;
        }
        EXPECT_EQ(seen, values.size());
        EXPECT_EQ(NewChainOfDoubles(values.data(), 0, tail), tail);
        FreeChain(chain);
    }
    {
        PrecisionScope scope(2);
        EXPECT_THROW(NewChainOfDoubles(values.data(), 4, nullptr), std::logic_error);
    }
    EXPECT_EQ(HeldSlabs(), before);
}

TEST(EntryPool, FreeingEveryEntryEmptiesEverySlab) {
    const std::int64_t before = HeldSlabs();
    TFloatItem* chains[3] = {};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 100000; ++i) chains[k] = NewItemOfKind(static_cast<TItemKind>(k), chains[k], i);
    EXPECT_GT(EntryPoolStats().Slabs, before + 3);
    // Free one of every two entries singly, then the rest as chains.
    for (TFloatItem*& chain : chains) {
        for (TFloatItem* e = chain; e != nullptr && e->Next != nullptr; e = e->Next) {
            TFloatItem* gone = e->Next;
            e->Next = gone->Next;
            FreeItem(gone);
        }
        FreeChain(chain);
    }
    // Only the thread's current slab of each class is still in use; the
    // emptied ones wait in the cache, within its bound, until the trim.
    const TEntryPoolStats s = EntryPoolStats();
    EXPECT_LE(s.Slabs, before + 3);
    EXPECT_GT(s.CachedSlabs, 0);
    EXPECT_LE(s.CachedBytes, s.CacheLimitBytes);
    EXPECT_EQ(HeldSlabs(), before);
    EXPECT_EQ(EntryPoolStats().CachedSlabs, 0);
}

// The rows of chains take the places of slabs of their own, side by side;
// made on one thread and freed, half of them, on another, they leave no slab
// behind.
TEST(EntryPool, RowsTakeSlabsOfTheirOwnAndLeaveWithThem) {
    const std::int64_t before = HeldSlabs();
    constexpr int kRows = 10000;  // two full slabs of rows and part of a third
    std::vector<std::unique_ptr<TDLineItem>> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back(std::make_unique<TDLineItem>(2, nullptr, i));
    EXPECT_GE(EntryPoolStats().Slabs, before + 3);
    for (int i = 1; i < 100; ++i)
        EXPECT_EQ(reinterpret_cast<char*>(rows[i].get()) - reinterpret_cast<char*>(rows[i - 1].get()),
                  static_cast<std::ptrdiff_t>(kRowPlaceBytes));
    EXPECT_EQ(rows[kRows - 1]->GetValue(1), kRows - 1);
    std::thread([&rows] {
        for (int i = 0; i < kRows; i += 2) rows[static_cast<std::size_t>(i)].reset();
    }).join();
    rows.clear();
    EXPECT_EQ(HeldSlabs(), before);
}

/// Allocates entries of one class filling about Slabs slabs.
TFloatItem* FillSlabs(int Slabs) {
    const int perSlab = static_cast<int>(pool::kSlabBytes / sizeof(TDoubleItem));
    TFloatItem* chain = nullptr;
    for (int i = 0; i < Slabs * perSlab; ++i) chain = NewItemOfKind(TItemKind::Double, chain, i);
    return chain;
}

TEST(EntryPool, EmptiedSlabsAreReusedBeforeFreshOnesOnAnyThread) {
    CacheLimitScope limit(64 * pool::kSlabBytes);
    HeldSlabs();
    FreeChain(FillSlabs(12));
    const TEntryPoolStats emptied = EntryPoolStats();
    ASSERT_GE(emptied.CachedSlabs, 10);
    // Another thread's refills take the cached slabs; no fresh one is mapped.
    std::thread([] { FreeChain(FillSlabs(6)); }).join();
    const TEntryPoolStats again = EntryPoolStats();
    EXPECT_EQ(again.SlabsEver, emptied.SlabsEver);
    EXPECT_GE(again.SlabsReused, emptied.SlabsReused + 6);
    EXPECT_EQ(again.CachedSlabs, emptied.CachedSlabs);  // all emptied again, the thread's last one at its end
    TrimEntryPool();
    EXPECT_EQ(EntryPoolStats().CachedSlabs, 0);
}

struct CacheLimitCase {
    std::size_t LimitBytes;
    std::int64_t CachedSlabs;  // cached after 12 slabs' worth of entries are freed
};

class EntryPoolCacheLimit : public ::testing::TestWithParam<CacheLimitCase> {};

TEST_P(EntryPoolCacheLimit, EmptiedSlabsBeyondTheLimitGoBackToTheSystem) {
    const std::int64_t before = HeldSlabs();
    CacheLimitScope limit(GetParam().LimitBytes);
    FreeChain(FillSlabs(12));
    const TEntryPoolStats s = EntryPoolStats();
    EXPECT_EQ(s.CachedSlabs, GetParam().CachedSlabs);
    EXPECT_EQ(s.CachedBytes, GetParam().CachedSlabs * static_cast<std::int64_t>(pool::kSlabBytes));
    EXPECT_EQ(s.CacheLimitBytes, GetParam().CachedSlabs * static_cast<std::int64_t>(pool::kSlabBytes));
    EXPECT_LE(s.Slabs, before + 1);
    EXPECT_EQ(HeldSlabs(), before);
}

INSTANTIATE_TEST_SUITE_P(Limits, EntryPoolCacheLimit,
                         ::testing::Values(CacheLimitCase{0, 0},
                                           CacheLimitCase{pool::kSlabBytes - 1, 0},  // whole slabs only
                                           CacheLimitCase{pool::kSlabBytes, 1},
                                           CacheLimitCase{4 * pool::kSlabBytes + 100, 4}));

TEST(EntryPool, LoweringTheCacheLimitGivesBackTheExcess) {
    const std::int64_t before = HeldSlabs();
    CacheLimitScope limit(64 * pool::kSlabBytes);
    FreeChain(FillSlabs(12));
    ASSERT_GE(EntryPoolStats().CachedSlabs, 10);
    EXPECT_EQ(SetEntryPoolCacheLimit(3 * pool::kSlabBytes), 64 * pool::kSlabBytes);
    EXPECT_EQ(EntryPoolStats().CachedSlabs, 3);
    EXPECT_LE(EntryPoolStats().Slabs, before + 1);
    // The kept slabs still serve refills.
    const std::int64_t fresh = EntryPoolStats().SlabsEver;
    FreeChain(FillSlabs(2));
    EXPECT_EQ(EntryPoolStats().SlabsEver, fresh);
    EXPECT_EQ(HeldSlabs(), before);
}

/// Whether the page at Place is mapped in this process.
bool Mapped(const void* Place) {
    return ::msync(const_cast<void*>(Place), pool::kSlabBytes, MS_ASYNC) == 0;
}

// Freeing a large matrix beyond the cache's bound: a batch holds back at most
// 16 MiB of the emptied slabs and gives back every one of them when it ends,
// in runs of neighbours, while the live slabs beside them stay as they were.
TEST(EntryPool, ABatchGivesBackTheSlabsEmptiedBeyondTheCacheWhenItEnds) {
    const std::int64_t before = HeldSlabs();
    CacheLimitScope limit(0);  // every emptied slab goes back to the system
    TFloatItem* keptBefore = FillSlabs(2);
    TFloatItem* freed = FillSlabs(80);
    TFloatItem* keptAfter = FillSlabs(2);
    std::set<const void*> live, emptied;
    for (TFloatItem* chain : {keptBefore, keptAfter})
        for (const TFloatItem* e = chain; e != nullptr; e = e->Next) live.insert(pool::SlabOf(e));
    for (const TFloatItem* e = freed; e != nullptr; e = e->Next)
        if (!live.count(pool::SlabOf(e))) emptied.insert(pool::SlabOf(e));
    ASSERT_GE(emptied.size(), 78u);
    {
        const TSlabReleaseBatch batch;
        FreeChain(freed);
#if !defined(__SANITIZE_ADDRESS__)
        const auto held = std::count_if(emptied.begin(), emptied.end(), Mapped);
        EXPECT_GT(held, 0);
        EXPECT_LE(held, 64);  // 16 MiB
#endif
    }
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(std::count_if(emptied.begin(), emptied.end(), Mapped), 0);
#endif
    // the neighbours intact: built by prepending, each chain counts down to 0
    for (TFloatItem* chain : {keptBefore, keptAfter}) {
        std::int64_t count = 0;
        for (const TFloatItem* e = chain; e != nullptr; e = e->Next) ++count;
        for (const TFloatItem* e = chain; e != nullptr; e = e->Next) ASSERT_EQ(e->GetValue(), --count);
    }
    FreeChain(keptBefore);
    FreeChain(keptAfter);
    EXPECT_EQ(HeldSlabs(), before);
}

TEST(EntryPool, EntriesMayBeFreedOnAnotherThread) {
    const std::int64_t before = HeldSlabs();
    TFloatItem* fromWorker = nullptr;
    std::thread worker([&] {
        for (int i = 0; i < 50000; ++i) fromWorker = NewItemOfKind(TItemKind::Double, fromWorker, i);
    });
    worker.join();  // the worker's current slab stays held by its live entries
    TFloatItem* fromMain = nullptr;
    for (int i = 0; i < 50000; ++i) fromMain = NewItemOfKind(TItemKind::Extended, fromMain, i);
    std::thread freer([&] { FreeChain(fromMain); });
    freer.join();
    EXPECT_EQ(fromWorker->GetValue(), 49999);
    FreeChain(fromWorker);
    EXPECT_EQ(HeldSlabs(), before);
}

// Entries known ahead (a band matrix about to be formed): a reservation takes
// their memory at once, the entries then come from it without the pool
// mapping more, and the fresh slabs they did not take go back with it. A
// small one does nothing.
TEST(EntryPool, AReservationServesTheEntriesAndGivesBackWhatTheyDidNotTake) {
    struct Case {
        KindCase Class;
        std::size_t Bytes;  // of the entries reserved
        bool Maps;
    };
    for (const Case c : {Case{{0, TItemKind::Real}, std::size_t{40} << 20, true},
                         Case{{2, TItemKind::Extended}, std::size_t{40} << 20, true},
                         Case{{1, TItemKind::Double}, std::size_t{4} << 20, false}}) {
        PrecisionScope precision(c.Class.Precision);
        const std::size_t entryBytes = c.Class.Kind == TItemKind::Extended ? sizeof(TExtendedItem) : sizeof(TDoubleItem);
        const std::size_t count = c.Bytes / entryBytes;
        TrimEntryPool();  // nothing cached: the reservation has to obtain it all
        [[maybe_unused]] const std::int64_t freshBefore = EntryPoolStats().FreshSlabs;
        TFloatItem* chain = nullptr;
        {
            const TEntryReserve reserve(c.Class.Kind, count);
            [[maybe_unused]] const TEntryPoolStats reserved = EntryPoolStats();
#if !defined(__SANITIZE_ADDRESS__)
            if (c.Maps) {
                EXPECT_GE(static_cast<std::size_t>(reserved.FreshSlabs) * pool::kSlabBytes, c.Bytes);
            } else {
                EXPECT_EQ(reserved.FreshSlabs, freshBefore);
            }
#endif
            chain = NewChain(count, nullptr);
            [[maybe_unused]] const TEntryPoolStats built = EntryPoolStats();
#if !defined(__SANITIZE_ADDRESS__)
            if (c.Maps) {
                EXPECT_EQ(built.SlabsEver - reserved.SlabsEver, reserved.FreshSlabs - built.FreshSlabs);
            }
#endif
        }
        EXPECT_LT(EntryPoolStats().FreshSlabs, 8);
        std::size_t length = 0;
        for (const TFloatItem* e = chain; e != nullptr; e = e->Next, ++length) {
            ASSERT_EQ(e->Kind(), c.Class.Kind);
        }
        EXPECT_EQ(length, count);
        FreeChain(chain);
        // a reservation that nothing takes gives it all back
        { const TEntryReserve unused(c.Class.Kind, count); }
        EXPECT_LT(EntryPoolStats().FreshSlabs, 8);
    }
    TrimEntryPool();
}

#if defined(__SANITIZE_ADDRESS__)
TEST(EntryPoolDeathTest, UseAfterFreeIsReported) {
    TFloatItem* e = NewItemOfKind(TItemKind::Double, nullptr, 1);
    TFloatItem* keep = NewItemOfKind(TItemKind::Double, nullptr, 2);  // keeps the slab alive
    FreeItem(e);
    volatile Extended sink = 0;
    EXPECT_DEATH(sink = e->GetValue(), "use-after-poison");
    (void)sink;
    FreeItem(keep);
}

TEST(EntryPoolDeathTest, UseOfAnEntryInACachedSlabIsReported) {
    CacheLimitScope limit(64 * pool::kSlabBytes);
    TFloatItem* e = nullptr;
    // The thread's end retires its slab, so freeing the one entry empties it into the cache.
    std::thread([&] { e = NewItemOfKind(TItemKind::Double, nullptr, 1); }).join();
    const std::int64_t cached = EntryPoolStats().CachedSlabs;
    FreeItem(e);
    ASSERT_EQ(EntryPoolStats().CachedSlabs, cached + 1);
    volatile Extended sink = 0;
    EXPECT_DEATH(sink = e->GetValue(), "use-after-poison");
    (void)sink;
}

TEST(EntryPoolDeathTest, SecondFreeAborts) {
    TFloatItem* e = NewItemOfKind(TItemKind::Extended, nullptr, 1);
    TFloatItem* keep = NewItemOfKind(TItemKind::Extended, nullptr, 2);
    FreeItem(e);
    EXPECT_DEATH(FreeItem(e), "freed twice");
    FreeItem(keep);
}
#endif

} // namespace
} // namespace zynt
