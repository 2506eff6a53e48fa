// TOGaus: bit for bit the plain optimal elimination at every precision,
// TDGaus's numbers to rounding, the normalised rows in the swap file, and a
// zero pivot failing when its own row is normalised.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "SwapTestSupport.h"
#include "solvers/OptimalGauss.h"

namespace zynt {
namespace {

using test::RecordingProgress;
using test::SolverSystem;

struct OptimalCase {
    SolverSystem System;
    std::uint16_t Precision;
};

// The method keeps its swap file in the current folder, so each case runs in a temporary one.
class OptimalGaussNumbers : public test::InTempFolder<::testing::TestWithParam<OptimalCase>> {};

// The reference must round stored numbers as the solver does: REAL and DOUBLE both store 64-bit
// values and share one reference, and only EXTENDED has its own. FirstDifference gives −1 when the
// two solutions match.
TEST_P(OptimalGaussNumbers, AreThoseOfThePlainRowByRowElimination) {
    const OptimalCase& c = GetParam();
    const test::OptimalReference ref =
        c.Precision == test::kExtended ? test::SolveOptimal(c.System, test::StoreAsExtended)
                                       : test::SolveOptimal(c.System, test::StoreAsDouble);
    RecordingProgress progress;
    const std::vector<Extended> x = test::SolveSystem(test::kOptimalGauss, c.System, progress, c.Precision);
    const int i = test::FirstDifference(ref.X, x);
    EXPECT_EQ(i, -1) << "x" << i;
}

// Normalising rows rounds in other places than method 0 does, so equality cannot be asked for
// here. The bound is absolute near zero and relative for large values: at 64 bits, 1e-13 for x = 0
// and about 1e-10 for x = 1000.
TEST_P(OptimalGaussNumbers, AgreeWithLinkedGaussToRounding) {
    const OptimalCase& c = GetParam();
    RecordingProgress p0, p4;
    const std::vector<Extended> linked = test::SolveSystem(0, c.System, p0, c.Precision);
    const std::vector<Extended> optimal = test::SolveSystem(test::kOptimalGauss, c.System, p4, c.Precision);
    const Extended tolerance = c.Precision == test::kExtended ? 1e-16L : 1e-13L;
    for (std::size_t i = 0; i < linked.size(); ++i)
        EXPECT_LE(std::fabs(linked[i] - optimal[i]), tolerance * (1 + std::fabs(linked[i]))) << "x" << i;
}

// Pairs every window system with all three precisions. The test name below is built from both
// parts, because names within a suite must be unique.
std::vector<OptimalCase> OptimalCases() {
    std::vector<OptimalCase> cases;
    for (const SolverSystem& s : test::WindowSystems())
        for (std::uint16_t p : {test::kReal, test::kDouble, test::kExtended}) cases.push_back({s, p});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(WindowWidths, OptimalGaussNumbers, ::testing::ValuesIn(OptimalCases()), [](const auto& info) {
    return test::SystemTestName(info.param.System) + "_" + test::PrecisionName(info.param.Precision);
});

using OptimalGaussRun = test::SwapTest;

TEST_F(OptimalGaussRun, TheSwapFileHoldsTheNormalisedRowsRightOfTheirDiagonals) {
    const SolverSystem sys = test::RandomBand(14, 3, 31);
    const int n = sys.N, w = 3;
    test::ScopedPrecision precision(test::kExtended);
    const test::OptimalReference ref = test::SolveOptimal(sys, test::StoreAsExtended);
    RecordingProgress progress;
    TOGaus solver(14, test::MakeSupplier(sys), progress);
    // The stages are called one by one and stop before the back pass, so the file is examined as
    // the forward pass leaves it.
    solver.Prepare();
    solver.FormMatrix();
    solver.ForwardPass();
    const std::string bytes = test::SwapContents(*solver.SwapFile);
    // With n = 14 and w = 3 the file holds 10 rows of 3 entries, 30 records; the last w + 1 = 4
    // rows are not in it. The size is asserted first because the loop below reads at computed
    // offsets.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>((n - w - 1) * w) * kSwapRecordBytes);
    for (int r = 0; r < n - w - 1; ++r)
        for (int c = 0; c < w; ++c) {
            const Extended expected = ref.U[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            // Entry c of row r is record r·w + c, so row 2, entry 1 is record 7. Comparing bytes
            // is stricter than ==, which takes 0 and −0 as equal.
            ASSERT_EQ(std::memcmp(bytes.data() + (r * w + c) * kSwapRecordBytes, &expected, kSwapRecordBytes), 0)
                << "row " << r << " entry " << c;
        }
}

// The band has w = 1, so the filling pass takes in rows 0 and 1 and already normalises row 1. The
// last stage seen is therefore the forming one, with the forward pass not yet started.
TEST_F(OptimalGaussRun, AZeroPivotAmongTheFirstRowsFailsInTheFillingPass) {
    // Row 1 reduces to a zero pivot: 2 − (1/1)·2 = 0.
    const SolverSystem sys = test::FromRows("zero pivot in row 1", {{{0, 1}, {1, 2}}, {{0, 1}, {1, 2}, {2, 1}}, {{1, 1}, {2, 3}}},
                                            {1, 2, 3});
    for (int method : {test::kOptimalGauss, test::kListArrayOptimalGauss}) {
        RecordingProgress progress;
        EXPECT_THROW(test::SolveSystem(method, sys, progress, test::kDouble), EMathError);
        EXPECT_EQ(progress.Stages.back().Name, "Формирование матрицы");
    }
}

// With w = 0 there is nothing to eliminate, and each unknown is −b/a: row 3 gives 5/6.
TEST_F(OptimalGaussRun, ADiagonalSystemDividesEachFreeTermByItsDiagonal) {
    const SolverSystem sys = test::FromRows("diagonal", {{{0, 3}}, {{1, -7}}, {{2, 0.1L}}, {{3, 6}}}, {1, 2, 3, -5});
    for (int method : {test::kOptimalGauss, test::kListArrayOptimalGauss}) {
        RecordingProgress progress;
        const std::vector<Extended> x = test::SolveSystem(method, sys, progress, test::kDouble);
        for (int r = 0; r < sys.N; ++r) {
            // Rounded twice, as the coefficient is stored in 64 bits before the division and the
            // quotient after it. This matters for 0.1L, which differs from its 64-bit value;
            // skipping a rounding could change the last bit and break the exact comparison.
            const double expected = -StoreDouble(sys.B[static_cast<std::size_t>(r)] /
                                                 StoreDouble(sys.At(r, r)));
            EXPECT_EQ(x[static_cast<std::size_t>(r)], expected) << "method " << method << " x" << r;
        }
    }
}

} // namespace
} // namespace zynt
