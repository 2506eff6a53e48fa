// TLGaus: the swap file holding the eliminated band rows exactly (its numbers
// are those of TDGaus: tests/solvers/SolverIdentitiesTest.cpp).

#include <gtest/gtest.h>

#include <cstring>

#include "SwapTestSupport.h"
#include "solvers/LinkedGauss.h"
#include "solvers/SwapGauss.h"

namespace zynt {
namespace {

using test::RecordingProgress;
using test::SolverSystem;

using SwapGaussFile = test::SwapTest;

// The same random band system goes through Prepare, FormMatrix and ForwardPass twice, once in
// memory and once with the swap file; the in-memory matrix then serves as the expected file
// content.
TEST_F(SwapGaussFile, HoldsEachEliminatedRowFromItsDiagonalInEightyBits) {
    const SolverSystem sys = test::RandomBand(12, 3, 9);
    const int n = sys.N, w = 3;
    // Extended storage keeps the in-memory entries unrounded; rounded to 64 bits they could not
    // match the file byte for byte.
    test::ScopedPrecision precision(test::kExtended);
    RecordingProgress p0, p3;
    TDGaus linked(12, test::MakeSupplier(sys), p0);
    linked.Prepare();
    linked.FormMatrix();
    linked.ForwardPass();
    TLGaus swapped(12, test::MakeSupplier(sys), p3);
    swapped.Prepare();
    swapped.FormMatrix();
    swapped.ForwardPass();

    const std::string bytes = test::SwapContents(*swapped.SwapFile);
    // With n = 12 and w = 3, 8 rows leave the window at 4 records each: 32 records.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>((n - w - 1) * (w + 1)) * kSwapRecordBytes);
    for (int r = 0; r < n - w - 1; ++r)
        for (int c = 0; c <= w; ++c) {
            const Extended expected = linked.Matrix->GetValue(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(r + c));
            // Bytes, not values, are compared, so even the sign of a zero counts.
            ASSERT_EQ(std::memcmp(bytes.data() + (r * (w + 1) + c) * kSwapRecordBytes, &expected, kSwapRecordBytes), 0)
                << "row " << r << " column " << r + c;
        }
}

} // namespace
} // namespace zynt
