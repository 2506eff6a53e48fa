#pragma once
// GridCopy: the snapshot of the grid that one calculation reads.
//
// Taken on the GUI thread by SystemGrid::Copy(); it shares the grid's rows
// (they are never changed once shared) and is never changed itself. SupplyRow
// runs on the worker thread: each row's texts are converted the first time
// the row is asked for and the values (or the fact that a text is no number)
// are kept, so every later pass reads numbers only. A row that a file reader
// built unchanged comes with the values of its texts and is not converted; a
// cell that keeps the exact value a binary file gave it supplies that value,
// whatever its text and the separator; a row of stored numbers supplies the
// values its cells' texts stand for, computed the first time it is asked for,
// whatever the separator: a cell whose value is its stored number, as a
// full-precision number's and a whole number's is, supplies it as stored, and
// the copy keeps the values of the other cells only. The first separator
// SupplyRow is called with is the one whose values are kept; a call with
// another separator converts on the spot.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/SystemGrid.h"
#include "storage/FreeList.h"
#include "storage/PageBlocks.h"
#include "storage/RowSupplier.h"
#include "text/Extended.h"
#include "text/NumberText.h"

namespace zynt {

/// A cell of the snapshot whose text is no number, raised by SupplyRow with
/// the conversion's own message; Row and Col are the grid's numbering (the
/// free term is column Order + 1), so the editor can point at the cell.
class ECellValueError : public EConvertError {
public:
    ECellValueError(const std::string& Message, std::int32_t Row, std::int32_t Col, std::string_view Text)
        : EConvertError(Message), Row(Row), Col(Col), Text(Text) {}
    std::int32_t Row;
    std::int32_t Col;
    std::string Text;
};

class GridCopy {
public:
    GridCopy(std::int32_t RowCount, std::int32_t ColCount,
             detail::RowRefs Rows);
    ~GridCopy();
    GridCopy(const GridCopy&) = delete;
    GridCopy& operator=(const GridCopy&) = delete;

    std::int32_t RowCount() const { return rowCount_; }
    std::int32_t ColCount() const { return colCount_; }
    /// Any cell's text as it was copied, labels included; outside the copy: empty.
    std::string_view Cell(std::int32_t Row, std::int32_t Col) const;
    RowView Row(std::int32_t Row) const;

    /// Row I of a system of order Order: List gets one entry (j, value) for
    /// every non-empty cell (I + 1, j + 1), j = 0 … ColCount() − 4, in
    /// ascending j; B := the value of cell (I + 1, Order + 1), 0 when empty.
    /// A cell outside the copy reads as empty. A text that is no number raises
    /// ECellValueError("'%s' is not a valid floating point value") when its
    /// row is asked for. Allocates nothing once the row has been asked for.
    void SupplyRow(std::int32_t I, std::uint16_t Order, TFreeList& List, Extended& B,
                   char Separator) const;

    /// The columns of the first and the last entry SupplyRow(I, …, Separator)
    /// gives, told without supplying, for a row of stored numbers read with
    /// its own separator (every cell a number); false for any other row and
    /// for a row without a coefficient, which are to be supplied.
    bool RowSpan(std::int32_t I, std::int32_t& First, std::int32_t& Last, char Separator) const;

    /// R := b + Σ a_j·X[j] over what SupplyRow(I, Order, …, Separator) gives,
    /// in its order and with its values, for a row of stored numbers read
    /// with its own separator; false for any other row, which is to be
    /// supplied.
    bool RowResidual(std::int32_t I, std::uint16_t Order, const Extended* X, Extended& R, char Separator) const;
    /// The same over unknowns that are doubles.
    bool RowResidual(std::int32_t I, std::uint16_t Order, const double* X, Extended& R, char Separator) const;

    /// Band[j − First] := the double that storing what SupplyRow(I, Order,
    /// …, Separator) gives for column j makes, for j = First … Last (0 where
    /// it gives none), and B := the free term's, for a row of stored doubles
    /// read with its own separator: its stored numbers, for a cell whose
    /// short text stands for another value still rounds back to the double
    /// it was read with. False for any other row, for a row with a
    /// coefficient outside First … Last and for an Order other than the
    /// copy's own: those rows are to be supplied.
    bool RowDoubles(std::int32_t I, std::uint16_t Order, std::int32_t First, std::int32_t Last, double* Band,
                    double& B, char Separator) const;

