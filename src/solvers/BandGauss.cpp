#include "solvers/BandGauss.h"

#include <algorithm>
#include <system_error>

#include "solvers/ChainWalks.h"
#include "solvers/MethodRegistry.h"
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

template <class Take>
void TBGaus::FormShared(TWorkTeam& Team, Take& TakeRow) {
    const std::int32_t n = Order;
    const std::int32_t m = HalfBand;
    // some 64 K entries a block: a cancel is seen within a few milliseconds
    const std::int32_t blockRows = std::clamp<std::int32_t>(kFormingBlockEntries / (2 * m + 1), 64, 4096);
    struct alignas(64) MemberList {  // a cache line of its own: the members fill theirs at once
        TFreeList List;
    };
    const std::unique_ptr<MemberList[]> lists(new MemberList[Team.Size()]);
    std::vector<std::unique_ptr<TDLineItem>> made(static_cast<std::size_t>(blockRows));
    std::vector<Extended> frees(static_cast<std::size_t>(blockRows));
    for (std::int32_t start = 0; start < n; start += blockRows) {
        const std::int32_t count = std::min(blockRows, n - start);
        // A failing row raises what the plain loop raises; the rows made
        // beside it go with the block.
        Team.ShareRows(count, 16, [&](int k, unsigned Member) {
            const std::int32_t i = start + k;
            TFreeList& list = lists[Member].List;
            Extended b = 0;
            Supplier(i, list, b);
            made[static_cast<std::size_t>(k)].reset(NewSpanRow(list, i - m, i + m));
            frees[static_cast<std::size_t>(k)] = b;
        });
        for (std::int32_t k = 0; k < count; ++k)
            TakeRow(start + k, std::move(made[static_cast<std::size_t>(k)]), frees[static_cast<std::size_t>(k)]);
    }
}

void TBGaus::FormMatrix() {
    TProgressChannel& progress = Progress();
    TFreeList list;
    progress.BeginStage("Формироваеме матрицы");
    TDZYNTMatrix& matrix = DMatrix();
    const std::int32_t n = Order;
    const std::int32_t m = HalfBand;

    // the n·(2m + 1) entries are known before they are made: their memory at once
    const TEntryReserve reserve(static_cast<TItemKind>(Precision.load(std::memory_order_relaxed)),
                                static_cast<std::size_t>(n) * static_cast<std::size_t>(2 * m + 1));
    TDLineItem* last = nullptr;
    TFloatItem* v = DVector().Head;
    // Row i in row order: linked after the one before, its free term stored, one step.
    const auto take = [&](std::int32_t i, std::unique_ptr<TDLineItem> Row, Extended b) {
        LinkRow(last, Row.release());
        if (i > 0) v = v->Next;
        v->SetValue(b);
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
        for (std::int32_t i = 0; i < n; ++i) {
            Extended b = 0;
            Supplier(i, list, b);
            // The first entry stands for column i − m. A column outside the band
            // (the system changed since BandWidth) raises.
            take(i, std::unique_ptr<TDLineItem>(NewSpanRow(list, i - m, i + m)), b);
        }
    }
    matrix.LastRow = static_cast<std::uint16_t>(n - 1);
    // Rows of 64-bit entries side by side in memory are entered at any
    // entry at once; elimination changes values only, never the chains.
    sideBySide_.assign(static_cast<std::size_t>(n), 0);
    rows_.assign(static_cast<std::size_t>(n), nullptr);
    frees_.assign(static_cast<std::size_t>(n), nullptr);
    std::int32_t i = 0;
    v = DVector().Head;
    for (TLineItem* row = matrix.Head; row != nullptr && i < n; row = row->Next, ++i) {
        rows_[static_cast<std::size_t>(i)] = static_cast<TDLineItem*>(row);
        frees_[static_cast<std::size_t>(i)] = v;
        if (v != nullptr) v = v->Next;
        const TFloatItem* e = static_cast<TDLineItem*>(row)->Head;
        bool side = e != nullptr && e->Is64();
        for (std::int32_t c = 0; c < 2 * m && side; ++c, e = e->Next)
            side = e->Next == static_cast<const T64BitItem*>(e) + 1;
        sideBySide_[static_cast<std::size_t>(i)] = side ? 1 : 0;
    }
    // The last entry index of a band row; 16 bits hold it up to m = 32767, and
    // the passes below take m from HalfBand, never from LastCol.
    matrix.LastCol = static_cast<std::uint16_t>(std::min<std::int32_t>(2 * m, 0xFFFE));
}

