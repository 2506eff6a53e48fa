/*
 * Puts a solved system's unknowns back into its equations: the "X" column is parsed into a dense
 * vector first, then each supplied row is summed against it and the sums are ranked by magnitude.
 */
#include "model/Residuals.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "text/NumberText.h"

namespace zynt {

std::vector<TEquationResidual> ComputeResiduals(const GridCopy& Grid, char Separator) {
    // Besides the n coefficient columns there are the labels, "B" and "X": 5 columns give n = 2.
    const std::int32_t n = Grid.ColCount() - 3;
    if (n < 1) return {};
    // the unknowns as the "X" column shows them
    std::vector<Extended> x(static_cast<std::size_t>(n), 0);
    for (std::int32_t r = 1; r <= n; ++r) {
        const std::string_view text = Grid.Cell(r, n + 2);
        if (text.empty()) continue;
        if (!TryStrToFloat(text, x[static_cast<std::size_t>(r - 1)], Separator))
            throw ECellValueError("'" + std::string(text) + "' is not a valid floating point value", r, n + 2, text);
    }
    std::vector<TEquationResidual> residuals(static_cast<std::size_t>(n));
    TFreeList list;
    const auto order = static_cast<std::uint16_t>(n);
    for (std::int32_t i = 0; i < n; ++i) {
        Extended s = 0;
        // Sets s to the free term, so the products add onto it; e.Col counts from 0, as x does.
        Grid.SupplyRow(i, order, list, s, Separator);
        for (const TListItem& e : list) s += e.Value * x[static_cast<std::size_t>(e.Col)];
        residuals[static_cast<std::size_t>(i)] = {i + 1, s};
    }
    std::stable_sort(residuals.begin(), residuals.end(), [](const TEquationResidual& a, const TEquationResidual& b) {
        return std::fabs(a.Value) > std::fabs(b.Value);
    });
    return residuals;
}

} // namespace zynt
