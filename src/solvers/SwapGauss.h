#pragma once
// Gauss with a swap file: TLGaus keeps a window of w + 1 band rows in memory
// and moves every finished pivot row to a swap file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "solvers/LinkedGauss.h"
#include "solvers/SwapBand.h"
#include "solvers/SwapFile.h"

namespace zynt {

/// Gaussian elimination without pivoting on a band system of half band width
/// w, holding only w + 1 linked rows (the window) in memory: each pivot row,
/// once it has served its step, goes to the swap file as its w + 1 entries
/// from the diagonal on and is read back by the back pass. The arithmetic is
/// that of TDGaus restricted to the band, so both give the same numbers at the
/// same precision. Memory beyond Vector does not grow with n; needs nonzero
/// pivots in natural order like TDGaus.
///
/// Window invariant: with s the row at the head, entry c of every window row
/// stands for column s + c; a row enters with 2w + 1 entries and loses its
/// first one at every shift.
class TLGaus : public TDGaus, public TSwapBand {
public:
    using TDGaus::TDGaus;

    std::string GetName() const override;
    /// The header and the empty window, then HalfBand := BandWidth, then the
    /// run's empty swap file.
    void Prepare() override;
    /// FormMatrix, ForwardPass, BackPass, then the swap file is deleted.
    void Solve() override;

    void FormMatrix() override;
    void ForwardPass() override;
    void BackPass() override;

protected:
    /// Records per row in the swap file.
    virtual std::uint32_t SwapGroupRecords() const { return std::uint32_t{HalfBand} + 1; }

    /// Stores the supplied entries of a row whose first entry stands for
    /// column First (positions column − First), then extends it to 2w + 1 entries.
    void FillRow(TDLineItem& Row, const TFreeList& List, std::int32_t First);
    /// Every entry of Row 0 and exactly 2w + 1 of them; the cursor on the first.
    void ResetRow(TDLineItem& Row);
    /// Moves the window on by one row: the head row is reset and linked after
    /// the last row; with DropFirst the rows that stay lose their first entry.
    /// Returns the recycled row.
    TDLineItem* ShiftWindow(bool DropFirst);

    /// Entries of a chain asked for with falling indexes: the back passes take
    /// them from a block of pointers, walking from the first entry again only
    /// once per block instead of once per row.
    class FallingEntries {
    public:
        explicit FallingEntries(TFloatItem* Head) : head_(Head) {}
        TFloatItem* At(std::int32_t Index) {
            if (Index < first_ || Index >= first_ + static_cast<std::int32_t>(block_.size())) Load(Index);
            return block_[static_cast<std::size_t>(Index - first_)];
        }

    private:
        void Load(std::int32_t Index);
        TFloatItem* head_;
        std::int32_t first_ = 0;
        std::vector<TFloatItem*> block_;
    };
};

} // namespace zynt
