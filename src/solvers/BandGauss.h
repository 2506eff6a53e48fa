#pragma once
// Band Gauss: TBGaus, Gaussian elimination without pivoting on band rows.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "solvers/LinkedGauss.h"
#include "solvers/WorkTeam.h"
#include "storage/PageBlocks.h"

namespace zynt {

/// Gauss on a band matrix: every row is a chain of exactly 2m + 1 entries,
/// entry c standing for column i − m + c (the diagonal is entry m), m being the
/// half band width that BandWidth finds. Elimination without row exchanges
/// creates nothing outside the band, so the method stores n·(2m + 1) entries
/// and works in the order of n·m². It fails on a zero pivot like TDGaus; a
/// system that needs pivoting has no band method.
class TBGaus : public TDGaus {
public:
    using TDGaus::TDGaus;

    std::string GetName() const override;
    /// The header, the empty matrix, then HalfBand := BandWidth; refuses
    /// (std::bad_alloc) a band that would not fit in memory.
    void Prepare() override;

    /// Every row supplied and made a chain of 2m + 1 entries; a band of a
    /// million entries or more on two threads when the supplier may be
    /// shared, the rows linked, their free terms stored and the bar stepped
    /// in row order all the same.
    void FormMatrix() override;
    /// Back substitution as TDGaus does it, row by row with the same sums;
    /// over a Vector of doubles the unknowns found so far are also kept in an
    /// array, so a row side by side is summed without walking a chain.
    void BackPass() override;
    void SolveRow(std::uint16_t i) override;
    /// The logged freeing of TGaus; the entries of rows side by side are
    /// given back a row at a time first, without walking their chains.
    void Release() override;
    /// TDGaus's step on band rows; P and V go unused (the rows are in rows_).
    void EliminateBelow(TDLineItem* P, TFloatItem* V, std::uint16_t k) override;
    /// TDGaus's pass; a band of kSharedHalfBand or more on two threads
    /// (ForwardPassShared) unless SetThreads(1) or the machine has one
    /// thread. Each row receives the same operations in the same order
    /// either way, and a failure raises what the first failing row raises.
    void ForwardPass() override;
    /// A forward pass on one thread (below kSharedHalfBand or without a
    /// second thread); the back pass has one always.
    bool PassesLeaveCoresIdle() const override { return !SharesForwardPass(); }
    bool BackPassLeavesCoresIdle() const override { return true; }
    /// IdleWork, then, over a Vector of doubles, the work behind the back
    /// pass: the unknowns it has stored to UnknownsBehind, and, when the
    /// source sums its rows (RowResidualOfDoubles, RowResidual), the residuals
    /// of the rows whose unknowns it has stored, from the last row up, until
    /// the passes end.
    TIdleWork WorkBesidePasses() override;
    std::int32_t ResidualsAhead(const Extended*& R) const override;
    /// The back pass's unknowns where it stored them for the work behind it.
    const double* KeptUnknowns() const override { return unknownsKept_ ? unknownDoubles_.get() : nullptr; }

    std::uint16_t HalfBand = 0;  // m

private:
    /// A narrower band's step costs about what handing its rows over does.
    static constexpr int kSharedHalfBand = 80;
    /// A band of this many entries or more is formed on two threads, when the
    /// supplier may be called on both, a block of rows at a time.
    static constexpr std::int64_t kSharedFormingEntries = 1 << 20;
    static constexpr std::int32_t kFormingBlockEntries = 1 << 16;

    /// Row i as FormMatrix makes it, 2m + 1 entries from column i − m, and its
    /// free term B: from the source's stored doubles (RowDoubles, through
    /// Band, room for 2m + 1) when they are what the row's 64-bit entries
    /// would store, else supplied through List. The same values either way.
    std::unique_ptr<TDLineItem> MakeRow(std::int32_t i, TFreeList& List, std::vector<double>& Band, Extended& B);

    /// Whether the Count entries of Row are 64-bit entries side by side in memory.
    static bool EntriesSideBySide(const TDLineItem& Row, int Count);

    /// The rows of FormMatrix a block at a time: each row of a block made
    /// (MakeRow) and told side by side or not on either thread of Team, then
    /// handed to TakeRow(i, row, free term, side by side) on this thread in
    /// row order.
    template <class Take>
    void FormShared(TWorkTeam& Team, Take& TakeRow);

