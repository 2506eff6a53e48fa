/*
 * Solves a banded system with only w + 1 rows in memory, w being HalfBand. FormMatrix finishes the
 * first w + 1 rows. ForwardPass moves that window down one row at a time and writes each row that
 * leaves it to the swap file. BackPass solves the rows still in the window, then reads the others
 * back from last to first. The passes share the window, the vector and the file, so they must run
 * in that order.
 */
#include "solvers/OptimalGauss.h"

#include "solvers/MethodRegistry.h"

namespace zynt {

std::string TOGaus::GetName() const { return MethodNames[4]; }

void TOGaus::EliminateRow(TDLineItem& R, TFloatItem* BR, TLineItem* P, const TFloatItem* BP, std::int32_t Count) {
    const std::int32_t w = HalfBand;
    for (std::int32_t k = 0; k < Count; ++k) {
        const Extended f = R.Head->GetValue();
        if (f != 0) {
            TFloatItem* e = R.Head->Next;
            // P's list starts right of its diagonal, so its first entry pairs with R's second. The
            // removed diagonal is 1, which makes f the multiplier without a division.
            const TFloatItem* pe = static_cast<TDLineItem*>(P)->Head;
            for (std::int32_t c = 0; c < w; ++c, e = e->Next, pe = pe->Next) e->SetValue(e->GetValue() - f * pe->GetValue());
            BR->SetValue(BR->GetValue() - f * BP->GetValue());
        }
        // Done even when f is 0, so that R's head stands in the diagonal column of the next
        // finished row. After Count steps the head is R's own pivot, as NormaliseRow expects.
        R.DeleteFirst();
        P = P->Next;
        BP = BP->Next;
    }
}

void TOGaus::NormaliseRow(TDLineItem& R, TFloatItem* BR) {
    const std::int32_t w = HalfBand;
    const Extended d = R.Head->GetValue();
    TFloatItem* e = R.Head->Next;
    for (std::int32_t c = 0; c < w; ++c, e = e->Next) e->SetValue(Divide(e->GetValue(), d));
    BR->SetValue(Divide(BR->GetValue(), d));
    R.DeleteFirst();
}

void TOGaus::FormMatrix() {
    const std::int32_t w = HalfBand;
    Progress().SetProgressMax(w + 1);
    // the first w + 1 rows, each eliminated against the rows above it and normalised as it comes
    FormRows(w + 1, 2 * w, [this](TDLineItem& Row, TFloatItem* B, std::int32_t i) {
        if (i > 0) EliminateRow(Row, B, DMatrix().Head, DVector().Head, i);
        NormaliseRow(Row, B);
    });
    Matrix->LastRow = static_cast<std::uint16_t>(w);
    Matrix->LastCol = static_cast<std::uint16_t>(w);
}

void TOGaus::ForwardPass() {
    TProgressChannel& progress = Progress();
    const std::int32_t n = Order;
    const std::int32_t w = HalfBand;
    progress.SetProgressMax(n);
    progress.BeginStage("Прямой ход");
    // The window already holds the whole matrix. BackPass makes the same test and then leaves the
    // file alone.
    if (w >= n - 1) return;

    TFreeList list;
    SwapFile->Rewrite();
    TFloatItem* v = DVector().Head;  // the entry of row s, the head of the window
    TFloatItem* vb = v;              // the entry of row s + w
    for (std::int32_t c = 0; c < w; ++c) vb = vb->Next;
    // With n = 5 and w = 1, s runs 0 … 2: rows 0, 1, 2 go to the file, rows 2, 3, 4 are read, and
    // rows 3 and 4 stay in the window.
    for (std::int32_t s = 0; s + w < n - 1; ++s) {
        const TFloatItem* e = static_cast<TDLineItem*>(DMatrix().Head)->Head;
        // Must precede the shift, which hands this row back to be refilled. Row s takes records s
        // · w … s · w + w − 1, where BackPass seeks it.
        for (std::int32_t c = 0; c < w; ++c, e = e->Next) SwapFile->Write(e->GetValue());
        TDLineItem* const row = ShiftWindow(false);
        v = v->Next;
        vb = vb->Next;
        Extended b = 0;
        Supplier(s + 1 + w, list, b);
        FillRow(*row, list, s + 1);
        vb->SetValue(b);
        // After the shift the window head is row s + 1 and v is its free term, so the w rows above
        // the new one line up with its first w entries.
        EliminateRow(*row, vb, DMatrix().Head, v, w);
        NormaliseRow(*row, vb);
        progress.StepProgress();
    }
    SwapFile->CloseWrite();
}

void TOGaus::BackPass() {
    TProgressChannel& progress = Progress();
    progress.BeginStage("Обратный ход");
    const std::int32_t n = Order;
    const std::int32_t w = HalfBand;
    FallingEntries entries(DVector().Head);

    const std::int32_t s = n - 1 - w;
    for (std::int32_t p = w; p >= 0; --p) {
        const TFloatItem* a = DMatrix().DRowAt(static_cast<std::uint16_t>(p))->Head;
        TFloatItem* const X = entries.At(s + p);
        // Free terms stand on the left side of the equations, so x = −(b + Σ a·x). Each solution
        // overwrites its free term, and the rows above read it from there.
        Extended sum = X->GetValue();
        const TFloatItem* x = X;
        for (std::int32_t j = p + 1; j <= w; ++j, a = a->Next) {
            x = x->Next;
            sum = sum + x->GetValue() * a->GetValue();
        }
        X->SetValue(-sum);
        progress.StepProgress();
    }

    if (w < n - 1) {
        TSwapFile& file = *SwapFile;
        // Continues just above the window, so the w unknowns after row r are already solved. Rows
        // are sought backwards, but the entries within each are read forwards.
        for (std::int32_t r = n - w - 2; r >= 0; --r) {
            file.Seek(static_cast<std::uint64_t>(r) * static_cast<std::uint64_t>(w));
            TFloatItem* const X = entries.At(r);
            Extended sum = X->GetValue();
            const TFloatItem* x = X;
            for (std::int32_t c = 0; c < w; ++c) {
                const Extended a = file.Read();
                x = x->Next;
                sum = sum + x->GetValue() * a;
            }
            X->SetValue(-sum);
            progress.StepProgress();
        }
    }
}

} // namespace zynt
