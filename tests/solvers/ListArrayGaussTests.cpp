// TDAGaus: small systems, faults, cancellation in every stage and the memory
// guard (its agreement with the array method is held in
// tests/solvers/SolverIdentitiesTest.cpp).

#include <gtest/gtest.h>

#include "SolverTestSupport.h"
#include "solvers/ListArrayGauss.h"
#include "storage/MemoryGuard.h"

namespace zynt {
namespace {

using test::RecordingProgress;
using test::SolverSystem;

struct SmallCase {
    const char* Name;
    SolverSystem System;
    std::vector<Extended> X;
};
void PrintTo(const SmallCase& c, std::ostream* os) { *os << c.Name; }

class ListArrayGaussSmall : public ::testing::TestWithParam<SmallCase> {};

// Results are compared with == and no tolerance, so a new case must use numbers that stay exact in
// binary at every step. In Order2 the multiplier is 1/4, the second pivot 3 − 0.25 = 2.75 and its
// free term −4 + 1.25 = −2.75, which gives x1 = 1 and then x0 = (5 − 1)/4 = 1.
TEST_P(ListArrayGaussSmall, SolvesExactly) {
    const SmallCase& c = GetParam();
    RecordingProgress progress;
    TDAGaus solver(static_cast<std::uint16_t>(c.System.N), test::MakeSupplier(c.System), progress);
    solver.Prepare();
    solver.Solve();
    EXPECT_TRUE(solver.Solved);
    for (int i = 0; i < c.System.N; ++i) EXPECT_EQ(solver.Vector->GetValue(i), c.X[i]) << "x" << i;
}

// The expected values tell right from wrong handling: in AnyOrderLaterWins, x1 = 2 and the later
// coefficient 3 give x0 = (8 − 6)/2 = 1, while keeping the earlier 5 would give −1.
INSTANTIATE_TEST_SUITE_P(
    Systems, ListArrayGaussSmall,
    ::testing::Values(
        // 4·x0 + x1 − 5 = 0, x0 + 3·x1 − 4 = 0.
        SmallCase{"Order2", test::FromRows("2x2", {{{0, 4}, {1, 1}}, {{0, 1}, {1, 3}}}, {-5, -4}), {1, 1}},
        // Already upper triangular: every multiplier is skipped.
        SmallCase{"UpperTriangular",
                  test::FromRows("upper", {{{0, 2}, {1, 2}, {2, 2}}, {{1, 1}, {2, 1}}, {{2, 4}}}, {-8, -2, -4}),
                  {2, 1, 1}},
        // Entries out of order; column 1 of row 0 delivered twice, the later value stays.
        SmallCase{"AnyOrderLaterWins", test::FromRows("unordered", {{{1, 5}, {0, 2}, {1, 3}}, {{1, 1}}}, {-8, -2}),
                  {1, 2}},
        // A coefficient supplied as 0 is an absent one.
        SmallCase{"PresentZero", test::FromRows("zero", {{{0, 1}, {1, 0}}, {{0, 0}, {1, 2}}}, {-3, -4}), {3, 2}}),
    [](const ::testing::TestParamInfo<SmallCase>& info) { return std::string(info.param.Name); });

TEST(ListArrayGauss, ReportsItsStagesAndFreesTheMatrixAsAStage) {
    const SolverSystem sys = test::RandomDominant(7, 1);
    RecordingProgress progress;
    TDAGaus solver(7, test::MakeSupplier(sys), progress);
    solver.Prepare();
    // Compared before Solve runs, so that the log holds just what Prepare wrote.
    EXPECT_EQ(progress.Log, (std::vector<std::string>{"Решение ZYNT: Метод Гаусcа, список-массив", "Порядок системы: 7"}));
    solver.Solve();
    solver.Release();
    EXPECT_EQ(progress.StageNames(), (std::vector<std::string>{"Формирование матрицы", "Прямой ход", "Обратный ход",
                                                               "Освобождение памяти"}));
    // Forming and the back pass take one step per row, 7 here. The forward pass takes 6, since the
    // last row has nothing below it to eliminate.
    EXPECT_EQ(progress.StepsIn("Формирование матрицы"), 7);
    EXPECT_EQ(progress.StepsIn("Прямой ход"), 6);
    EXPECT_EQ(progress.StepsIn("Обратный ход"), 7);
    EXPECT_EQ(progress.StepsIn("Освобождение памяти"), 6);
}

struct FaultCase {
    const char* Name;
    SolverSystem System;
    // The stage that was the last to start when the error came, which tells a fault met during
    // elimination from one that shows only when the unknowns are computed.
    const char* FailingStage;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }

class ListArrayGaussFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ListArrayGaussFaults, RaiseAMathError) {
    const FaultCase& c = GetParam();
    RecordingProgress progress;
    TDAGaus solver(static_cast<std::uint16_t>(c.System.N), test::MakeSupplier(c.System), progress);
    // Kept outside EXPECT_THROW: bad coefficients must not raise before Solve.
    solver.Prepare();
    EXPECT_THROW(solver.Solve(), EMathError);
    EXPECT_FALSE(solver.Solved);
    EXPECT_EQ(progress.Stages.back().Name, c.FailingStage);
}

// A zero pivot stops the forward pass only if an entry below needs dividing by it. In
// ZeroPivotAlone, column 1 is empty below row 1, so the fault waits for the back pass, and
// EmptyLastRow behaves alike. In Overflow the multiplier is 1/1e-10 = 1e10, and 1e10·1e300 = 1e310
// is beyond the largest 64-bit number, about 1.8e308.
INSTANTIATE_TEST_SUITE_P(
    Faults, ListArrayGaussFaults,
    ::testing::Values(
        FaultCase{"ZeroPivotWithEntryBelow", test::FromDense("zero pivot", {{0, 1}, {1, 1}}, {1, 1}), "Прямой ход"},
        FaultCase{"ZeroPivotAlone", test::FromDense("zero column", {{2, 1, 0}, {0, 0, 1}, {0, 0, 3}}, {1, 1, 1}),
                  "Обратный ход"},
        FaultCase{"EmptyRowThenEntryBelow",
                  test::FromRows("empty row", {{{0, 1}}, {}, {{1, 1}, {2, 1}}}, {1, 1, 1}), "Прямой ход"},
        FaultCase{"EmptyLastRow", test::FromRows("empty last", {{{0, 1}}, {}}, {1, 1}), "Обратный ход"},
        FaultCase{"Overflow", test::FromDense("overflow", {{1e-10, 1e300}, {1, 1}}, {0, 0}), "Прямой ход"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.Name); });

// Valid columns of this order 2 system are 0 and 1, and the second row supplies −1. The error is a
// list error, not the math error of a bad pivot.
TEST(ListArrayGauss, RaisesAListErrorForAColumnOutsideTheSystem) {
    const SolverSystem sys = test::FromRows("bad column", {{{0, 1}}, {{-1, 1}, {1, 1}}}, {1, 1});
    RecordingProgress progress;
    TDAGaus solver(2, test::MakeSupplier(sys), progress);
    solver.Prepare();
    EXPECT_THROW(solver.Solve(), EListError);
}

struct CancelCase {
    const char* Name;
    int StepsBeforeCancel;  // counted from the start of Solve
    const char* Stage;
};
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.Name; }

class ListArrayGaussCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(ListArrayGaussCancel, StopsInTheStageAndFreesEverything) {
    const CancelCase& c = GetParam();
    const SolverSystem sys = test::RandomDominant(30, 4);
    RecordingProgress progress;
    // Held by pointer so that the test can destroy the solver at a chosen point, while progress
    // and the supplied system are still alive.
    auto solver = std::make_unique<TDAGaus>(30, test::MakeSupplier(sys), progress);
    solver->Prepare();
    progress.CancelAfter(c.StepsBeforeCancel);
    // Both calls share one block because a cancel while freeing is raised by Release. In the other
    // cases Solve throws and Release is not reached.
    EXPECT_THROW(
        {
            solver->Solve();
            solver->Release();
        },
        EBreakCalcule);
    EXPECT_EQ(progress.Stages.back().Name, c.Stage);
    solver.reset();  // the sanitizer build checks that the rest is freed once
}

// Counts add up over the stages of an order 30 run: 30 steps to form, 29 forward, 30 back.
// ForwardPass therefore stops after 37 steps, 7 into its stage, and Freeing after 99, 10 into the
// release. Changing the order in the test means recomputing these sums.
INSTANTIATE_TEST_SUITE_P(Stages, ListArrayGaussCancel,
                         ::testing::Values(CancelCase{"FormMatrix", 12, "Формирование матрицы"},
                                           CancelCase{"ForwardPass", 30 + 7, "Прямой ход"},
                                           CancelCase{"BackPass", 30 + 29 + 3, "Обратный ход"},
                                           CancelCase{"Freeing", 30 + 29 + 30 + 10, "Освобождение памяти"}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.Name); });

// The limit is 1 GiB, while a full matrix of order 60000 with 8-byte numbers needs about 28.8 GB.
// The supplier's system has just two rows, so the refusal has to come before rows are read, and
// the null Head shows that none was linked.
TEST(ListArrayGauss, RefusesAnOrderTheMachineCannotHoldBeforeTheFirstRow) {
    const ScopedMemoryLimit limit(std::uint64_t{1} << 30);
    const SolverSystem small = test::Worked2x2();
    RecordingProgress progress;
    TDAGaus huge(60000, test::MakeSupplier(small), progress);
    huge.Prepare();
    EXPECT_THROW(huge.FormMatrix(), std::bad_alloc);
    EXPECT_EQ(static_cast<TDMatrix&>(*huge.Matrix).Head, nullptr);
}

} // namespace
} // namespace zynt