    /// The forward pass on this thread and a helper, both going through
    /// every step: the rows of step k are split at Split(k), this thread
    /// taking the rows nearer the pivot (the next pivot row first), the
    /// helper the others. One row a step at most moves to this thread, never
    /// back, so each thread waits only for the next pivot row or the row that
    /// has just moved, never for the other's whole step. The steps are
    /// stepped here, each once both threads are through it. The plain pass
    /// when no thread is to be had.
    void ForwardPassShared();
    /// TDGaus's forward pass, its rows found in rows_ rather than by walking
    /// the chain of rows and Vector's entries.
    void ForwardPassOnOneThread();
    /// Whether ForwardPass goes on two threads (ForwardPassShared).
    bool SharesForwardPass() const;
    /// The last of step k's rows below the pivot, k + t for t up to Split(k),
    /// that this thread takes in ForwardPassShared.
    int Split(std::int32_t k) const;
    /// Asks the cache for Count entries of row I from its entry K, when they
    /// lie side by side: a row the other thread has just changed.
    void Prefetch(std::int32_t I, int K, int Count) const;
    /// Step k on row k + t of EliminateBelow: the row loses f times the pivot
    /// row, f being its column-k entry over the pivot Pivot (value p; bk the
    /// pivot row's free term), over Right columns. With Plain (the pivot row
    /// and Vector of doubles side by side) a row side by side is walked without
    /// links and its stores are left unchecked: true then. Otherwise every
    /// store is checked; the pivot row is read through its links only.
    bool EliminateRow(TDLineItem* R, TFloatItem* W, std::int32_t k, int t, const TFloatItem* Pivot, Extended p,
                      Extended bk, int Right, bool Plain);
    /// Checks the Right values of row k + t after its column k (EOverflow
    /// for the first one out of the double range).
    void CheckRow(TDLineItem* R, std::int32_t k, int t, int Right);
    /// The rows k + First … k + Last of step k, Below rows in all, on this
    /// thread, Pivot being its pivot entry; when one fails, the first failing
    /// one raises what it raises, its t left in At.
    void EliminateRows(std::int32_t k, const TFloatItem* Pivot, int First, int Last, int Below, int& At);
    /// EliminateRows where the pivot row and the rows it takes are side by
    /// side, Vector's entries are 64-bit and the pivot is not 0: no link, no
    /// check per value, nothing that can raise but the check after the last row.
    void EliminatePlainRows(std::int32_t k, const T64BitItem* Pivot, int First, int Last, int Below, int& At);
    /// The pivot entry of row k, found without the row's cursor, which
    /// only the thread that changes the row may move.
    const TFloatItem* PivotEntry(std::int32_t k) const;

    /// Entry K of band row I: straight from its head where the row's entries
    /// lie side by side in memory (the entry pool lays a row out so but where
    /// a slab ends), else by the row's cursor walk. The same entry either way.
    TFloatItem* BandEntry(TDLineItem* Row, std::int32_t I, int K) const {
        return SideBySide(I) ? static_cast<T64BitItem*>(Row->Head) + K : Row->ItemAt(static_cast<std::uint16_t>(K));
    }
    bool SideBySide(std::int32_t I) const {
        return static_cast<std::size_t>(I) < nextApart_.size() && nextApart_[static_cast<std::size_t>(I)] != I;
    }
    /// Whether rows From … To (rows of the matrix) all lie side by side.
    bool RowsSideBySide(std::int32_t From, std::int32_t To) const {
        return static_cast<std::size_t>(From) < nextApart_.size() && nextApart_[static_cast<std::size_t>(From)] > To;
    }
    /// WorkBesidePasses's work behind the back pass: the unknowns it has
    /// stored to UnknownsBehind first (a text costs less than a residual and
    /// keeps pace with the pass), then row i's residual once it has stored
    /// x_j for every j ≥ i − m, the columns of its band, kStoredRows rows at a time.
    void WorkBehindBackPass(const std::atomic<bool>& Stop);
    /// A system this large gains from work beside the back pass.
    static constexpr std::int32_t kWorkBehindRows = 4096;
    // the work behind the back pass: the unknowns it stored, x_i for
    // i ≥ storedFrom_ (told every kStoredRows rows; none unless their place
    // was ready when it began), and r_i for i ≥ residualsFrom_
    static constexpr std::int32_t kStoredRows = 32;
    static constexpr std::int32_t kHandedRows = 512;  // the most unknowns handed over at once
    bool workBehind_ = false;
    LargeArray<double> unknownDoubles_;  // the back pass reads them too
    LargeArray<Extended> unknowns_;      // the same as 80-bit numbers, for RowResidual alone
    bool unknownsKept_ = false;  // a back pass stored every unknown there
    LargeArray<Extended> residuals_;
    std::atomic<bool> unknownsReady_{false};
    std::atomic<std::int32_t> storedFrom_{0};
    std::atomic<std::int32_t> residualsFrom_{0};
    // per row, set by FormMatrix: the first row at or after it whose 2m + 1
    // entries are not 64-bit entries side by side (n when there is none)
    LargeVector<std::int32_t> nextApart_;
    // per row, set by FormMatrix for the shared pass: the row and its Vector entry
    LargeVector<TDLineItem*> rows_;
    LargeVector<TFloatItem*> frees_;
};

} // namespace zynt
