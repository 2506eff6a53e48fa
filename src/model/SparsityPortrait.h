#pragma once
// The sparsity portrait of a system: where its nonzero coefficients are, at
// the resolution of a window rather than one dot per cell.

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/SystemGrid.h"

namespace zynt {

/// The coefficients of a grid counted per pixel of a Side × Side square:
/// pixel (x, y) holds the nonzero coefficients of the rows and columns that
/// map to it (PixelOf). Side is at most the order, so a pixel is never
/// narrower than a cell; a window draws the square scaled to its own size.
/// The cost is one look at every filled cell of the coefficient columns.
struct TSparsityPortrait {
    std::int32_t Order = 0;
    std::int32_t Side = 0;
    std::vector<std::uint32_t> Counts;  // Side × Side, row by row
    std::uint32_t MaxCount = 0;
    std::uint64_t Nonzeros = 0;

    std::uint32_t At(std::int32_t X, std::int32_t Y) const {
        return Counts[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Side) + static_cast<std::size_t>(X)];
    }
};

/// The pixel (0 … Side − 1) that row or column Index (1 … Order) falls in.
inline std::int32_t PixelOf(std::int32_t Index, std::int32_t Side, std::int32_t Order) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(Index - 1) * Side / Order);
}

/// The row or column (1 … Order) at Fraction (0 ≤ Fraction < 1) of the way across the portrait.
std::int32_t CellAt(double Fraction, std::int32_t Order);

/// Counts the nonzero coefficients of Grid (rows 1 … n, columns 1 … n of its
/// layout order n) on a square of min(MaxSide, n) pixels a side. A filled cell
/// counts unless its value is 0: its exact value when it keeps one, else its
/// text ("0", "-0,00", "0e5" are zero; a text that is no number counts, so
/// the portrait shows it).
TSparsityPortrait CountSparsity(const SystemGrid& Grid, std::int32_t MaxSide);

/// Whether a cell text is a written zero (digits all 0, any sign, separator or exponent).
bool IsZeroText(std::string_view Text);

} // namespace zynt
