// TLGaus: the numbers of TDGaus at every precision for every window width,
// and the swap file holding the eliminated band rows exactly.

#include <gtest/gtest.h>

#include <cstring>

#include "SwapTestSupport.h"
#include "solvers/LinkedGauss.h"
#include "solvers/SwapGauss.h"

namespace zynt {
namespace {

using test::RecordingProgress;
using test::SolverSystem;

struct IdentityCase {
    SolverSystem System;
    std::uint16_t Precision;
};

class SwapGaussIdentity : public test::InTempFolder<::testing::TestWithParam<IdentityCase>> {};

TEST_P(SwapGaussIdentity, GivesTheNumbersOfLinkedGauss) {
    const IdentityCase& c = GetParam();
    RecordingProgress p0, p3;
    const std::vector<Extended> linked = test::SolveSystem(0, c.System, p0, c.Precision);
    const std::vector<Extended> swapped = test::SolveSystem(test::kSwapGauss, c.System, p3, c.Precision);
    const int i = test::FirstDifference(linked, swapped);
    EXPECT_EQ(i, -1) << "x" << i << ": " << static_cast<double>(linked[static_cast<std::size_t>(std::max(i, 0))])
                     << " vs " << static_cast<double>(swapped[static_cast<std::size_t>(std::max(i, 0))]);
}

std::vector<IdentityCase> IdentityCases() {
    std::vector<IdentityCase> cases;
    for (const SolverSystem& s : test::WindowSystems())
        for (std::uint16_t p : {test::kReal, test::kDouble, test::kExtended}) cases.push_back({s, p});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(WindowWidths, SwapGaussIdentity, ::testing::ValuesIn(IdentityCases()), [](const auto& info) {
    return test::SystemTestName(info.param.System) + "_" + test::PrecisionName(info.param.Precision);
});

using SwapGaussFile = test::SwapTest;

TEST_F(SwapGaussFile, HoldsEachEliminatedRowFromItsDiagonalInEightyBits) {
    const SolverSystem sys = test::RandomBand(12, 3, 9);
    const int n = sys.N, w = 3;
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
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>((n - w - 1) * (w + 1)) * kSwapRecordBytes);
    for (int r = 0; r < n - w - 1; ++r)
        for (int c = 0; c <= w; ++c) {
            const Extended expected = linked.Matrix->GetValue(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(r + c));
            ASSERT_EQ(std::memcmp(bytes.data() + (r * (w + 1) + c) * kSwapRecordBytes, &expected, kSwapRecordBytes), 0)
                << "row " << r << " column " << r + c;
        }
}

} // namespace
} // namespace zynt
