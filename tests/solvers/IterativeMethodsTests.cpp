// TZejdel and TSecRelax: the worked system, sweep counts and stage texts,
// progress, faults, divergence and cancellation.

#include <gtest/gtest.h>

#include "SolverTestSupport.h"
#include "solvers/IterativeMethods.h"
#include "text/NumberText.h"

namespace zynt {
namespace {

using test::RecordingProgress;
using test::SolverSystem;

std::unique_ptr<TZejdel> MakeIterative(int Method, const SolverSystem& S, TProgressChannel& Progress) {
    if (Method == 8) return std::make_unique<TZejdel>(static_cast<std::uint16_t>(S.N), test::MakeSupplier(S), Progress);
    return std::make_unique<TSecRelax>(static_cast<std::uint16_t>(S.N), test::MakeSupplier(S), Progress);
}

// 4·x0 + x1 − 5 = 0, x0 + 3·x1 − 4 = 0.
SolverSystem Worked() { return test::FromRows("worked", {{{0, 4}, {1, 1}}, {{0, 1}, {1, 3}}}, {-5, -4}); }

// The rms of the stage text "Итерационный процесс: k: rms".
Extended RmsOf(const std::string& Text) {
    const std::size_t colon = Text.rfind(": ");
    return StrToFloat(Text.substr(colon + 2));
}

class IterativeMethods : public ::testing::TestWithParam<int> {};

TEST_P(IterativeMethods, SolveTheWorkedSystemInSevenSweeps) {
    const SolverSystem sys = Worked();
    for (std::uint16_t p : {test::kReal, test::kDouble, test::kExtended}) {
        test::ScopedPrecision precision(p);
        RecordingProgress progress;
        auto solver = MakeIterative(GetParam(), sys, progress);
        solver->Prepare();
        solver->Solve();
        EXPECT_FALSE(solver->Solved) << "the iterative methods leave Solved false";
        EXPECT_EQ(solver->Sweeps, 7u) << test::PrecisionName(p);
        ASSERT_EQ(progress.StageTexts.size(), 7u);
        for (std::size_t k = 0; k < 7; ++k)
            EXPECT_EQ(progress.StageTexts[k].rfind("Итерационный процесс: " + std::to_string(k + 1) + ": ", 0), 0u)
                << progress.StageTexts[k];
        EXPECT_NEAR(static_cast<double>(RmsOf(progress.StageTexts[5])), 3.2e-5, 0.05e-5);
        EXPECT_NEAR(static_cast<double>(RmsOf(progress.StageTexts[6])), 2.7e-6, 0.05e-6);
        EXPECT_NEAR(static_cast<double>(solver->Vector->GetValue(0)), 1.0000000837, 1e-10);
        EXPECT_NEAR(static_cast<double>(solver->Vector->GetValue(1)), 0.9999999721, 1e-10);
        EXPECT_EQ(progress.StageNames(), std::vector<std::string>{"Итерационный процесс"});
        EXPECT_EQ(progress.FindStage("Итерационный процесс")->MaxAtStart, 100);
    }
}

TEST_P(IterativeMethods, StepTheBarToTheSweepCountModulo100) {
    // x0 + 0.99·x1 − 1 = 0 twice over: a contraction of 0.9801 per sweep, so
    // it takes several hundred sweeps.
    const SolverSystem sys = test::FromRows("slow", {{{0, 1}, {1, 0.99L}}, {{0, 0.99L}, {1, 1}}}, {-1, -1});
    RecordingProgress progress;
    auto solver = MakeIterative(GetParam(), sys, progress);
    solver->Prepare();
    solver->Solve();
    ASSERT_GT(solver->Sweeps, 200u);
    std::vector<int> values;
    for (const auto& e : progress.Events)
        if (e.Kind == RecordingProgress::Call::Step) values.push_back(e.Value);
    ASSERT_EQ(values.size(), solver->Sweeps);
    for (std::size_t k = 1; k <= values.size(); ++k) ASSERT_EQ(values[k - 1], static_cast<int>(k % 100)) << "sweep " << k;
}

TEST_P(IterativeMethods, EndADiagonalSystemInTwoSweeps) {
    const SolverSystem sys = test::FromRows("diagonal", {{{0, 2}}, {{1, 4}}, {{2, 8}}}, {2, -4, 6});
    RecordingProgress progress;
    auto solver = MakeIterative(GetParam(), sys, progress);
    solver->Prepare();
    solver->Solve();
    ASSERT_EQ(solver->Sweeps, 2u);
    const Extended firstRms = std::sqrt((4.0L + 16 + 36) / 3);
    EXPECT_EQ(progress.StageTexts[0], "Итерационный процесс: 1: " + FormatGeneral(firstRms));
    EXPECT_EQ(progress.StageTexts[1], "Итерационный процесс: 2: 0");
    EXPECT_EQ(test::ReadVector(*solver), (std::vector<Extended>{-1, 1, -0.75L}));
}

struct FaultCase {
    const char* Name;
    SolverSystem System;
    std::uint16_t Precision;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }

class IterativeFaults : public ::testing::TestWithParam<std::tuple<int, FaultCase>> {};

TEST_P(IterativeFaults, RaiseAMathError) {
    const auto& [method, c] = GetParam();
    test::ScopedPrecision precision(c.Precision);
    RecordingProgress progress;
    auto solver = MakeIterative(method, c.System, progress);
    solver->Prepare();
    EXPECT_THROW(solver->Solve(), EMathError);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, IterativeFaults,
    ::testing::Combine(
        ::testing::Values(8, 9),
        ::testing::Values(
            FaultCase{"AbsentDiagonal", test::FromRows("absent", {{{0, 1}}, {{0, 1}}}, {1, 1}), test::kDouble},
            FaultCase{"ZeroDiagonal", test::FromRows("zero", {{{0, 1}}, {{0, 1}, {1, 0}}}, {1, 1}), test::kDouble},
            FaultCase{"EmptyRow", test::FromRows("empty", {{{0, 1}}, {}}, {1, 0}), test::kDouble},
            // Not diagonally dominant: the unknowns grow tenfold per row until they overflow.
            FaultCase{"DivergesAt64Bits", test::FromDense("diverging", {{1, 10}, {10, 1}}, {1, 1}), test::kReal},
            FaultCase{"DivergesAt80Bits", test::FromDense("diverging", {{1, 10}, {10, 1}}, {1, 1}), test::kExtended})),
    [](const ::testing::TestParamInfo<std::tuple<int, FaultCase>>& info) {
        return std::string(std::get<1>(info.param).Name) + (std::get<0>(info.param) == 8 ? "Zejdel" : "SecRelax");
    });

TEST_P(IterativeMethods, StoreNothingWhenTheFirstRowFails) {
    const SolverSystem sys = test::FromRows("zero diagonal", {{{0, 0}, {1, 1}}, {{1, 1}}}, {0, 1});
    RecordingProgress progress;
    auto solver = MakeIterative(GetParam(), sys, progress);
    solver->Prepare();
    EXPECT_THROW(solver->Solve(), EInvalidOp) << "0/0: the row's s is 0 with all unknowns 0";
    EXPECT_EQ(test::ReadVector(*solver), (std::vector<Extended>{0, 0}));
}

TEST_P(IterativeMethods, StopAtTheEndOfASweepWhenCancelled) {
    const SolverSystem sys = test::FromDense("diverging", {{1, 10}, {10, 1}}, {1, 1});
    RecordingProgress progress;
    auto solver = MakeIterative(GetParam(), sys, progress);
    solver->Prepare();
    progress.CancelAfter(3);
    EXPECT_THROW(solver->Solve(), EBreakCalcule);
    EXPECT_EQ(solver->Sweeps, 4u) << "the fourth sweep ends with the step that raises";
}

TEST_P(IterativeMethods, KeepUnknownsInThePrecisionChosenAtCreation) {
    const SolverSystem sys = Worked();
    for (std::uint16_t p : {test::kDouble, test::kExtended}) {
        test::ScopedPrecision precision(p);
        RecordingProgress progress;
        auto solver = MakeIterative(GetParam(), sys, progress);
        solver->Prepare();
        solver->Solve();
        const Extended x0 = solver->Vector->GetValue(0);
        EXPECT_EQ(static_cast<Extended>(static_cast<double>(x0)) == x0, p != test::kExtended)
            << test::PrecisionName(p);
        EXPECT_EQ(IsA<TExtendedItem>(static_cast<TDLineItem&>(*solver->Vector).Head), p == test::kExtended);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, IterativeMethods, ::testing::Values(8, 9),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 8 ? "Zejdel" : "SecRelax");
                         });

TEST(IterativeMethods, RelaxationTakesTheSweepsOfGaussSeidel) {
    for (const SolverSystem& sys : {Worked(), test::RandomDominant(25, 8), test::Tridiagonal(300), test::RandomBand(80, 5, 3)}) {
        for (std::uint16_t p : {test::kDouble, test::kExtended}) {
            test::ScopedPrecision precision(p);
            RecordingProgress progress;
            TZejdel seidel(static_cast<std::uint16_t>(sys.N), test::MakeSupplier(sys), progress);
            seidel.Prepare();
            seidel.Solve();
            TSecRelax relax(static_cast<std::uint16_t>(sys.N), test::MakeSupplier(sys), progress);
            relax.Prepare();
            relax.Solve();
            EXPECT_EQ(seidel.Sweeps, relax.Sweeps) << sys.Name << " at " << test::PrecisionName(p);
            EXPECT_LE(static_cast<double>(test::RmsResidual(sys, test::ReadVector(relax))), 1e-4) << sys.Name;
        }
    }
}

TEST(IterativeMethods, NameThemselves) {
    RecordingProgress progress;
    const SolverSystem sys = Worked();
    EXPECT_EQ(TZejdel(2, test::MakeSupplier(sys), progress).GetName(), "Метод Гаусcа-Зейделя");
    EXPECT_EQ(TSecRelax(2, test::MakeSupplier(sys), progress).GetName(), "Метод последовательной релаксации");
}

} // namespace
} // namespace zynt
