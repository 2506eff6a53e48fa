/*
 * Reduces a chain of linked rows to upper triangular form in place, then solves for the unknowns
 * from the last row up. The free terms sit in a second chain, Vector, which is walked in step with
 * the rows and is overwritten by the unknowns in the back pass. FormMatrix has to run first,
 * because both passes take their extent from the LastRow it sets. The pivoting variant shares the
 * elimination and back pass code and only changes the order of the rows before each step.
 */
#include "solvers/LinkedGauss.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

#include "solvers/ChainWalks.h"
#include "solvers/MethodRegistry.h"
#include "storage/MemoryGuard.h"

namespace zynt {

namespace {

TDLineItem* NextRow(TLineItem* Row) { return static_cast<TDLineItem*>(Row->Next); }

} // namespace

// ---- TDGaus ----

TDGaus::TDGaus(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress)
    : TGaus(Order, std::move(Supplier), Progress) {
    Vector = std::make_unique<TDLineItem>(Order, nullptr, 0);
}

std::string TDGaus::GetName() const { return MethodNames[0]; }

void TDGaus::PrepareLinked() {
    TGaus::Prepare();
    Matrix = std::make_unique<TDZYNTMatrix>(Progress());
}

void TDGaus::Prepare() {
    PrepareLinked();
    const std::uint64_t n = Order;
    // The 64-bit n matters: Order squared in plain int would overflow from 46341 on.
    EnsureMemoryFor(LinkedStorageBytes(n * n, n));
}

void TDGaus::FormMatrix() {
    const std::int32_t n = Order;
    // Spanning 0 … n − 1 makes every row a full chain: for n = 3, a row supplied with columns 0
    // and 2 gets a zero entry for column 1, which later elimination can fill.
    FormRows(n, n - 1, [](TDLineItem&, TFloatItem*, std::int32_t) {});
    Matrix->LastRow = static_cast<std::uint16_t>(n - 1);
    Matrix->LastCol = static_cast<std::uint16_t>(n - 1);
}

void TDGaus::LinkRow(TDLineItem*& Last, TDLineItem* Row) {
    // Linked at once: the matrix owns every row of its chain.
    if (Last == nullptr)
        DMatrix().SetHead(Row);
    else
        Last->Next = Row;
    Last = Row;
}

void TDGaus::ForwardPass() {
    TProgressChannel& progress = Progress();
    progress.BeginStage("Прямой ход");
    TDLineItem* P = static_cast<TDLineItem*>(DMatrix().Head);
    TFloatItem* V = DVector().Head;
    // The last row has nothing below it, so rows 0 … 3 take the steps k = 0, 1, 2.
    const int last = LastIndex(Matrix->LastRow);
    for (int k = 0; k < last; ++k) {
        EliminateBelow(P, V, static_cast<std::uint16_t>(k));
        // P and V move together, so V stays the free term of row P without a search from the head.
        P = NextRow(P);
        V = V->Next;
        progress.StepProgress();
    }
}

void TDGaus::EliminateBelow(TDLineItem* P, TFloatItem* V, std::uint16_t k) {
    TFloatItem* const pivot = P->ItemAt(k);
    const Extended p = pivot->GetValue();
    const Extended bk = V->GetValue();
    const int last = LastIndex(Matrix->LastRow);
    if (last < k + 1) return;
    // LastRow bounds both the rows below and the columns right of the pivot.
    const int rows = last - k;
    if (TWorkTeam* team = shared_.For(rows, rows)) return EliminateShared(*team, P, V, pivot, p, bk, k, rows);
    TDLineItem* R = P;
    TFloatItem* W = V;
    for (int t = k + 1; t <= last; ++t) {
        R = NextRow(R);
        W = W->Next;
        EliminateRow(R, W, pivot, p, bk, k, rows);
    }
}

// The free term is treated as one more column. With pivot row 2x + 4y + 6 = 0 and row x + 5y + 1 =
// 0, m is 0.5 and the row becomes 3y − 2 = 0. The test for zero comes before the division, so a
// zero pivot does no harm while the column below it is zero too.
void TDGaus::EliminateRow(TDLineItem* R, TFloatItem* W, const TFloatItem* Pivot, Extended p, Extended bk,
                          std::uint16_t k, int Right) {
    TFloatItem* const e = R->ItemAt(k);
    const Extended a = e->GetValue();
    if (a == 0) return;
    const Extended m = Divide(a, p);
    W->SetValue(W->GetValue() - m * bk);
    // e keeps its value: nothing reads column k of this row again.
    SubtractScaled(e, Pivot, m, Right);
}

// Each index changes just its own row and free term, while the pivot row, p and bk are only read,
// so the order in which members take rows does not affect the numbers.
void TDGaus::EliminateShared(TWorkTeam& Team, TDLineItem* P, TFloatItem* V, const TFloatItem* Pivot, Extended p,
                             Extended bk, std::uint16_t k, int Rows) {
    // The links are walked once here; the members take the rows from the arrays.
    rowsBelow_.resize(static_cast<std::size_t>(Rows));
    entriesBelow_.resize(static_cast<std::size_t>(Rows));
    TDLineItem* R = P;
    TFloatItem* W = V;
    for (int i = 0; i < Rows; ++i) {
        // Stepping before storing puts row k + 1 in slot 0.
        R = NextRow(R);
        W = W->Next;
        rowsBelow_[static_cast<std::size_t>(i)] = R;
        entriesBelow_[static_cast<std::size_t>(i)] = W;
    }
    Team.ShareRows(Rows, TSharedSteps::kChunkRows, [&](int i, unsigned) {
        EliminateRow(rowsBelow_[static_cast<std::size_t>(i)], entriesBelow_[static_cast<std::size_t>(i)], Pivot, p, bk,
                     k, Rows);
    });
}

void TDGaus::BackPass() {
    TProgressChannel& progress = Progress();
    progress.BeginStage("Обратный ход");
    // Built after the forward pass because the notes are pointers into the chain order, which
    // pivoting changes. It serves SolveRow until this function is left.
    BackPassIndex index(*this);
    for (int i = LastIndex(Matrix->LastRow); i >= 0; --i) {
        SolveRow(static_cast<std::uint16_t>(i));
        progress.StepProgress();
    }
}

// Expects the unknowns after i to be final, hence the falling loop in BackPass. X still holds b_i
// on entry, so the sum starts from it.
void TDGaus::SolveRow(std::uint16_t i) {
    TFloatItem* const E = BackRow(i)->ItemAt(i);
    const Extended d = E->GetValue();
    TFloatItem* const X = BackEntry(i);
    // The entries of Vector after i already hold x_{i+1} … x_{n−1}.
    const Extended s = DotTail(E, X, X->GetValue(), LastIndex(Matrix->LastRow) - i);
    // For 2x + 4y + 6 = 0 with y = 1 already known, s is 6 + 4 = 10 and x becomes −5.
    X->SetValue(Divide(-s, d));
}

TDGaus::BackPassIndex::BackPassIndex(TDGaus& Solver) : solver_(Solver) {
    const int rows = LastIndex(Solver.Matrix->LastRow) + 1;
    // An upper bound: 256 rows reserve two notes and use one, 257 rows use both.
    const std::size_t notes = static_cast<std::size_t>(rows / kBlock + 1);
    rowNotes_.reserve(notes);
    entryNotes_.reserve(notes);
    TLineItem* row = Solver.DMatrix().Head;
    TFloatItem* entry = Solver.DVector().Head;
    int i = 0;
    for (; i < rows && row != nullptr && entry != nullptr; ++i) {
        if (i % kBlock == 0) {
            rowNotes_.push_back(row);
            entryNotes_.push_back(entry);
        }
        row = row->Next;
        entry = entry->Next;
    }
    count_ = i;
    // Fewer rows than LastRow says: the walks are left to the cursors.
    if (count_ == rows) Solver.backIndex_ = this;
}

// Also runs when a progress step or a division throws out of BackPass, so the solver keeps no
// pointer to a dead index.
TDGaus::BackPassIndex::~BackPassIndex() {
    if (solver_.backIndex_ == this) solver_.backIndex_ = nullptr;
}

// With count_ = 600, row 599 lies in block 2: base_ becomes 512 and 88 pointers are filled.
// Falling indexes then stay in the block until row 511 is asked for, so each block is filled once;
// jumping between blocks would repeat the walk.
void TDGaus::BackPassIndex::Fill(int i) {
    const int block = i / kBlock;
    base_ = block * kBlock;
    TLineItem* row = rowNotes_[static_cast<std::size_t>(block)];
    TFloatItem* entry = entryNotes_[static_cast<std::size_t>(block)];
    const int size = std::min(kBlock, count_ - base_);
    for (int k = 0; k < size; ++k) {
        rows_[k] = static_cast<TDLineItem*>(row);
        entries_[k] = entry;
        row = row->Next;
        entry = entry->Next;
    }
}

// ---- TDMainGaus ----

std::string TDMainGaus::GetName() const { return MethodNames[1]; }

// Solved is set only after all three steps return, so an exception leaves it false.
void TDMainGaus::Solve() {
    FormMatrix();
    ForwardPassWithPivot();
    BackPass();
    Solved = true;
}

void TDMainGaus::ForwardPassWithPivot() {
    TProgressChannel& progress = Progress();
    progress.BeginStage("Прямой ход");
    const int last = LastIndex(Matrix->LastRow);
    if (last < 0) return;
    TFloatItem* V = DVector().Head;
    // Column 0 stands apart because no row precedes the head. Selection may replace the head, so P
    // is read from the matrix only afterwards.
    SelectPivot(nullptr, V, 0);
    TDLineItem* P = static_cast<TDLineItem*>(DMatrix().Head);
    EliminateBelow(P, V, 0);
    V = V->Next;
    // Column 0 makes no progress step.
    for (int k = 1; k < last; ++k) {
        // P is still the previous pivot row here. Selection may change its Next, so the step to
        // the new pivot row has to follow.
        SelectPivot(P, V, static_cast<std::uint16_t>(k));
        P = NextRow(P);
        EliminateBelow(P, V, static_cast<std::uint16_t>(k));
        V = V->Next;
        progress.StepProgress();
    }
}

// Remembers the row before the best candidate, since a singly linked row can only be taken out
// through its predecessor. Column values −2, 5, −5 select the 5: it exceeds 2, and the later −5
// merely equals it.
void TDMainGaus::SelectPivot(TDLineItem* Prev, TFloatItem* V, std::uint16_t k) {
    TDZYNTMatrix& matrix = DMatrix();
    TDLineItem* const C = Prev == nullptr ? static_cast<TDLineItem*>(matrix.Head) : NextRow(Prev);
    Extended best = std::fabs(C->ItemAt(k)->GetValue());
    TDLineItem* B = nullptr;  // the row before the best candidate
    int bi = k;
    TDLineItem* before = C;
    const int last = LastIndex(matrix.LastRow);
    for (int idx = k + 1; idx <= last; ++idx) {
        TDLineItem* const cand = NextRow(before);
        const Extended a = std::fabs(cand->GetValue(k));
        // Strictly larger only: among equal magnitudes the topmost row stays.
        if (a > best) {
            best = a;
            B = before;
            bi = idx;
        }
        before = cand;
    }
    // A column of zeros also ends here. Elimination then skips every row, and the zero diagonal
    // shows up in the back pass.
    if (B == nullptr) return;

    // Relink: T goes to position k, C to position bi; no entry is copied.
    TDLineItem* const T = NextRow(B);
    // Saved first, because C->Next is overwritten before T needs this link.
    TLineItem* const CN = C->Next;
    if (C == matrix.Head)
        matrix.SetHead(T);
    else
        Prev->Next = T;
    C->Next = T->Next;
    // Neighbours C, T, x become T, C, x. The general branch would link T to itself here, as CN is
    // T. For rows further apart, C, a, B, T, x become T, a, B, C, x.
    if (B == C) {
        T->Next = C;
    } else {
        T->Next = CN;
        B->Next = C;
    }

    // Only values are exchanged, so V keeps denoting position k for the caller. The entry at bi is
    // reached by bi − k links.
    const Extended t = V->GetValue();
    TFloatItem* Vb = V;
    for (int s = k; s < bi; ++s) Vb = Vb->Next;
    V->SetValue(Vb->GetValue());
    Vb->SetValue(t);
}

} // namespace zynt
