#pragma once
// How a system reaches a method: one row at a time, as entries of a free list.

#include <cstdint>
#include <functional>

#include "storage/FreeList.h"
#include "text/Extended.h"

namespace zynt {

/// The source of a system. Supplier(i, List, b): empties List (ClearAndFree),
/// appends one entry per present coefficient of row i in strictly ascending
/// column order, sets b to the free term (0 when absent). A row gives the same
/// entries every time it is asked during one run. Called on the worker thread.
/// The grid's snapshot makes one (model/GridCopy.h); tests write their own.
using TRowSupplier = std::function<void(std::int32_t Row, TFreeList& List, Extended& B)>;

/// What a source can tell of row i without supplying it: First and Last := the
/// columns of the first and the last entry the supplier would give, with
/// true; false when it cannot tell so cheaply (an empty row, a row whose
/// texts must be converted first): the row is then supplied.
using TRowSpan = std::function<bool(std::int32_t Row, std::int32_t& First, std::int32_t& Last)>;

/// What a source can sum of row i without supplying it: R := b + Σ a_j·X[j]
/// over the entries and the free term the supplier would give, in their
/// order, each product and sum in 80 bits as over the supplied list, with
/// true; false when it cannot do so cheaply: the row is then supplied.
using TRowResidual = std::function<bool(std::int32_t Row, const Extended* X, Extended& R)>;
/// The same over unknowns that are doubles (a Vector of 64-bit entries
/// holds no others): the same sums to the last bit, read faster.
using TRowResidualOfDoubles = std::function<bool(std::int32_t Row, const double* X, Extended& R)>;

/// What a source can give of row i as the doubles that storing each supplied
/// value as a double gives (StoreDouble, which raises for none of them):
/// Band[j − First] := the entry of column j for j = First … Last, 0 where
/// the supplier gives none, and B := the free term's (0 when absent), with
/// true; false when it cannot so cheaply, or when the supplier would give
/// an entry outside First … Last: the row is then supplied.
using TRowDoubles =
    std::function<bool(std::int32_t Row, std::int32_t First, std::int32_t Last, double* Band, double& B)>;

} // namespace zynt
