#include "solvers/Framework.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <immintrin.h>

#include "solvers/WorkTeam.h"
#include "storage/Items.h"
#include "storage/Matrices.h"
#include "storage/Rows.h"
#include "text/NumberText.h"

namespace zynt {

// ---- TZYNT ----

TZYNT::TZYNT(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress)
    : Supplier(std::move(Supplier)), Order(Order), progress_(Progress) {}

TZYNT::~TZYNT() = default;

void TZYNT::Prepare() {
    progress_.StartRun(Order);
    progress_.AddLine("Решение ZYNT: " + GetName());
    progress_.AddLine("Порядок системы: " + std::to_string(Order));
}

void TZYNT::Release() { Vector.reset(); }

std::uint16_t TZYNT::BandWidth(std::uint16_t Order, const TRowSupplier& Supplier) {
    progress_.BeginStage("Определение ширины ленты");
    std::int64_t w = 0;
    TFreeList list;
    const bool spans = RowSpan && &Supplier == &this->Supplier;
    for (std::int32_t i = 0; i < Order; ++i) {
        std::int32_t first = 0, last = 0;
        if (!spans || !RowSpan(i, first, last)) {
            Extended b = 0;
            Supplier(i, list, b);
            // Columns ascend, so the first and the last entry are the outermost;
            // an empty row raises here.
            first = list.First().Col;
            last = list.Last().Col;
        }
        const std::int64_t d1 = std::llabs(static_cast<std::int64_t>(first) - i);
        const std::int64_t d2 = std::llabs(static_cast<std::int64_t>(last) - i);
        w = std::max({w, d1, d2});
        progress_.StepProgress();
    }
    progress_.AddLine("Ширина ленты: " + std::to_string(2 * w + 1));
    return static_cast<std::uint16_t>(w);
}

// ---- TGaus ----

TGaus::~TGaus() = default;

void TGaus::Solve() {
    FormMatrix();
    if (PassesLeaveCoresIdle()) {
        const TIdleCoreWork beside(WorkBesidePasses());
        ForwardPass();
        BackPass();
    } else {
        ForwardPass();
        // a forward pass on every core, then a back pass on one: the work beside the latter
        const TIdleCoreWork beside(BackPassLeavesCoresIdle() ? WorkBesidePasses() : TIdleWork{});
        BackPass();
    }
    Solved = true;
}

void TGaus::Release() {
    const TSlabReleaseBatch batch;
    if (Matrix) {
        // A cancel during the logged freeing leaves the rest of the matrix to the destructor.
        Matrix->FreeLogged();
        Matrix.reset();
    }
    TZYNT::Release();
}

// ---- Services ----

LargeVector<Extended> Unknowns(TZYNT& Solver) {
    if (const double* kept = Solver.KeptUnknowns()) return LargeVector<Extended>(kept, kept + Solver.Order);
    // in ascending order: a linked Vector walks on from the entry before
    LargeVector<Extended> x(static_cast<std::size_t>(Solver.Order));
    for (std::int32_t j = 0; j < Solver.Order; ++j)
        x[static_cast<std::size_t>(j)] = Solver.Vector->GetValue(static_cast<std::uint16_t>(j));
    return x;
}

void ReportResidual(TZYNT& Solver, char Separator) { ReportResidual(Solver, Unknowns(Solver), Separator); }

void ReportResidual(TZYNT& Solver, std::span<const Extended> x, char Separator) {
    TProgressChannel& progress = Solver.Progress();
    progress.BeginStage("Оценка погрешности");
    const std::int32_t n = Solver.Order;

    // r_i = b_i + Σ a_ij·x_j in ascending j: summed beside the passes, or
    // straight from the source where it can, else over the supplied row
    const Extended* ahead = nullptr;
    const std::int32_t aheadFrom = Solver.ResidualsAhead(ahead);
    // unknowns that are all doubles (as a Vector of 64-bit entries holds them)
    // are read as such: from the method's copy where it kept one
    const double* narrow = nullptr;
    LargeVector<double> own;
    if (Solver.RowResidualOfDoubles && aheadFrom > 0) {
        narrow = Solver.KeptUnknowns();
        if (narrow == nullptr) {
            own.resize(x.size());
            bool doubles = true;
            for (std::size_t j = 0; doubles && j < x.size(); ++j) {
                own[j] = static_cast<double>(x[j]);
                doubles = static_cast<Extended>(own[j]) == x[j];
            }
            if (doubles) narrow = own.data();
        }
    }
    const auto Residual = [&](std::int32_t i, TFreeList& List) {
        if (i >= aheadFrom) return ahead[i];
        Extended r = 0;
        if (narrow != nullptr && Solver.RowResidualOfDoubles(i, narrow, r)) return r;
        if (Solver.RowResidual && Solver.RowResidual(i, x.data(), r)) return r;
        Solver.Supplier(i, List, r);
        for (const TListItem& e : List) {
            if (e.Col < 0 || e.Col >= n) throw EListError("List index out of bounds (" + std::to_string(e.Col) + ")");
            r = r + e.Value * x[static_cast<std::size_t>(e.Col)];
        }
        return r;
    };
    Extended sum = 0;
    constexpr std::int32_t kChunkRows = 256;
    if (Solver.SupplierShared && n >= 8 * kChunkRows && DefaultSolverThreads() > 1) {
        // Chunks of rows are summed on all cores, taken in row order, into a
        // ring of chunks; between its own chunks this thread adds up the
        // finished ones in row order and steps the bar for each row, so the
        // cores need not wait for it. The same bits as the loop below, and a
        // cancel is seen within a chunk. A row that fails raises what it
        // raises below, after the rows before it.
        constexpr std::int32_t kRingChunks = 16;
        TWorkTeam team(DefaultSolverThreads() - 1);
        struct alignas(64) MemberList {  // a cache line of its own: the members fill theirs at once
            TFreeList List;
        };
        struct alignas(64) Slot {
            std::atomic<std::int32_t> Done{-1};  // the chunk whose residuals lie here, once they do
            std::int32_t FailedRow = 0;          // with Error: the row that failed, and what it raised
            std::exception_ptr Error;
        };
        const std::unique_ptr<MemberList[]> lists(new MemberList[team.Size()]);
        const std::unique_ptr<Slot[]> slots(new Slot[kRingChunks]);
        std::vector<Extended> ring(static_cast<std::size_t>(kRingChunks) * kChunkRows);
        const std::int32_t chunks = (n + kChunkRows - 1) / kChunkRows;
        std::atomic<std::int32_t> next{0}, summed{0};
        // failed: a row failed, and no chunk after it is taken (each one before
        // it is, and is finished); abort: this thread raised, and needs nothing more
        std::atomic<bool> failed{false}, abort{false};
        // this thread's part: adds up the chunks from the next on, up to Until,
        // each once it is finished (waiting for it where Wait)
        const auto sumChunks = [&](std::int32_t Until, bool Wait) {
            for (std::int32_t c = summed.load(std::memory_order_relaxed); c < Until;) {
                Slot& slot = slots[static_cast<std::size_t>(c % kRingChunks)];
                if (slot.Done.load(std::memory_order_acquire) != c) {
                    if (!Wait) return;
                    _mm_pause();
                    continue;
                }
                const std::int32_t first = c * kChunkRows;
                const std::int32_t end = slot.Error ? slot.FailedRow : std::min(n, first + kChunkRows);
                const Extended* r = ring.data() + static_cast<std::size_t>(c % kRingChunks) * kChunkRows;
                for (std::int32_t i = first; i < end; ++i) {
                    sum = CheckExtended(sum + r[i - first] * r[i - first]);
                    progress.StepProgress();
                }
                if (slot.Error) std::rethrow_exception(slot.Error);
                summed.store(++c, std::memory_order_release);
            }
        };
        team.Run(
            [&](unsigned Member) {
                for (std::int32_t c; !failed.load(std::memory_order_relaxed) && !abort.load(std::memory_order_relaxed) &&
                                     (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
                    // a slot is free once the chunk it held is added up
                    if (Member == 0) sumChunks(c - kRingChunks + 1, true);
                    while (c - kRingChunks >= summed.load(std::memory_order_acquire))
                        if (abort.load(std::memory_order_relaxed)) return;
                        else _mm_pause();
                    Slot& slot = slots[static_cast<std::size_t>(c % kRingChunks)];
                    Extended* r = ring.data() + static_cast<std::size_t>(c % kRingChunks) * kChunkRows;
                    const std::int32_t first = c * kChunkRows;
                    const std::int32_t end = std::min(n, first + kChunkRows);
                    slot.Error = nullptr;
                    for (std::int32_t i = first; i < end; ++i) {
                        try {
                            r[i - first] = Residual(i, lists[Member].List);
                        } catch (...) {
                            slot.FailedRow = i;
                            slot.Error = std::current_exception();
                            failed.store(true, std::memory_order_relaxed);
                            break;
                        }
                    }
                    slot.Done.store(c, std::memory_order_release);
                    if (Member == 0) sumChunks(chunks, false);
                }
                if (Member == 0) sumChunks(chunks, true);
            },
            abort);
    } else {
        TFreeList list;
        for (std::int32_t i = 0; i < n; ++i) {
            const Extended r = Residual(i, list);
            sum = CheckExtended(sum + r * r);
            progress.StepProgress();
        }
    }
    const Extended rms = std::sqrt(Divide(sum, static_cast<Extended>(n)));
    progress.AddLine("Среднеквадратичная погрешность " + FormatGeneral(rms, Separator));
}

void WalkAppend(std::int32_t& Index, TFloatItem*& Cur, std::int32_t Target) {
    // Walking on towards a target behind us would append entries until memory runs out.
    if (Target < Index) [[unlikely]]
        throw EListError("Row entry out of column order (" + std::to_string(Target) + " after " +
                         std::to_string(Index) + ")");
    TFloatItem* cur = Cur;
    std::int32_t index = Index;
    while (index != Target) {
        if (cur->Next == nullptr) cur->Next = NewItem(nullptr, 0);
        cur = cur->Next;
        ++index;
    }
    Index = index;
    Cur = cur;
}

namespace {

/// A new row (Count 1) holding the chain MakeChain() makes; the row is made
/// first, so a chain that cannot be made leaves nothing behind.
template <class MakeChain>
std::unique_ptr<TDLineItem> NewChainRow(const MakeChain& Make) {
    auto row = std::make_unique<TDLineItem>();
    row->Count = 1;
    row->Attach(Make());
    return row;
}

} // namespace

TDLineItem* NewSpanRow(const TFreeList& List, std::int32_t First, std::int32_t Last) {
    // entries of the class Precision selects, all 0
    auto row = NewChainRow([&] { return NewChain(static_cast<std::size_t>(Last - First + 1), nullptr); });
    std::int32_t position = First;
    TFloatItem* e = row->Head;
    // NewChain makes every entry of the chain of one class
    const bool is64 = e == nullptr || e->Is64();
    for (const TListItem& item : List) {
        if (item.Col < position) [[unlikely]]
            throw EListError("Row entry out of column order (" + std::to_string(item.Col) + " after " +
                             std::to_string(position) + ")");
        if (item.Col > Last) [[unlikely]]
            throw EListError("List index out of bounds (" + std::to_string(item.Col) + ")");
        for (; position < item.Col; ++position) e = e->Next;
        if (is64)
            static_cast<T64BitItem*>(e)->SetValue(item.Value);
        else
            static_cast<TExtendedItem*>(e)->SetValue(item.Value);
    }
    return row.release();
}

TDLineItem* NewSpanRowOfDoubles(const double* V, std::int32_t Count) {
    return NewChainRow([&] { return NewChainOfDoubles(V, static_cast<std::size_t>(Count), nullptr); }).release();
}

std::uint64_t LinkedStorageBytes(std::uint64_t Entries, std::uint64_t Rows) {
    const std::uint64_t entry = Precision.load(std::memory_order_relaxed) == 2 ? sizeof(TExtendedItem)
                                                                               : sizeof(TDoubleItem);
    // Entries and rows come from slabs with a small header.
    const std::uint64_t slab = pool::kSlabBytes;
    const std::uint64_t perSlab = (slab - sizeof(pool::TSlabHeader)) / entry;
    const std::uint64_t rowsPerSlab = (slab - sizeof(pool::TSlabHeader)) / kRowPlaceBytes;
    return (Entries / perSlab + 1 + Rows / rowsPerSlab + 1) * slab;
}

} // namespace zynt
