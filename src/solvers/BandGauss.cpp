#include "solvers/BandGauss.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include <immintrin.h>

#include "solvers/ChainWalks.h"
#include "solvers/MethodRegistry.h"
#include "storage/Items.h"
#include "storage/MemoryGuard.h"

namespace zynt {

std::string TBGaus::GetName() const { return MethodNames[2]; }

void TBGaus::Prepare() {
    PrepareLinked();
    HalfBand = BandWidth(Order, Supplier);
    const std::uint64_t n = Order;
    // and per row its side-by-side mark, its row and Vector entry and, for the back pass, its unknown
    EnsureMemoryFor(LinkedStorageBytes(n * (2 * std::uint64_t{HalfBand} + 1), n) +
                    n * (1 + 2 * sizeof(void*) + sizeof(double)));
}

std::unique_ptr<TDLineItem> TBGaus::MakeRow(std::int32_t i, TFreeList& List, std::vector<double>& Band, Extended& B) {
    const std::int32_t m = HalfBand;
    // A supplied value, stored as a 64-bit entry, becomes the double the
    // source may give at once (REAL and DOUBLE alike; an 80-bit entry keeps the value).
    if (RowDoubles && Precision.load(std::memory_order_relaxed) < 2) {
        Band.resize(2 * static_cast<std::size_t>(m) + 1);
        double b = 0;
        if (RowDoubles(i, i - m, i + m, Band.data(), b)) {
            B = b;
            return std::unique_ptr<TDLineItem>(NewSpanRowOfDoubles(Band.data(), 2 * m + 1));
        }
    }
    Supplier(i, List, B);
    // The first entry stands for column i − m. A column outside the band
    // (the system changed since BandWidth) raises.
    return std::unique_ptr<TDLineItem>(NewSpanRow(List, i - m, i + m));
}

bool TBGaus::EntriesSideBySide(const TDLineItem& Row, int Count) {
    if (Row.Head == nullptr || !Row.Head->Is64()) return false;
    // each link to the place right after its entry: read without following the links
    const auto* e = static_cast<const T64BitItem*>(Row.Head);
    for (int c = 0; c + 1 < Count; ++c)
        if (e[c].Next != e + c + 1) return false;
    return true;
}

template <class Take>
void TBGaus::FormShared(TWorkTeam& Team, Take& TakeRow) {
    const std::int32_t n = Order;
    const std::int32_t m = HalfBand;
    // some 64 K entries a block: a cancel is seen within a few milliseconds
    const std::int32_t blockRows = std::clamp<std::int32_t>(kFormingBlockEntries / (2 * m + 1), 64, 4096);
    struct alignas(64) MemberList {  // a cache line of its own: the members fill theirs at once
        TFreeList List;
        std::vector<double> Band;
    };
    const std::unique_ptr<MemberList[]> lists(new MemberList[Team.Size()]);
    std::vector<std::unique_ptr<TDLineItem>> made(static_cast<std::size_t>(blockRows));
    std::vector<Extended> frees(static_cast<std::size_t>(blockRows));
    std::vector<std::uint8_t> sides(static_cast<std::size_t>(blockRows));
    for (std::int32_t start = 0; start < n; start += blockRows) {
        const std::int32_t count = std::min(blockRows, n - start);
        // A failing row raises what the plain loop raises; the rows made
        // beside it go with the block. Each thread makes half the block in
        // one run, so that rows near one another in the matrix lie near one
        // another in memory: the forward pass on two threads over rows
        // strewn 16 at a time between the threads' slabs gained a quarter less.
        Team.ShareRows(count, (count + 1) / 2, [&](int k, unsigned Member) {
            const std::int32_t i = start + k;
            Extended b = 0;
            const auto at = static_cast<std::size_t>(k);
            made[at] = MakeRow(i, lists[Member].List, lists[Member].Band, b);
            frees[at] = b;
            // told while the row's entries are still in this core's cache
            sides[at] = EntriesSideBySide(*made[at], 2 * m + 1) ? 1 : 0;
        });
        for (std::int32_t k = 0; k < count; ++k) {
            const auto at = static_cast<std::size_t>(k);
            TakeRow(start + k, std::move(made[at]), frees[at], sides[at] != 0);
        }
    }
}

void TBGaus::FormMatrix() {
    TProgressChannel& progress = Progress();
    TFreeList list;
    progress.BeginStage("Формироваеме матрицы");
    TDZYNTMatrix& matrix = DMatrix();
    const std::int32_t n = Order;
    const std::int32_t m = HalfBand;

    // the n·(2m + 1) entries and the n rows are known before they are made: their memory at once
    const TEntryReserve reserve(static_cast<TItemKind>(Precision.load(std::memory_order_relaxed)),
                                static_cast<std::size_t>(n) * static_cast<std::size_t>(2 * m + 1),
                                static_cast<std::size_t>(n));
    // Per row, for the passes: whether its 2m + 1 entries are 64-bit entries
    // side by side in memory (then they are entered at any entry at once;
    // elimination changes values only, never the chains), the row and its
    // Vector entry.
    nextApart_.assign(static_cast<std::size_t>(n), n);
    rows_.assign(static_cast<std::size_t>(n), nullptr);
    frees_.assign(static_cast<std::size_t>(n), nullptr);
    TDLineItem* last = nullptr;
    TFloatItem* v = DVector().Head;
    // Row i in row order: linked after the one before, its free term stored, one step.
    const auto take = [&](std::int32_t i, std::unique_ptr<TDLineItem> Row, Extended b, bool Side) {
        const auto at = static_cast<std::size_t>(i);
        rows_[at] = Row.get();
        if (!Side) nextApart_[at] = i;
        LinkRow(last, Row.release());
        if (i > 0) v = v->Next;
        v->SetValue(b);
        frees_[at] = v;
        progress.StepProgress();
    };
    std::unique_ptr<TWorkTeam> team;
    if (SupplierShared && shared_.Threads() > 1 &&
        static_cast<std::int64_t>(n) * (2 * m + 1) >= kSharedFormingEntries) {
        try {
            team = std::make_unique<TWorkTeam>(1);
        } catch (const std::system_error&) {
            // no thread to be had: this one forms every row
        }
    }
    if (team && team->Size() > 1) {
        FormShared(*team, take);
    } else {
        std::vector<double> band;
        for (std::int32_t i = 0; i < n; ++i) {
            Extended b = 0;
            std::unique_ptr<TDLineItem> row = MakeRow(i, list, band, b);
            const bool side = EntriesSideBySide(*row, 2 * m + 1);
            take(i, std::move(row), b, side);
        }
    }
    // each row's mark becomes the first row apart at or after it
    for (std::int32_t i = n - 2; i >= 0; --i) {
        const auto at = static_cast<std::size_t>(i);
        if (nextApart_[at] != i) nextApart_[at] = nextApart_[at + 1];
    }
    matrix.LastRow = static_cast<std::uint16_t>(n - 1);
    // The last entry index of a band row; 16 bits hold it up to m = 32767, and
    // the passes below take m from HalfBand, never from LastCol.
    matrix.LastCol = static_cast<std::uint16_t>(std::min<std::int32_t>(2 * m, 0xFFFE));
}

namespace {

/// R_c := R_c − f·P_c for c = 0 … Count − 1 over 64-bit entries side by side,
/// each difference formed in 80 bits and rounded once: the walk of
/// SubtractScaled without its links and without a check per value; they are
/// checked at once after the last of the rows EliminateRows takes
/// (X87FaultsRaised).
void SubtractSideBySide(T64BitItem* R, const T64BitItem* P, Extended f, int Count) {
    for (int c = 0; c < Count; ++c) R[c].Value = static_cast<double>(R[c].Value - f * static_cast<Extended>(P[c].Value));
}

} // namespace

// inlined into both loops: a call per row costs a fifth of a narrow band's step
[[gnu::always_inline]] inline bool TBGaus::EliminateRow(TDLineItem* R, TFloatItem* W, std::int32_t k, int t,
                                                       const TFloatItem* Pivot, Extended p, Extended bk, int Right,
                                                       bool Plain) {
    const int m = HalfBand;
    if (Plain && SideBySide(k + t)) {
        // the steps below on 64-bit entries named as such
        T64BitItem* const e = static_cast<T64BitItem*>(R->Head) + (m - t);  // column k of row k + t
        const Extended a = e->Value;
        if (a == 0) return false;
        const Extended f = Divide(a, p);
        T64BitItem* const w = static_cast<T64BitItem*>(W);
        w->Value = StoreDouble(w->Value - f * bk);
        SubtractSideBySide(e + 1, static_cast<const T64BitItem*>(Pivot) + 1, f, Right);
        return true;
    }
    // the row by its own cursor, the pivot row by its links only
    TFloatItem* const e = BandEntry(R, k + t, m - t);  // column k of row k + t
    const Extended a = e->GetValue();
    if (a == 0) return false;
    const Extended f = Divide(a, p);
    W->SetValue(W->GetValue() - f * bk);
    SubtractScaled(e, Pivot, f, Right);
    return false;
}

void TBGaus::CheckRow(TDLineItem* R, std::int32_t k, int t, int Right) {
    const TFloatItem* e = BandEntry(R, k + t, HalfBand - t);
    for (int c = 0; c < Right; ++c) {
        e = e->Next;
        CheckExtended(e->GetValue());
    }
}

const TFloatItem* TBGaus::PivotEntry(std::int32_t k) const {
    const TFloatItem* e = rows_[static_cast<std::size_t>(k)]->Head;
    if (SideBySide(k)) return static_cast<const T64BitItem*>(e) + HalfBand;
    for (int c = 0; c < HalfBand; ++c) e = e->Next;
    return e;
}

void TBGaus::EliminatePlainRows(std::int32_t k, const T64BitItem* Pivot, int First, int Last, int Below, int& At) {
    const auto K = static_cast<std::size_t>(k);
    const int m = HalfBand;
    const Extended p = Pivot->Value;
    const Extended bk = static_cast<const T64BitItem*>(frees_[K])->Value;
    TDLineItem* const* const rows = rows_.data() + K;
    TFloatItem* const* const frees = frees_.data() + K;
    for (int t = First; t <= Last; ++t) {
        T64BitItem* const e = static_cast<T64BitItem*>(rows[t]->Head) + (m - t);  // column k of row k + t
        const Extended a = e->Value;
        if (a == 0) continue;
        // a double over a double other than 0: finite in 80 bits, so Divide's checks can never raise
        const Extended f = a / p;
        T64BitItem* const w = static_cast<T64BitItem*>(frees[t]);
        w->Value = static_cast<double>(w->Value - f * bk);
        SubtractSideBySide(e + 1, Pivot + 1, f, Below);
    }
    // Every value is finite before its rounding to a double, so the x87
    // overflow flag tells whether a store left the double range; then the
    // first such row raises, its free term or an entry.
    At = Last + 1;
    if (!X87FaultsRaised()) [[likely]]
        return;
    for (At = First; At <= Last; ++At) {
        StoreDouble(static_cast<const T64BitItem*>(frees[At])->Value);
        CheckRow(rows[At], k, At, Below);
    }
    ClearX87Faults();
}

void TBGaus::EliminateRows(std::int32_t k, const TFloatItem* Pivot, int First, int Last, int Below, int& At) {
    const auto K = static_cast<std::size_t>(k);
    const Extended p = Pivot->GetValue();
    // Vector's entries are of one class, made together
    const bool plain = SideBySide(k) && frees_[K]->Is64();
    if (plain && p != 0 && RowsSideBySide(k + First, k + Last))
        return EliminatePlainRows(k, static_cast<const T64BitItem*>(Pivot), First, Last, Below, At);
    const Extended bk = frees_[K]->GetValue();
    bool unchecked = false;
    // The first value out of the double range raises what storing it
    // raises; a row's own error comes after those of the rows above it. The
    // values are finite and so are the multipliers, so only the rounding to
    // a double can have failed; a run stops at a fault, and nothing reads
    // the rest of the step. A flag left set by other work finds nothing and
    // is cleared.
    const auto checkUpTo = [&](int End) {
        if (!unchecked || !X87FaultsRaised()) [[likely]]
            return;
        for (At = First; At < End; ++At) CheckRow(rows_[K + static_cast<std::size_t>(At)], k, At, Below);
        ClearX87Faults();
    };
    for (At = First; At <= Last; ++At) {
        const std::size_t r = K + static_cast<std::size_t>(At);
        try {
            unchecked = EliminateRow(rows_[r], frees_[r], k, At, Pivot, p, bk, Below, plain) || unchecked;
        } catch (...) {
            const int failing = At;
            checkUpTo(failing);
            At = failing;
            throw;
        }
    }
    checkUpTo(Last + 1);
}

void TBGaus::EliminateBelow(TDLineItem*, TFloatItem*, std::uint16_t k) {
    // Rows below that reach into column k, and columns right of the pivot
    // inside both the band and the matrix: both min(m, n − 1 − k).
    const int below = std::min<int>(HalfBand, LastIndex(Matrix->LastRow) - k);
    if (below <= 0) return;
    int at = 0;
    EliminateRows(k, PivotEntry(k), 1, below, below, at);
}

int TBGaus::Split(std::int32_t k) const {
    // Half the rows below. As they shrink by one a step at most, the split
    // row k + Split(k) moves on by one a step or stays.
    return std::min<int>(HalfBand, LastIndex(Matrix->LastRow) - k) / 2;
}

void TBGaus::Prefetch(std::int32_t I, int K, int Count) const {
    if (!SideBySide(I)) return;  // entries strewn in memory: each is fetched when reached
    const auto* const entries = static_cast<const T64BitItem*>(rows_[static_cast<std::size_t>(I)]->Head) + K;
    const char* const from = reinterpret_cast<const char*>(entries);
    const std::size_t bytes = static_cast<std::size_t>(Count) * sizeof(T64BitItem);
    for (std::size_t b = 0; b < bytes; b += 64) __builtin_prefetch(from + b);
}

bool TBGaus::SharesForwardPass() const {
    return HalfBand >= kSharedHalfBand && shared_.Threads() > 1 &&
           rows_.size() == static_cast<std::size_t>(LastIndex(Matrix->LastRow)) + 1;
}

void TBGaus::ForwardPass() {
    if (SharesForwardPass()) return ForwardPassShared();
    ForwardPassOnOneThread();
}

void TBGaus::ForwardPassOnOneThread() {
    TProgressChannel& progress = Progress();
    progress.BeginStage("Прямой ход");
    const std::int32_t last = LastIndex(Matrix->LastRow);
    for (std::int32_t k = 0; k < last; ++k) {
        TBGaus::EliminateBelow(nullptr, nullptr, static_cast<std::uint16_t>(k));
        progress.StepProgress();
    }
}

void TBGaus::ForwardPassShared() {
    TProgressChannel& progress = Progress();
    const std::int32_t last = LastIndex(Matrix->LastRow);
    const int m = HalfBand;
    const auto below = [&](std::int32_t k) { return std::min<int>(m, last - k); };
    // A place in the pass, ordered as the plain loop meets it: step k,
    // row k + t; t = Below(k) + 1 once through the step.
    const auto place = [](std::int32_t k, int t) {
        return (static_cast<std::uint64_t>(k) << 20) | static_cast<std::uint64_t>(t);
    };
    const auto through = [&](std::int32_t k) { return place(k, below(k) + 1); };
    constexpr std::uint64_t kNowhere = ~std::uint64_t{0};

    // Where each thread has got to, published after the first row of its
    // part of a step (the only one the other may wait for) and at its end.
    struct alignas(64) Mark {
        std::atomic<std::uint64_t> Done{0};
    };
    Mark marks[2];
    struct alignas(64) {
        std::atomic<std::uint64_t> Place{kNowhere};  // the first failure's place, or 0 to stop
    } firstFailure;
    std::uint64_t failedAt[2] = {kNowhere, kNowhere};
    std::exception_ptr errors[2];
    std::int32_t stepped = 0;  // steps stepped, each once both threads were through it
    bool stepping = false;

    const auto fail = [&](unsigned Member, std::uint64_t At) {
        failedAt[Member] = At;
        errors[Member] = std::current_exception();
        std::uint64_t seen = firstFailure.Place.load();
        while (At < seen && !firstFailure.Place.compare_exchange_weak(seen, At)) {
        }
    };
    // Waits for the other thread to reach Need; false when a failure or a
    // cancel stops the pass first (the other will not get there then).
    const auto await = [&](unsigned Member, std::uint64_t Need) {
        const std::atomic<std::uint64_t>& other = marks[1 - Member].Done;
        for (unsigned spins = 1; other.load(std::memory_order_acquire) < Need; ++spins) {
            if (firstFailure.Place.load(std::memory_order_relaxed) != kNowhere) return false;
            _mm_pause();
            if (spins % 1024 == 0) std::this_thread::yield();  // the other may have lost its core
        }
        return true;
    };
    // Steps the steps up to k that the other thread is through too; this
    // thread is through them. A cancel comes after the step it is met at.
    const auto stepThrough = [&](std::int32_t k) {
        stepping = true;
        while (stepped <= k && marks[1].Done.load(std::memory_order_acquire) >= through(stepped)) {
            progress.StepProgress();
            ++stepped;
        }
        stepping = false;
    };

    const auto pass = [&](unsigned Member) {
        std::atomic<std::uint64_t>& mine = marks[Member].Done;
        std::int32_t k = 0;
        int at = 0;
        try {
            for (; k < last; ++k) {
                const int rows = below(k);
                const int split = Split(k);
                const int first = Member == 0 ? 1 : split + 1;
                const int end = Member == 0 ? split : rows;
                if (place(k, first) > firstFailure.Place.load(std::memory_order_relaxed)) return;  // a row above failed
                // The pivot row k went through step k − 1 on this thread
                // unless the other thread took the first row then.
                const int before = k > 0 ? Split(k - 1) : 0;
                if (k > 0 && (before >= 1) != (Member == 0)) {
                    if (!await(Member, place(k - 1, 1))) return;
                    Prefetch(k, m, rows + 1);
                }
                // When the split has moved on, this thread's last row went
                // through step k − 1 as the other's first.
                const int movedIn = Member == 0 && k > 0 && split == before ? split : 0;
                const TFloatItem* const pivot = first <= end ? PivotEntry(k) : nullptr;
                for (int t = first; t <= end;) {
                    if (t == movedIn) {
                        if (!await(Member, place(k - 1, before + 1))) return;
                        Prefetch(k + t, m - t, rows + 1);
                    }
                    // the first row alone: the next pivot row here, the
                    // row that moves over next there
                    const int upTo = t == first ? first : (movedIn > t ? movedIn - 1 : end);
                    EliminateRows(k, pivot, t, upTo, rows, at);
                    if (t == first) mine.store(place(k, first), std::memory_order_release);
                    t = upTo + 1;
                }
                mine.store(through(k), std::memory_order_release);
                if (Member == 0 && (k % 16 == 15 || k + 1 == last)) stepThrough(k);
            }
        } catch (...) {
            // only this thread steps, and a cancel comes after the step it is met at
            fail(Member, Member == 0 && stepping ? through(stepped) : place(k, at));
        }
    };

    std::thread helper;
    try {
        helper = std::thread(pass, 1u);
    } catch (const std::system_error&) {
        return ForwardPassOnOneThread();  // no thread to be had: this one does every step
    }
    try {
        progress.BeginStage("Прямой ход");
    } catch (...) {
        firstFailure.Place.store(0);
        helper.join();
        throw;
    }
    pass(0);
    helper.join();

    // The first failure in the plain loop's order raises, after the steps
    // before its own; else the steps left are stepped.
    const unsigned failed = failedAt[1] < failedAt[0] ? 1 : 0;
    const std::int32_t end = failedAt[failed] == kNowhere ? last : static_cast<std::int32_t>(failedAt[failed] >> 20);
    for (; stepped < end; ++stepped) progress.StepProgress();
    if (errors[failed]) std::rethrow_exception(errors[failed]);
}

void TBGaus::BackPass() {
    if (!DVector().Head->Is64()) return TDGaus::BackPass();
    TProgressChannel& progress = Progress();
    progress.BeginStage("Обратный ход");
    const int m = HalfBand;
    const int last = LastIndex(Matrix->LastRow);
    // the unknowns for the work behind this pass, once it has their places ready
    const bool ahead = workBehind_ && unknownsReady_.load(std::memory_order_acquire);
    LargeVector<double> own(ahead ? 0 : static_cast<std::size_t>(last) + 1);
    double* const x = ahead ? unknownDoubles_.get() : own.data();
    // and as 80-bit numbers, only for a source that sums rows over no others
    Extended* const wide = ahead ? unknowns_.get() : nullptr;
    // x_i := its free term plus a_ij·x_j for ascending j, negated, over a_ii:
    // the sum of SolveRow, over the unknowns stored here as doubles, which
    // are what Vector's entries hold
    for (int i = last; i >= 0; --i) {
        const auto I = static_cast<std::size_t>(i);
        auto* const X = static_cast<T64BitItem*>(frees_[I]);
        const int count = std::min(m, last - i);
        Extended s = X->Value;
        Extended diagonal;
        if (SideBySide(i)) {
            // the row's entries from its diagonal one read without their links
            const T64BitItem* const E = static_cast<const T64BitItem*>(rows_[I]->Head) + m;
            for (int j = 1; j <= count; ++j)
                s = s + static_cast<Extended>(E[j].Value) * static_cast<Extended>(x[static_cast<std::size_t>(i + j)]);
            diagonal = E->Value;
        } else {
            const TFloatItem* const E = BandEntry(rows_[I], i, m);
            const TFloatItem* e = E;
            for (int j = 1; j <= count; ++j) {
                e = e->Next;
                s = s + e->GetValue() * static_cast<Extended>(x[static_cast<std::size_t>(i + j)]);
            }
            diagonal = E->GetValue();
        }
        X->SetValue(Divide(-s, diagonal));
        x[I] = X->Value;
        if (ahead) {
            if (wide != nullptr) wide[I] = X->Value;
            if (i % kStoredRows == 0) storedFrom_.store(i, std::memory_order_release);
        }
        progress.StepProgress();
    }
    unknownsKept_ = ahead;
}

TIdleWork TBGaus::WorkBesidePasses() {
    workBehind_ = (RowResidual || RowResidualOfDoubles || UnknownsBehind) && Order >= kWorkBehindRows &&
                  DVector().Head->Is64();
    if (!workBehind_) return IdleWork;
    const auto n = static_cast<std::size_t>(Order);
    try {
        // their pages are faulted in beside the passes, not here; the
        // unknowns as 80-bit numbers only for a source that sums over no others
        if (RowResidual && !RowResidualOfDoubles) unknowns_ = MakeLargeArray<Extended>(n);
        unknownDoubles_ = MakeLargeArray<double>(n);
        residuals_ = MakeLargeArray<Extended>(n);
    } catch (const std::bad_alloc&) {
        // a help, never a duty: the residual sums every row afterwards
        workBehind_ = false;
        unknowns_.reset();
        unknownDoubles_.reset();
        return IdleWork;
    }
    storedFrom_.store(Order, std::memory_order_relaxed);
    residualsFrom_.store(Order, std::memory_order_relaxed);
    unknownsReady_.store(false, std::memory_order_relaxed);
    return [this, n](const std::atomic<bool>& Stop) {
        if (unknowns_) std::fill(unknowns_.get(), unknowns_.get() + n, Extended{0});
        std::fill(unknownDoubles_.get(), unknownDoubles_.get() + n, 0.0);
        unknownsReady_.store(true, std::memory_order_release);
        if (IdleWork) IdleWork(Stop);
        WorkBehindBackPass(Stop);
    };
}

void TBGaus::WorkBehindBackPass(const std::atomic<bool>& Stop) {
    const std::int32_t m = HalfBand;
    std::int32_t handed = UnknownsBehind ? Order : 0;  // unknowns handed … n − 1 handed over
    std::int32_t next = RowResidual || RowResidualOfDoubles ? Order : 0;  // rows next … n − 1 summed
    // a row summed over the unknowns as the doubles they are where the source can
    const auto sum = [this](std::int32_t I, Extended& R) {
        return (RowResidualOfDoubles && RowResidualOfDoubles(I, unknownDoubles_.get(), R)) ||
               (unknowns_ && RowResidual(I, unknowns_.get(), R));
    };
    while ((handed > 0 || next > 0) && !Stop.load(std::memory_order_relaxed)) {
        const std::int32_t stored = storedFrom_.load(std::memory_order_acquire);
        bool worked = false;
        if (stored < handed) {
            // a few hundred at a time: the pass's end waits for no long range
            const std::int32_t from = std::max(stored, handed - kHandedRows);
            UnknownsBehind(from, handed, unknownDoubles_.get());
            handed = from;
            worked = true;
        }
        const std::int32_t lowest = std::max(stored == 0 ? 0 : stored + m, next - kStoredRows);
        for (std::int32_t i = next - 1; i >= lowest; --i) {
            if (!sum(i, residuals_[static_cast<std::size_t>(i)])) {
                // a row the source does not sum: it and every row above it are summed afterwards
                next = 0;
                break;
            }
            next = i;
            residualsFrom_.store(i, std::memory_order_relaxed);
            worked = true;
        }
        // the back pass has not come so far yet
        if (!worked) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

std::int32_t TBGaus::ResidualsAhead(const Extended*& R) const {
    R = residuals_.get();
    return workBehind_ ? residualsFrom_.load(std::memory_order_relaxed) : Order;
}

void TBGaus::Release() {
    const TSlabReleaseBatch batch;  // the side-by-side rows' slabs with the rest of the matrix
    if (Matrix) {
        const int width = 2 * HalfBand + 1;
        std::int32_t i = 0;
        for (TLineItem* row = DMatrix().Head; row != nullptr; row = row->Next, ++i) {
            if (!SideBySide(i)) continue;
            auto* const r = static_cast<TDLineItem*>(row);
            FreeSideBySide(r->Head, static_cast<std::size_t>(width));
            r->Attach(nullptr);
        }
    }
    TDGaus::Release();
}

void TBGaus::SolveRow(std::uint16_t i) {
    const int m = HalfBand;
    TFloatItem* const E = BandEntry(BackRow(i), i, m);
    const Extended d = E->GetValue();
    TFloatItem* const X = BackEntry(i);
    const Extended s = DotTail(E, X, X->GetValue(), std::min(m, LastIndex(Matrix->LastRow) - i));
    X->SetValue(Divide(-s, d));
}

} // namespace zynt
