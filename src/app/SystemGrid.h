#pragma once
// SystemGrid: the cell texts of the system editor, laid out for an order n.
//
// Layout for order n: n + 1 rows and n + 3 columns. Row 0 holds the labels
// "1" … "n", "B", "X"; column 0 the row numbers; cell (r, c) with
// 1 <= r, c <= n the coefficient a_{r-1,c-1}; column n + 1 the free term and
// column n + 2 the computed unknown. An empty data cell means 0.
//
// Only filled cells take memory: each row keeps its cells in one sorted slot
// array and one character buffer, so an order of 65,532 with a few hundred
// thousand filled cells is small, and every operation costs in proportion to
// the filled cells. Rows are shared copy-on-write with the snapshots that
// Copy() hands to a calculation, so taking a snapshot copies no text and the
// editor goes on changing its own rows afterwards.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zynt {

class GridCopy;

/// Raised by SetOrder for an order outside 2 … 65,532.
class EOrderError : public std::runtime_error {
public:
    EOrderError();
};

inline constexpr const char* InvalidOrderText = "Недопустимое значение порядка системы";

namespace detail {

/// The filled cells of one grid row, in ascending column order. The text of
/// slot k is Chars[Slots[k-1].End, Slots[k].End).
struct CellRow {
    struct Slot {
        std::uint32_t End;
        std::uint16_t Col;
    };
    std::vector<Slot> Slots;
    std::string Chars;

    std::size_t Count() const { return Slots.size(); }
    std::uint32_t Begin(std::size_t k) const { return k == 0 ? 0 : Slots[k - 1].End; }
    std::string_view Text(std::size_t k) const {
        const std::uint32_t b = Begin(k);
        return std::string_view(Chars.data() + b, Slots[k].End - b);
    }
    /// The slot of column Col, or Count() when the cell is empty.
    std::size_t Find(std::int32_t Col) const;
    /// Sets, replaces or (with an empty text) removes the cell of column Col.
    void Set(std::int32_t Col, std::string_view Text);
};

/// Label texts "1" … "65535", built once.
std::string_view NumberLabel(std::int32_t K);

} // namespace detail

/// One filled cell of a row: its column and its text.
struct CellRef {
    std::int32_t Col;
    std::string_view Text;
};

/// The filled data cells of one row in ascending column order. A view into
/// the grid: valid until the grid's next change.
class RowView {
public:
    class iterator {
    public:
        using value_type = CellRef;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const detail::CellRow* Row, std::size_t K) : row_(Row), k_(K) {}
        CellRef operator*() const { return CellRef{row_->Slots[k_].Col, row_->Text(k_)}; }
        iterator& operator++() { ++k_; return *this; }
        iterator operator++(int) { iterator t = *this; ++k_; return t; }
        bool operator==(const iterator& o) const { return k_ == o.k_; }
        bool operator!=(const iterator& o) const { return k_ != o.k_; }
    private:
        const detail::CellRow* row_ = nullptr;
        std::size_t k_ = 0;
    };

    RowView() = default;
    explicit RowView(const detail::CellRow* Row) : row_(Row) {}
    std::size_t size() const { return row_ ? row_->Count() : 0; }
    bool empty() const { return size() == 0; }
    CellRef operator[](std::size_t K) const { return CellRef{row_->Slots[K].Col, row_->Text(K)}; }
    iterator begin() const { return iterator(row_, 0); }
    iterator end() const { return iterator(row_, size()); }

private:
    const detail::CellRow* row_ = nullptr;
};

/// The system editor's grid model, without any GUI.
class SystemGrid {
public:
    static constexpr std::int32_t MinOrder = 2;
    /// The column count n + 3 must stay within 16 bits.
    static constexpr std::int32_t MaxOrder = 65532;

    /// An empty system laid out for Order, with Order as the order text.
    explicit SystemGrid(std::int32_t Order = 2);

    std::int32_t RowCount() const { return order_ + 1; }
    std::int32_t ColCount() const { return order_ + 3; }
    /// The order the grid is laid out for (ColCount() - 3), not the order text.
    std::int32_t LayoutOrder() const { return order_; }

    /// Any cell's text, labels included; a cell outside the grid reads as empty.
    std::string_view Cell(std::int32_t Row, std::int32_t Col) const;
    bool IsEmpty(std::int32_t Row, std::int32_t Col) const { return Cell(Row, Col).empty(); }
    /// Sets a data cell (1 <= Row < RowCount(), 1 <= Col < ColCount()); an empty
    /// text empties it. Labels and cells outside the grid raise std::out_of_range.
    /// Cells set in ascending column order within a row are appended cheaply.
    void SetCell(std::int32_t Row, std::int32_t Col, std::string_view Text);

    /// The filled data cells of a row (none for row 0 or a row outside the grid).
    RowView Row(std::int32_t Row) const;
    /// The number of filled data cells.
    std::size_t FilledCount() const;

    /// The text of the order field. SetOrder writes it; the user may type anything.
    const std::string& OrderText() const { return orderText_; }
    void SetOrderText(std::string Text) { orderText_ = std::move(Text); }
    /// The order text as a decimal integer; EConvertError when it is none.
    std::int32_t GetOrder() const;

    /// Lays the grid out for order N. For the rows r <= min(m, N) of the old
    /// order m, the coefficients of columns 1 … min(m, N) keep their texts and
    /// the "B" and "X" texts move to the new "B" and "X" columns; every other
    /// data cell is empty. The order text becomes N in decimal. An order
    /// outside 2 … 65,532 raises EOrderError and changes nothing.
    void SetOrder(std::int32_t N);

    /// Empties every data cell; the labels and the order text stay.
    void ClearCells();

    /// A snapshot of the cell texts and the column count for a calculation.
    std::shared_ptr<const GridCopy> Copy() const;

    /// Cell texts, layout and order text all equal.
    bool operator==(const SystemGrid& Other) const;

private:
    detail::CellRow& MutableRow(std::int32_t Row);

    std::int32_t order_;
    std::string orderText_;
    // rows_[r] for r = 0 … order_; null for a row without filled cells (and for row 0)
    std::vector<std::shared_ptr<detail::CellRow>> rows_;
};

} // namespace zynt
