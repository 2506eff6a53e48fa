#include "solvers/BandGauss.h"

#include <algorithm>

#include "solvers/ChainWalks.h"
#include "solvers/MethodRegistry.h"
#include "storage/MemoryGuard.h"

namespace zynt {

std::string TBGaus::GetName() const { return MethodNames[2]; }

void TBGaus::Prepare() {
    PrepareLinked();
    HalfBand = BandWidth(Order, Supplier);
    const std::uint64_t n = Order;
    EnsureMemoryFor(LinkedStorageBytes(n * (2 * std::uint64_t{HalfBand} + 1), n));
}

void TBGaus::FormMatrix() {
    TProgressChannel& progress = Progress();
    TFreeList list;
    progress.BeginStage("Формироваеме матрицы");
    TDZYNTMatrix& matrix = DMatrix();
    const std::int32_t n = Order;
    const std::int32_t m = HalfBand;

    TDLineItem* last = nullptr;
    TFloatItem* v = DVector().Head;
    for (std::int32_t i = 0; i < n; ++i) {
        Extended b = 0;
        Supplier(i, list, b);
        // The first entry stands for column i − m. A column outside the band
        // (the system changed since BandWidth) raises.
        LinkRow(last, NewSpanRow(list, i - m, i + m));
        if (i > 0) v = v->Next;
        v->SetValue(b);
        progress.StepProgress();
    }
    matrix.LastRow = static_cast<std::uint16_t>(n - 1);
    // Rows of 64-bit entries side by side in memory are entered at any
    // entry at once; elimination changes values only, never the chains.
    sideBySide_ = true;
    for (TLineItem* row = matrix.Head; row != nullptr && sideBySide_; row = row->Next) {
        const TFloatItem* e = static_cast<TDLineItem*>(row)->Head;
        for (std::int32_t c = 0; c <= 2 * m && sideBySide_; ++c, e = e->Next) {
            sideBySide_ = e != nullptr && e->Is64() &&
                          (c == 2 * m || e->Next == static_cast<const T64BitItem*>(e) + 1);
        }
    }
    // The last entry index of a band row; 16 bits hold it up to m = 32767, and
    // the passes below take m from HalfBand, never from LastCol.
    matrix.LastCol = static_cast<std::uint16_t>(std::min<std::int32_t>(2 * m, 0xFFFE));
}

void TBGaus::EliminateBelow(TDLineItem* P, TFloatItem* V, std::uint16_t k) {
    const int m = HalfBand;
    TFloatItem* const pivot = BandEntry(P, m);
    const Extended p = pivot->GetValue();
    const Extended bk = V->GetValue();
    // Rows below that reach into column k, and columns right of the pivot
    // inside both the band and the matrix: both min(m, n − 1 − k).
    const int below = std::min(m, LastIndex(Matrix->LastRow) - k);
    if (below <= 0) return;
    const int right = below;
    TDLineItem* R = P;
    TFloatItem* W = V;
    for (int t = 1; t <= below; ++t) {
        R = static_cast<TDLineItem*>(R->Next);
        W = W->Next;
        TFloatItem* const e = BandEntry(R, m - t);  // column k of row k + t
        const Extended a = e->GetValue();
        if (a == 0) continue;
        const Extended f = Divide(a, p);
        W->SetValue(W->GetValue() - f * bk);
        SubtractScaled(e, pivot, f, right);
    }
}

void TBGaus::SolveRow(std::uint16_t i) {
    const int m = HalfBand;
    TFloatItem* const E = BandEntry(BackRow(i), m);
    const Extended d = E->GetValue();
    TFloatItem* const X = BackEntry(i);
    const Extended s = DotTail(E, X, X->GetValue(), std::min(m, LastIndex(Matrix->LastRow) - i));
    X->SetValue(Divide(-s, d));
}

} // namespace zynt
