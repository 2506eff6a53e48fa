#pragma once
// The residual of every equation of a solved system, to show where an answer
// is wrong.

#include <cstdint>
#include <vector>

#include "model/GridCopy.h"
#include "text/Extended.h"

namespace zynt {

/// Equation Row (1 … n) and its residual a_i·x + b_i.
struct TEquationResidual {
    std::int32_t Row = 0;
    Extended Value = 0;
};

/// a_i·x + b_i for every equation i of Grid (its layout order n), in 80-bit
/// arithmetic, with x the values of the "X" column as it stands (an empty
/// cell is 0): the coefficients and free terms as a run reads them. Sorted
/// by |residual|, largest first; equal ones by row. A cell that is no number
/// raises ECellValueError naming it.
std::vector<TEquationResidual> ComputeResiduals(const GridCopy& Grid, char Separator = '.');

} // namespace zynt
