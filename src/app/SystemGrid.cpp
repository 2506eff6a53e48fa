/*
 * Keeps the filled cells of a system in one CellRow per grid row and works out the labels when
 * they are read. A write goes from SetCell through MutableRow, which clones a row that is still
 * shared, to CellRow::Set, which edits the text buffer and its slots. Copy hands out the row
 * pointers themselves, so later writes depend on that clone to leave a snapshot alone. SetOrder
 * prepares a second row list and swaps it in. A row without cells is held as a null pointer, and
 * readers check for it.
 */
#include "app/SystemGrid.h"

#include <algorithm>
#include <limits>

#include "app/GridCopy.h"
#include "app/NumberText.h"

namespace zynt {

EOrderError::EOrderError() : std::runtime_error(InvalidOrderText) {}

namespace detail {

// All labels lie end to end in one string, so a label is a slice and needs no allocation per call.
// The nine one-digit labels fill offsets 0 to 8, so K = 10 reads from Ends[9] = 9 to Ends[10] =
// 11. The table is static, so the returned view stays valid between calls.
std::string_view NumberLabel(std::int32_t K) {
    struct Labels {
        std::string Chars;
        std::vector<std::uint32_t> Ends;  // Ends[k] is the end of label k; Ends[0] = 0
        Labels() {
            Ends.reserve(65536);
            Ends.push_back(0);
            Chars.reserve(65535 * 5);
            for (std::int32_t k = 1; k <= 65535; ++k) {
                Chars += std::to_string(k);
                Ends.push_back(static_cast<std::uint32_t>(Chars.size()));
            }
        }
    };
    static const Labels table;
    if (K < 1 || K > 65535) return {};
    const std::uint32_t b = table.Ends[K - 1];
    return std::string_view(table.Chars.data() + b, table.Ends[K] - b);
}

std::size_t CellRow::Find(std::int32_t Col) const {
    const auto it = std::lower_bound(Slots.begin(), Slots.end(), Col,
                                     [](const Slot& s, std::int32_t c) { return s.Col < c; });
    if (it != Slots.end() && it->Col == Col) return static_cast<std::size_t>(it - Slots.begin());
    return Slots.size();
}

void CellRow::Set(std::int32_t Col, std::string_view Text) {
    const auto col = static_cast<std::uint16_t>(Col);
    // Slot ends are 32-bit offsets. The check adds the whole new text to the present buffer, so it
    // doesn't subtract a text about to be replaced.
    if (Chars.size() + Text.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("grid row too long");
    // cells arrive in ascending column order from every reader: append
    if (Slots.empty() || Slots.back().Col < col) {
        if (Text.empty()) return;
        Chars.append(Text);
        Slots.push_back(Slot{static_cast<std::uint32_t>(Chars.size()), col});
        return;
    }
    // The last slot's column is at least Col here, so the search finds a slot and the iterator can
    // be dereferenced.
    const auto it = std::lower_bound(Slots.begin(), Slots.end(), Col,
                                     [](const Slot& s, std::int32_t c) { return s.Col < c; });
    std::size_t k = static_cast<std::size_t>(it - Slots.begin());
    const std::uint32_t b = Begin(k);
    std::int64_t delta;
    // Example: "1.5" in column 2 and "7" in column 4 have ends 3 and 4. Putting "12.25" in column
    // 2 gives delta 2, so the ends become 5 and 6.
    if (it->Col == col) {
        const std::uint32_t oldLen = it->End - b;
        Chars.replace(b, oldLen, Text);
        delta = static_cast<std::int64_t>(Text.size()) - oldLen;
        // After the erase the next slot has moved to index k, so k must not advance; the loop
        // below then shifts that slot too.
        if (Text.empty()) {
            Slots.erase(it);
        } else {
            it->End = static_cast<std::uint32_t>(it->End + delta);
            ++k;
        }
    } else {
        if (Text.empty()) return;
        Chars.insert(b, Text);
        delta = static_cast<std::int64_t>(Text.size());
        Slots.insert(it, Slot{static_cast<std::uint32_t>(b + Text.size()), col});
        ++k;
    }
    for (; k < Slots.size(); ++k) Slots[k].End = static_cast<std::uint32_t>(Slots[k].End + delta);
}

} // namespace detail

// Starts as a valid grid of order 2 because SetOrder reads the old order and rows. A refused Order
// leaves the constructor as EOrderError.
SystemGrid::SystemGrid(std::int32_t Order) : order_(2), orderText_("2"), rows_(3) {
    SetOrder(Order);
}

std::string_view SystemGrid::Cell(std::int32_t Row, std::int32_t Col) const {
    if (Row < 0 || Row > order_ || Col < 0 || Col > order_ + 2) return {};
    if (Row == 0) {
        if (Col == 0) return {};
        // For order 3, columns 1 to 3 are numbered, column 4 is "B" and column 5 is "X".
        if (Col <= order_) return detail::NumberLabel(Col);
        return Col == order_ + 1 ? std::string_view("B") : std::string_view("X");
    }
    if (Col == 0) return detail::NumberLabel(Row);
    const detail::CellRow* row = rows_[Row].get();
    if (!row) return {};
    const std::size_t k = row->Find(Col);
    return k < row->Count() ? row->Text(k) : std::string_view();
}

detail::CellRow& SystemGrid::MutableRow(std::int32_t Row) {
    auto& slot = rows_[Row];
    if (!slot) {
        slot = std::make_shared<detail::CellRow>();
    } else if (slot.use_count() > 1) {
        // shared with a snapshot: the snapshot keeps the old row
        slot = std::make_shared<detail::CellRow>(*slot);
    }
    return *slot;
}

void SystemGrid::SetCell(std::int32_t Row, std::int32_t Col, std::string_view Text) {
    if (Row < 1 || Row > order_ || Col < 1 || Col > order_ + 2)
        throw std::out_of_range("grid cell (" + std::to_string(Row) + ", " + std::to_string(Col) +
                                ") is no data cell");
    // Emptying a cell that is already empty returns before MutableRow, which would otherwise
    // allocate or clone a row for nothing.
    if (Text.empty()) {
        const detail::CellRow* row = rows_[Row].get();
        if (!row || row->Find(Col) == row->Count()) return;
    }
    detail::CellRow& row = MutableRow(Row);
    row.Set(Col, Text);
    // Restores the null pointer for a row whose last cell has gone; SetOrder calls Slots.back() on
    // non-null rows.
    if (row.Count() == 0) rows_[Row].reset();
}

RowView SystemGrid::Row(std::int32_t Row) const {
    if (Row < 1 || Row > order_) return RowView();
    return RowView(rows_[Row].get());
}

std::size_t SystemGrid::FilledCount() const {
    std::size_t n = 0;
    for (const auto& row : rows_)
        if (row) n += row->Count();
    return n;
}

// Parses what the order field holds, which can differ from the laid-out order_ until SetOrder is
// called.
std::int32_t SystemGrid::GetOrder() const { return StrToInt(orderText_); }

void SystemGrid::SetOrder(std::int32_t N) {
    if (N < MinOrder || N > MaxOrder) throw EOrderError();
    const std::int32_t m = order_;
    std::string text = std::to_string(N);
    if (N != m) {
        // built aside and swapped in, so a failure leaves the grid as it was
        const std::int32_t keep = std::min(m, N);
        std::vector<std::shared_ptr<detail::CellRow>> rows(rows_.begin(), rows_.begin() + keep + 1);
        rows.resize(static_cast<std::size_t>(N) + 1);
        // From order 3 to 2, column 1 stays, column 3 falls away, B moves from 4 to 3 and X from 5
        // to 4. From 2 to 4, B moves from 3 to 5 and X from 4 to 6.
        for (std::int32_t r = 1; r <= keep; ++r) {
            auto& slot = rows[r];
            // Slots are sorted, so the last column tells whether anything has to move. If not, the
            // row stays shared, without copying its text.
            if (!slot || slot->Slots.back().Col <= keep) continue;
            const detail::CellRow& old = *slot;
            auto fresh = std::make_shared<detail::CellRow>();
            for (std::size_t k = 0; k < old.Count(); ++k) {
                const std::int32_t c = old.Slots[k].Col;
                // the old "B" and "X" move to the new columns; other columns
                // beyond the kept coefficients fall away
                std::int32_t to = 0;
                if (c <= keep) to = c;
                else if (c == m + 1) to = N + 1;
                else if (c == m + 2) to = N + 2;
                if (to) fresh->Set(to, old.Text(k));
            }
            if (fresh->Count() == 0) slot.reset();
            else slot = std::move(fresh);
        }
        rows_.swap(rows);
        order_ = N;
    }
    orderText_ = std::move(text);
}

// Only drops this grid's references; a snapshot that holds the same rows keeps their cells.
void SystemGrid::ClearCells() {
    for (auto& row : rows_) row.reset();
}

std::shared_ptr<const GridCopy> SystemGrid::Copy() const {
    std::vector<std::shared_ptr<const detail::CellRow>> rows(rows_.begin(), rows_.end());
    return std::make_shared<const GridCopy>(RowCount(), ColCount(), std::move(rows));
}

// Compares texts as typed, so "1" and "1.0" differ although they are the same number.
bool SystemGrid::operator==(const SystemGrid& Other) const {
    if (order_ != Other.order_ || orderText_ != Other.orderText_) return false;
    for (std::int32_t r = 1; r <= order_; ++r) {
        const RowView a = Row(r), b = Other.Row(r);
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k)
            if (a[k].Col != b[k].Col || a[k].Text != b[k].Text) return false;
    }
    return true;
}

} // namespace zynt