    /// Converts the texts of row I now, as the first SupplyRow of that row
    /// would, unless the row knows their values already: to do the work of a
    /// run's first pass ahead, on several threads.
    void ConvertRow(std::int32_t I, char Separator) const;

private:
    struct RowValues;
    const RowValues* ValuesOf(std::int32_t Row, char Separator) const;

    std::int32_t rowCount_;
    std::int32_t colCount_;
    detail::RowRefs rows_;
    /// A slot per row, read and written as atomics (std::atomic_ref), in
    /// memory that is zero as allocated: a slot's page is touched first
    /// when it is written. The values serve rows of texts only, the lists
    /// rows of stored numbers only, so a file's grid never pays for the
    /// pages of the slots its rows leave alone.
    template <class T>
    struct Slots {
        explicit Slots(std::size_t Count);
        std::atomic_ref<T*> operator[](std::size_t I) const { return std::atomic_ref<T*>(slots_.get()[I]); }

    private:
        LargeArray<T*> slots_;
    };
    // the converted values of each row, built on first use
    Slots<const RowValues> values_;
    mutable std::atomic<int> valuesSeparator_{-1};
    detail::TextCache texts_;

    /// The cells of row Row of stored numbers whose value is not their
    /// stored number (a short decimal's text stands for another value), with
    /// those values; worked out the first time the row is asked for. Most
    /// full-precision numbers are their own values, so the list is short.
    struct Differing;
    const Differing& DifferingOf(std::int32_t Row) const;
    /// How many of the first cells of a row of stored numbers are
    /// coefficients (columns 1 … ColCount − 3): at most the free term and
    /// "X" lie after them.
    std::size_t CoefficientCells(const detail::CellRow& Row) const;
    /// Row Row of stored numbers as SupplyRow gives it for Order, folded:
    /// B := the free term's value (0 when empty), then a := Start(B) and
    /// a := Next(a, j, value) for each coefficient cell in ascending j; a.
    template <class Start, class Next>
    auto FoldNumberRow(std::int32_t Row, std::uint16_t Order, Extended& B, Start&& First, Next&& Then) const;
    template <class Unknown>
    bool RowResidualOver(std::int32_t I, std::uint16_t Order, const Unknown* X, Extended& R, char Separator) const;
    Slots<const Differing> differing_;
    /// Bytes for a list of differing cells, from blocks of the copy's own
    /// that go with it: each thread carves from a block of its own, so that
    /// the lists of many rows, made on several threads at once, cost no
    /// allocation each.
    void* CarveList(std::size_t Bytes) const;
    const std::uint64_t id_;  // no other copy has it
    mutable std::mutex listBlocksLock_;
    mutable std::vector<LargeArray<unsigned char>> listBlocks_;
};

/// The row supplier of a calculation: SupplyRow over Grid with Order and Separator.
TRowSupplier MakeRowSupplier(std::shared_ptr<const GridCopy> Grid, std::uint16_t Order,
                             char Separator = '.');
/// Its row spans: RowSpan over Grid with Separator.
TRowSpan MakeRowSpan(std::shared_ptr<const GridCopy> Grid, char Separator = '.');
/// Its rows' residuals: RowResidual over Grid with Order and Separator.
TRowResidual MakeRowResidual(std::shared_ptr<const GridCopy> Grid, std::uint16_t Order, char Separator = '.');
/// The same over unknowns that are doubles.
TRowResidualOfDoubles MakeRowResidualOfDoubles(std::shared_ptr<const GridCopy> Grid, std::uint16_t Order,
                                               char Separator = '.');
/// Its rows as stored doubles: RowDoubles over Grid with Order and Separator.
TRowDoubles MakeRowDoubles(std::shared_ptr<const GridCopy> Grid, std::uint16_t Order, char Separator = '.');

} // namespace zynt
