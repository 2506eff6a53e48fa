/*
 * Solves a band system by elimination while only w + 1 matrix rows stay in memory. Prepare
 * measures w and opens the swap file, FormMatrix fills the window with the first rows, and
 * ForwardPass alternates between eliminating, writing out the head row and refilling it with the
 * next supplied row. BackPass starts with the rows still in the window and then reads the others
 * from the file, last row first. Vector stays in memory whole: it holds the right-hand sides and
 * is overwritten with the unknowns from the end. Since a row is found again by its number times
 * the group size, rows must be written in order.
 */
#include "solvers/SwapGauss.h"

#include <algorithm>
#include <string>

#include "solvers/ChainWalks.h"
#include "solvers/MethodRegistry.h"
#include "storage/MemoryGuard.h"

namespace zynt {

namespace {

constexpr std::int32_t kFallingBlock = 4096;
/// The swap file's write and read-back buffers and the back passes' pointer block.
constexpr std::uint64_t kSwapOverheadBytes = 256 * 1024;

TDLineItem* NextRow(TLineItem* Row) { return static_cast<TDLineItem*>(Row->Next); }

} // namespace

std::string TLGaus::GetName() const { return MethodNames[3]; }

void TLGaus::Prepare() {
    PrepareLinked();
    // The estimate covers w + 1 rows of 2w + 1 entries, for w = 2 three rows and 15 entries, plus
    // the buffers. The last lambda ignores its argument because SwapGroupRecords reads HalfBand,
    // which MeasureBand has set by then.
    MeasureBand(
        *this,
        [](std::uint64_t w) {
            return LinkedStorageBytes((w + 1) * (2 * w + 1), w + 1) + w * kSwapRecordBytes * 2 + kSwapOverheadBytes;
        },
        [this](std::uint32_t) { return SwapGroupRecords(); });
}

void TLGaus::Solve() { RunPasses(*this); }

// Expects a row fresh from ResetRow: positions without a supplied entry keep its zeros. For w = 2,
// row 5 enters with First = 3, so column 7 lands on position 4, the last one allowed.
void TLGaus::FillRow(TDLineItem& Row, const TFreeList& List, std::int32_t First) {
    const std::int32_t last = 2 * std::int32_t{HalfBand};
    std::int32_t position = 0;
    TFloatItem* e = Row.Head;
    for (const TListItem& item : List) {
        const std::int32_t target = item.Col - First;
        // A column right of the band (the system changed since BandWidth) would
        // grow the row past the window; one left of it raises in WalkAppend.
        if (target > last) [[unlikely]]
            throw EListError("List index out of bounds (" + std::to_string(item.Col) + ")");
        WalkAppend(position, e, target);
        e->SetValue(item.Value);
    }
    WalkAppend(position, e, last);
}

// Reuses the entries the row still has and appends those lost in earlier shifts: for w = 2 a row
// that entered with 5 entries reaches the head with 3 and gets 2 back.
void TLGaus::ResetRow(TDLineItem& Row) {
    if (Row.Head == nullptr) Row.Attach(NewItem(nullptr, 0));
    TFloatItem* e = Row.Head;
    std::int32_t position = 0;
    e->SetValue(0);
    while (e->Next != nullptr) {
        e = e->Next;
        e->SetValue(0);
        ++position;
    }
    WalkAppend(position, e, 2 * std::int32_t{HalfBand});
    Row.Attach(Row.Head);
}

// The recycled row is not passed to the callback, so it keeps its full length while the others
// drop the column just eliminated. The cursor is attached again because the first entry it could
// refer to is gone.
TDLineItem* TLGaus::ShiftWindow(bool DropFirst) {
    TDZYNTMatrix& matrix = DMatrix();
    ResetRow(*static_cast<TDLineItem*>(matrix.Head));
    if (!DropFirst) return static_cast<TDLineItem*>(RotateWindow(matrix, [](TLineItem&) {}));
    return static_cast<TDLineItem*>(RotateWindow(matrix, [](TLineItem& Staying) {
        auto& row = static_cast<TDLineItem&>(Staying);
        row.DeleteFirst();
        row.Attach(row.Head);
    }));
}

void TLGaus::FormMatrix() {
    const std::int32_t w = HalfBand;
    Progress().SetProgressMax(w + 1);
    // the first w + 1 rows, each over the columns 0 … 2w of a window row
    FormRows(w + 1, 2 * w, [](TDLineItem&, TFloatItem*, std::int32_t) {});
    // The indexes describe the window, not the whole system: w + 1 rows end at index w.
    Matrix->LastRow = static_cast<std::uint16_t>(w);
    Matrix->LastCol = static_cast<std::uint16_t>(w);
}

void TLGaus::ForwardPass() {
    TProgressChannel& progress = Progress();
    const std::int32_t n = Order;
    const std::int32_t w = HalfBand;
    progress.SetProgressMax(n);
    progress.BeginStage("Прямой ход");
    TFloatItem* v = DVector().Head;  // the entry of row s, the head of the window
    if (w < n - 1) {
        TFreeList list;
        SwapFile->Rewrite();
        TFloatItem* vb = v;  // the entry of row s + w, the bottom of the window
        for (std::int32_t c = 0; c < w; ++c) vb = vb->Next;
        // With n = 6 and w = 2 this runs for s = 0, 1, 2: rows 0 to 2 go to the file, rows 3 to 5
        // come in and remain for the loop below.
        for (std::int32_t s = 0; s + w < n - 1; ++s) {
            auto* head = static_cast<TDLineItem*>(DMatrix().Head);
            EliminateBelow(head, v, 0);
            progress.StepProgress();
            const TFloatItem* e = head->Head;
            // Must precede ShiftWindow, which zeroes this row. Without pivoting, elimination
            // brings nothing into it beyond column s + w, so w + 1 entries are enough.
            for (std::int32_t c = 0; c <= w; ++c, e = e->Next) SwapFile->Write(e->GetValue());
            TDLineItem* const row = ShiftWindow(true);
            v = v->Next;
            vb = vb->Next;
            Extended b = 0;
            Supplier(s + 1 + w, list, b);
            FillRow(*row, list, s + 1);
            vb->SetValue(b);
        }
        SwapFile->CloseWrite();
    }
    auto* P = static_cast<TDLineItem*>(DMatrix().Head);
    // The window no longer moves, so the pivot of row k sits at entry k instead of 0. The last row
    // has nothing below it and needs no step.
    for (std::int32_t k = 0; k < w; ++k) {
        EliminateBelow(P, v, static_cast<std::uint16_t>(k));
        P = NextRow(P);
        v = v->Next;
        progress.StepProgress();
    }
}

void TLGaus::BackPass() {
    TProgressChannel& progress = Progress();
    progress.BeginStage("Обратный ход");
    const std::int32_t n = Order;
    const std::int32_t w = HalfBand;
    FallingEntries entries(DVector().Head);

    // The system row at the head of the final window: for n = 6 and w = 2 it is 3, so this loop
    // finds unknowns 5, 4, 3 and the file gives 2, 1, 0.
    const std::int32_t s = n - 1 - w;
    for (std::int32_t p = w; p >= 0; --p) {
        TFloatItem* const E = DMatrix().DRowAt(static_cast<std::uint16_t>(p))->ItemAt(static_cast<std::uint16_t>(p));
        const Extended d = E->GetValue();
        TFloatItem* const X = entries.At(s + p);
        const Extended sum = DotTail(E, X, X->GetValue(), w - p);
        // Each row is taken as a·x + v = 0, hence the minus. The result replaces v, and the rows
        // above read it as a known value.
        X->SetValue(Divide(-sum, d));
        progress.StepProgress();
    }

    if (w < n - 1) {
        TSwapFile& file = *SwapFile;
        const std::uint64_t group = std::uint64_t{SwapGroupRecords()};
        for (std::int32_t r = n - w - 2; r >= 0; --r) {
            file.Seek(static_cast<std::uint64_t>(r) * group);
            const Extended d = file.Read();
            TFloatItem* const X = entries.At(r);
            Extended sum = X->GetValue();
            const TFloatItem* x = X;
            // The records after the diagonal meet x(r + 1) to x(r + w); r + w is at most n − 2, so
            // the walk stays inside the chain.
            for (std::int32_t c = 0; c < w; ++c) {
                const Extended a = file.Read();
                x = x->Next;
                sum = sum + a * x->GetValue();
            }
            X->SetValue(Divide(-sum, d));
            progress.StepProgress();
        }
    }
}

// Index ends the block, since the following requests fall: 9999 loads entries 5904 to 9999, and
// 5903 then loads 1808 to 5903. Index must lie within the chain.
void TLGaus::FallingEntries::Load(std::int32_t Index) {
    first_ = std::max<std::int32_t>(0, Index - kFallingBlock + 1);
    block_.clear();
    block_.reserve(static_cast<std::size_t>(kFallingBlock));
    TFloatItem* e = head_;
    for (std::int32_t i = 0; i < first_; ++i) e = e->Next;
    for (std::int32_t i = first_; i <= Index; ++i, e = e->Next) block_.push_back(e);
}

} // namespace zynt
