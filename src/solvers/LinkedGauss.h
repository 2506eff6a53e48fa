#pragma once
// Gauss on linked rows: TDGaus (no pivoting) and TDMainGaus (main-element
// selection by rows).
//
// The matrix is a TDZYNTMatrix: a chain of n TDLineItem rows, each a chain of
// n entries in the precision Precision selects when the entry is created.
// Every multiplier, product and running sum is an 80-bit value, rounded only
// when stored. TDGaus is also the base of the band and swap-file methods, so
// its passes go by the virtual slots and by Matrix->LastRow, never by n.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "solvers/Framework.h"
#include "solvers/SolverMatrices.h"
#include "solvers/WorkTeam.h"
#include "storage/Items.h"
#include "storage/Rows.h"

namespace zynt {

/// Gaussian elimination without pivoting on linked rows. A zero pivot under a
/// nonzero entry, or a zero diagonal in back substitution, raises EMathError;
/// use TDMainGaus for systems that need row exchanges.
class TDGaus : public TGaus {
public:
    /// Vector := n linked entries of 0 (NewItem).
    TDGaus(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress);

    std::string GetName() const override;
    /// The header, then the empty matrix; refuses (std::bad_alloc) a matrix
    /// of n² entries that would not fit in memory.
    void Prepare() override;

    void FormMatrix() override;
    void ForwardPass() override;
    void BackPass() override;
    void SolveRow(std::uint16_t i) override;
    /// Eliminates column k from every row after P up to row LastRow; V is P's
    /// entry of Vector. Rows and vector entries are reached by their links.
    /// A large step is shared out among threads by rows; every row receives
    /// the same operations as in the plain loop, and a failure raises the
    /// error of the first row that fails, as the plain loop would.
    virtual void EliminateBelow(TDLineItem* P, TFloatItem* V, std::uint16_t k);

    /// Threads sharing the rows of a large elimination step: 0 (the default)
    /// the machine's, 1 none. The numbers do not depend on it.
    void SetThreads(unsigned Threads) { shared_.SetThreads(Threads); }

protected:
    /// The preparation every linked method shares: the header, then Matrix :=
    /// an empty TDZYNTMatrix. Each method checks its own memory need after it.
    void PrepareLinked();

    /// Links Row after Last (as the head when Last is nullptr); Last := Row.
    void LinkRow(TDLineItem*& Last, TDLineItem* Row);

    /// The matrix-filling loop of the linked methods (stage "Формирование
    /// матрицы"): rows 0 … Count − 1 as the supplier gives them, each a new row
    /// over the columns 0 … LastColumn (NewSpanRow) linked after the one before,
    /// its free term stored in its Vector entry; then Filled(row, entry, i)
    /// and one progress step. The caller sets LastRow and LastCol.
    template <class FilledRow>
    void FormRows(std::int32_t Count, std::int32_t LastColumn, FilledRow&& Filled) {
        TProgressChannel& progress = Progress();
        progress.BeginStage("Формирование матрицы");
        TFreeList list;
        TDLineItem* last = nullptr;
        TFloatItem* v = DVector().Head;
        for (std::int32_t i = 0; i < Count; ++i) {
            Extended b = 0;
            Supplier(i, list, b);
            LinkRow(last, NewSpanRow(list, 0, LastColumn));
            if (i > 0) v = v->Next;
            v->SetValue(b);
            Filled(*last, v, i);
            progress.StepProgress();
        }
    }

    TDZYNTMatrix& DMatrix() { return static_cast<TDZYNTMatrix&>(*Matrix); }
    TDLineItem& DVector() { return static_cast<TDLineItem&>(*Vector); }

    /// The rows and Vector entries of the back pass, which visits them with
    /// falling indexes. The chains are walked once to note every kBlock-th
    /// position; a block of pointers is filled from its note when the pass
    /// enters it. Each chain is thus walked about twice in all, instead of from
    /// its head for every row, and nothing of the order of n is allocated.
    class BackPassIndex {
    public:
        /// Indexes rows 0 … Matrix->LastRow and serves BackRow/BackEntry while it lives.
        explicit BackPassIndex(TDGaus& Solver);
        ~BackPassIndex();
        BackPassIndex(const BackPassIndex&) = delete;
        BackPassIndex& operator=(const BackPassIndex&) = delete;

        TDLineItem* Row(int i) {
            if (i < base_ || i >= base_ + kBlock) Fill(i);
            return rows_[i - base_];
        }
        TFloatItem* Entry(int i) {
            if (i < base_ || i >= base_ + kBlock) Fill(i);
            return entries_[i - base_];
        }

    private:
        static constexpr int kBlock = 256;
        void Fill(int i);

        TDGaus& solver_;
        int count_ = 0;
        std::vector<TLineItem*> rowNotes_;
        std::vector<TFloatItem*> entryNotes_;
        int base_ = -kBlock;
        TDLineItem* rows_[kBlock] = {};
        TFloatItem* entries_[kBlock] = {};
    };

    /// Row i of the matrix and entry i of Vector: through the index while
    /// BackPass runs, elsewhere through the cursors (RowAt, ItemAt).
    TDLineItem* BackRow(std::uint16_t i) { return backIndex_ != nullptr ? backIndex_->Row(i) : DMatrix().DRowAt(i); }
    TFloatItem* BackEntry(std::uint16_t i) {
        return backIndex_ != nullptr ? backIndex_->Entry(i) : DVector().ItemAt(i);
    }

private:
    /// Row R, whose Vector entry is W, loses m times the pivot row, m being
    /// its entry in column k over the pivot p; a zero entry leaves it alone.
    static void EliminateRow(TDLineItem* R, TFloatItem* W, const TFloatItem* Pivot, Extended p, Extended bk,
                             std::uint16_t k, int Right);
    void EliminateShared(TWorkTeam& Team, TDLineItem* P, TFloatItem* V, const TFloatItem* Pivot, Extended p,
                         Extended bk, std::uint16_t k, int Rows);

    BackPassIndex* backIndex_ = nullptr;

protected:
    TSharedSteps shared_;

private:
    // The rows below the pivot and their Vector entries, for the shared steps.
    std::vector<TDLineItem*> rowsBelow_;
    std::vector<TFloatItem*> entriesBelow_;
};

/// Gauss on linked rows with main-element selection: before each elimination
/// step the row with the largest magnitude in the pivot column is relinked to
/// the pivot position. Fails (EMathError) only on a singular system.
class TDMainGaus : public TDGaus {
public:
    using TDGaus::TDGaus;

    std::string GetName() const override;
    /// FormMatrix, ForwardPassWithPivot, BackPass.
    void Solve() override;

    /// The forward pass with a pivot selected before every elimination step.
    void ForwardPassWithPivot();
    /// Brings the row with the largest |a_ik| (i ≥ k; the topmost among equals,
    /// the current one unless strictly exceeded) to position k by relinking,
    /// and exchanges the two Vector entries. Prev is the row before position k,
    /// nullptr for k = 0; V is the Vector entry of position k.
    void SelectPivot(TDLineItem* Prev, TFloatItem* V, std::uint16_t k);
};

} // namespace zynt
