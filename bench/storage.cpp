// Entry storage: the cost of an order-2000 linked matrix (4 million entries)
// in bytes per entry and in time to build and free it, against one heap block
// per entry as the peer, and the cost of a row update over linked entries
// against a flat array.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "storage/Items.h"
#include "storage/Matrices.h"

namespace {

using namespace zynt;

// Times linked storage and its peers with Google Benchmark, each benchmark building its own data.
// The linked matrices come either from BuildAppended, which grows rows at their ends, or from the
// sized constructor, and the byte figures are differences between pool and malloc readings taken
// around a build. Precision is shared global state: the linked benchmarks set it before they
// create an entry and put it back to 0 at the end, so a later benchmark does not inherit it.
constexpr std::uint16_t kOrder = 2000;
constexpr double kEntries = double(kOrder) * kOrder;

std::int64_t HeapInUse() {
    const struct mallinfo2 mi = mallinfo2();
    // glibc counts blocks it maps directly in hblkhd, apart from uordblks, so the sum is needed to
    // cover large blocks too.
    return static_cast<std::int64_t>(mi.uordblks + mi.hblkhd);
}

std::int64_t PoolBytes() {
    // Trimming precedes the reading, so the figures before and after a build are taken in the same
    // state.
    TrimEntryPool();
    return EntryPoolStats().SlabBytes;
}

/// Rows filled as the linked solvers fill them: each chain grows at its end.
std::unique_ptr<TDMatrix> BuildAppended() {
    auto m = std::make_unique<TDMatrix>();
    TLineItem* last = nullptr;
    for (int i = 0; i < kOrder; ++i) {
        // The row starts with one entry, column 0; the loop below appends columns 1 to 1999,
        // giving 2000.
        auto* row = new TDLineItem(1, nullptr, 0);
        if (last == nullptr) m->SetHead(row); else last->Next = row;
        last = row;
        TFloatItem* e = row->Head;
        for (int j = 1; j < kOrder; ++j) {
            // Keeping e at the tail makes each append one link, with no walk from Head.
            e->Next = NewItem(nullptr, j);
            e = e->Next;
        }
    }
    // Indices are zero-based, so both become 1999.
    m->LastRow = m->LastCol = kOrder - 1;
    return m;
}

void SetBytesCounters(benchmark::State& state, std::int64_t PoolDelta, std::int64_t HeapDelta) {
    state.counters["pool_bytes_per_entry"] = double(PoolDelta) / kEntries;
    state.counters["all_bytes_per_entry"] = double(PoolDelta + HeapDelta) / kEntries;
}

// Arg: Precision (0 REAL, 1 DOUBLE, 2 EXTENDED).
void BM_LinkedMatrixBuild(benchmark::State& state) {
    Precision = static_cast<std::uint16_t>(state.range(0));
    std::int64_t pool = 0, heap = 0;
    for (auto _ : state) {
        const std::int64_t p0 = PoolBytes(), h0 = HeapInUse();
        auto m = BuildAppended();
        benchmark::DoNotOptimize(m.get());
        // The closing readings and the free stay outside the timed part. The readings must come
        // before m.reset(), while the entries are still held.
        state.PauseTiming();
        // Overwritten on each pass, so the counters report the last iteration.
        pool = PoolBytes() - p0;
        heap = HeapInUse() - h0;
        m.reset();
        state.ResumeTiming();
    }
    SetBytesCounters(state, pool, heap);
    // The inverted rate gives seconds per entry: 4,000,000 entries in 40 ms is 1e-8 s, or 10 ns.
    state.counters["ns_per_entry"] = benchmark::Counter(kEntries, benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
    Precision = 0;
}
BENCHMARK(BM_LinkedMatrixBuild)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinkedMatrixFree(benchmark::State& state) {
    Precision = static_cast<std::uint16_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto m = BuildAppended();
        state.ResumeTiming();
        // Only this release is timed; the build above runs with the clock paused.
        m.reset();
    }
    state.counters["ns_per_entry"] = benchmark::Counter(kEntries, benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
    Precision = 0;
}
BENCHMARK(BM_LinkedMatrixFree)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The virtual constructor path: rows built front-first by TDMatrix(Rows, Cols).
void BM_LinkedMatrixCreate(benchmark::State& state) {
    Precision = 1;
    for (auto _ : state) {
        auto m = std::make_unique<TDMatrix>(kOrder, kOrder);
        benchmark::DoNotOptimize(m.get());
        // Freed while the clock runs, so the counter covers build and free together, as in the
        // heap peer.
        m.reset();
    }
    state.counters["ns_per_entry_build_and_free"] = benchmark::Counter(
        kEntries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    Precision = 0;
}
BENCHMARK(BM_LinkedMatrixCreate)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one heap block per entry.
struct HeapEntry {
    HeapEntry* Next;
    double Value;
};

void BM_HeapEntriesBuildAndFree(benchmark::State& state) {
    std::int64_t heap = 0;
    for (auto _ : state) {
        // Read before heads is allocated, so the 16,000 bytes of row pointers count too, about
        // 0.004 bytes per entry.
        const std::int64_t h0 = HeapInUse();
        std::vector<HeapEntry*> heads(kOrder);
        for (auto& head : heads) {
            head = new HeapEntry{nullptr, 0};
            HeapEntry* e = head;
            // The new block is linked to the old tail first, then e moves onto it.
            for (int j = 1; j < kOrder; ++j) e = e->Next = new HeapEntry{nullptr, double(j)};
        }
        heap = HeapInUse() - h0;
        for (HeapEntry* head : heads)
            while (head != nullptr) {
                // Next is saved first because head cannot be read after the delete.
                HeapEntry* next = head->Next;
                delete head;
                head = next;
            }
    }
    state.counters["all_bytes_per_entry"] = double(heap) / kEntries;
    state.counters["ns_per_entry_build_and_free"] = benchmark::Counter(
        kEntries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HeapEntriesBuildAndFree)->Unit(benchmark::kMillisecond)->UseRealTime();

// Row updates r_j := r_j − m·p_j over order-1000 linked rows, as elimination
// does them (80-bit arithmetic, rounded at each store); arg: Precision.
void BM_LinkedRowUpdate(benchmark::State& state) {
    constexpr std::uint16_t n = 1000;
    Precision = static_cast<std::uint16_t>(state.range(0));
    TDMatrix m(n, n);
    for (int i = 0; i < n; ++i) m.DRowAt(static_cast<std::uint16_t>(i))->ZeroAll();
    m.SetHead(m.Head);
    for (auto _ : state) {
        const auto* pivot = static_cast<TDLineItem*>(m.Head);
        for (TLineItem* r = pivot->Next; r != nullptr; r = r->Next) {
            const Extended mult = 0.5L;
            const TFloatItem* p = pivot->Head;
            // Only e is tested for the end, so the pivot row must be at least as long as the row
            // being updated; here both have n entries.
            for (TFloatItem* e = static_cast<TDLineItem*>(r)->Head; e != nullptr; e = e->Next, p = p->Next)
                e->AddValue(-mult * p->GetValue());
        }
        benchmark::ClobberMemory();
    }
    // The pivot row is not updated: 999 rows of 1000 entries make 999,000 updates per iteration.
    state.counters["ns_per_update"] = benchmark::Counter(double(n - 1) * n, benchmark::Counter::kIsIterationInvariantRate |
                                                                              benchmark::Counter::kInvert);
    Precision = 0;
}
BENCHMARK(BM_LinkedRowUpdate)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FlatRowUpdate(benchmark::State& state) {
    constexpr int n = 1000;
    std::vector<double> a(std::size_t(n) * n, 0.0);
    for (auto _ : state) {
        const double* p = a.data();
        for (int i = 1; i < n; ++i) {
            double* r = a.data() + std::size_t(i) * n;
            // An Extended multiplier makes the whole expression 80-bit, matching the linked
            // arithmetic before the result is stored as a double.
            const Extended mult = 0.5L;
            for (int j = 0; j < n; ++j) r[j] = StoreDouble(r[j] - mult * p[j]);
        }
        // Makes the compiler treat the stores as observed, so it cannot drop the updates.
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_update"] = benchmark::Counter(double(n - 1) * n, benchmark::Counter::kIsIterationInvariantRate |
                                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlatRowUpdate)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main, which runs the benchmarks that the BENCHMARK lines registered during static
// initialization.
BENCHMARK_MAIN();