namespace {

/// R_c := R_c − f·P_c for c = 0 … Count − 1 over 64-bit entries side by side,
/// each difference formed in 80 bits and rounded once: the walk of
/// SubtractScaled without its links and without a check per value; they are
/// checked at once after the step's last row, or after the row in a step
/// shared with the partner (X87FaultsRaised).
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

void TBGaus::EliminateBelow(TDLineItem* P, TFloatItem* V, std::uint16_t k) {
    const int m = HalfBand;
    TFloatItem* const pivot = BandEntry(P, k, m);
    const Extended p = pivot->GetValue();
    const Extended bk = V->GetValue();
    // Rows below that reach into column k, and columns right of the pivot
    // inside both the band and the matrix: both min(m, n − 1 − k).
    const int below = std::min(m, LastIndex(Matrix->LastRow) - k);
    if (below <= 0) return;
    const int right = below;
    // a wide step on two threads
    if (p != 0 && static_cast<std::int64_t>(below) * right >= kPartnerWork && Partner() != nullptr)
        return EliminateWithPartner(pivot, p, bk, k, below);
    // Vector's entries are of one class, made together
    const bool plain = SideBySide(k) && V->Is64();
    TDLineItem* R = P;
    TFloatItem* W = V;
    bool unchecked = false;
    for (int t = 1; t <= below; ++t) {
        R = static_cast<TDLineItem*>(R->Next);
        W = W->Next;
        unchecked = EliminateRow(R, W, k, t, pivot, p, bk, right, plain) || unchecked;
    }
    if (unchecked && X87FaultsRaised()) [[unlikely]] {
        // The first value of the step out of the double range raises what
        // storing it raises. The step's values are finite and its multipliers
        // too, so only the rounding to a double can have failed; a run stops
        // at a fault, and nothing reads the rest of the step. A flag left set
        // by other work finds nothing and is cleared.
        R = P;
        for (int t = 1; t <= below; ++t) {
            R = static_cast<TDLineItem*>(R->Next);
            CheckRow(R, k, t, right);
        }
        ClearX87Faults();
    }
}

TStepPartner* TBGaus::Partner() {
    if (!partner_ && !partnerTried_) {
        partnerTried_ = true;
        if (shared_.Threads() < 2 || rows_.empty()) return nullptr;
        try {
            partner_ = std::make_unique<TStepPartner>();
        } catch (const std::system_error&) {
            return nullptr;  // no thread to be had: this one does it all
        }
    }
    return partner_.get();
}

void TBGaus::ForwardPass() {
    partnerTried_ = false;
    struct EndPartner {
        TBGaus& Solver;
        ~EndPartner() { Solver.partner_.reset(); }
    } end{*this};
    TDGaus::ForwardPass();
}

void TBGaus::EliminateWithPartner(TFloatItem* Pivot, Extended p, Extended bk, std::uint16_t k, int Below) {
    const bool plain = SideBySide(k) && frees_[k]->Is64();
    // This thread takes the rows nearer the pivot, the partner the others. As
    // each stops at its first failing row, this thread's failure comes first.
    const int half = Below / 2;
    auto step = [&](unsigned Member) {
        const int first = Member == 0 ? 1 : half + 1;
        const int last = Member == 0 ? half : Below;
        for (int t = first; t <= last; ++t) {
            const auto r = static_cast<std::size_t>(k + t);
            // Each thread has flags of its own: a row's values are checked at
            // once, so that its first failing row raises.
            if (EliminateRow(rows_[r], frees_[r], k, t, Pivot, p, bk, Below, plain) && X87FaultsRaised()) [[unlikely]] {
                ClearX87Faults();
                CheckRow(rows_[r], k, t, Below);
            }
        }
    };
    partner_->Run(step);
}

void TBGaus::BackPass() {
    if (!DVector().Head->Is64()) return TDGaus::BackPass();
    TProgressChannel& progress = Progress();
    progress.BeginStage("Обратный ход");
    BackPassIndex index(*this);
    const int m = HalfBand;
    const int last = LastIndex(Matrix->LastRow);
    std::vector<double> x(static_cast<std::size_t>(last) + 1);
    for (int i = last; i >= 0; --i) {
        auto* const X = static_cast<T64BitItem*>(BackEntry(static_cast<std::uint16_t>(i)));
        if (SideBySide(i)) {
            // the sum of SolveRow: x_i's free term, then a_ij·x_j for ascending j
            const T64BitItem* const E = static_cast<T64BitItem*>(BackRow(static_cast<std::uint16_t>(i))->Head) + m;
            const int count = std::min(m, last - i);
            Extended s = X->Value;
            for (int j = 1; j <= count; ++j)
                s = s + static_cast<Extended>(E[j].Value) * static_cast<Extended>(x[static_cast<std::size_t>(i + j)]);
            X->SetValue(Divide(-s, static_cast<Extended>(E->Value)));
        } else {
            SolveRow(static_cast<std::uint16_t>(i));
        }
        x[static_cast<std::size_t>(i)] = X->Value;
        progress.StepProgress();
    }
}

void TBGaus::Release() {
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
