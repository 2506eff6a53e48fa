#include "model/SparsityPortrait.h"

#include <algorithm>
#include <cmath>

namespace zynt {

std::int32_t CellAt(double Fraction, std::int32_t Order) {
    const auto cell = static_cast<std::int32_t>(std::floor(Fraction * Order)) + 1;
    return std::clamp(cell, 1, std::max(Order, 1));
}

bool IsZeroText(std::string_view Text) {
    bool zero = false;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '0') {
            zero = true;
        } else if (c == 'e' || c == 'E') {
            return zero;  // any exponent of a zero mantissa is zero
        } else if (c != '+' && c != '-' && c != '.' && c != ',' && c != ' ') {
            return false;  // another digit, or no number at all
        }
    }
    return zero;
}

namespace {

bool IsZero(const CellRef& Cell) { return Cell.Exact ? Cell.Value == 0 : IsZeroText(Cell.Text); }

} // namespace

TSparsityPortrait CountSparsity(const SystemGrid& Grid, std::int32_t MaxSide) {
    TSparsityPortrait portrait;
    const std::int32_t n = Grid.LayoutOrder();
    portrait.Order = n;
    portrait.Side = std::clamp(MaxSide, 1, std::max(n, 1));
    const std::int32_t side = portrait.Side;
    portrait.Counts.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
    // the pixel column of every coefficient column, looked up rather than divided per cell
    std::vector<std::int32_t> pixelOfColumn(static_cast<std::size_t>(n) + 1);
    for (std::int32_t c = 1; c <= n; ++c) pixelOfColumn[static_cast<std::size_t>(c)] = PixelOf(c, side, n);
    for (std::int32_t r = 1; r <= n; ++r) {
        std::uint32_t* line = portrait.Counts.data() + static_cast<std::size_t>(PixelOf(r, side, n)) * side;
        const RowView row = Grid.Row(r);
        for (auto cell = row.begin(); cell != row.end() && cell.Col() <= n; ++cell) {  // not "B" and "X"
            // a stored number is zero when its text is "0", that is when it is ±0: no text is made for it
            if (cell.HoldsNumber() ? cell.Number('.') == 0 : IsZero(*cell)) continue;
            ++line[pixelOfColumn[static_cast<std::size_t>(cell.Col())]];
            ++portrait.Nonzeros;
        }
    }
    if (!portrait.Counts.empty()) portrait.MaxCount = *std::max_element(portrait.Counts.begin(), portrait.Counts.end());
    return portrait;
}

} // namespace zynt
