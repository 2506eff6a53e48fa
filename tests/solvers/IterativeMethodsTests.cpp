// TZejdel and TSecRelax: the worked system, sweep counts and stage texts,
// progress, faults, divergence and cancellation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "SolverTestSupport.h"
#include "solvers/IterativeMethods.h"
#include "solvers/MethodRegistry.h"
#include "solvers/RunOptions.h"
#include "text/NumberText.h"

namespace zynt {
namespace {

using test::RecordingProgress;
using test::SolverSystem;

// Method is an index into MethodNames: 8 gives TZejdel and any other value TSecRelax, so callers
// must pass 8 or 9. No settings are given, so the solver runs with its defaults. The common return
// type works because TSecRelax derives from TZejdel.
std::unique_ptr<TZejdel> MakeIterative(int Method, const SolverSystem& S, TProgressChannel& Progress) {
    if (Method == 8) return std::make_unique<TZejdel>(static_cast<std::uint16_t>(S.N), test::MakeSupplier(S), Progress);
    return std::make_unique<TSecRelax>(static_cast<std::uint16_t>(S.N), test::MakeSupplier(S), Progress);
}

// 4·x0 + x1 − 5 = 0, x0 + 3·x1 − 4 = 0.
SolverSystem Worked() { return test::FromRows("worked", {{{0, 4}, {1, 1}}, {{0, 1}, {1, 3}}}, {-5, -4}); }

// The rms of the stage text "Итерационный процесс: k: rms".
Extended RmsOf(const std::string& Text) {
    // The stage text holds ": " twice, before the sweep number and before the rms. Searching from
    // the end finds the second; the first would leave "7: " in front of the number to parse.
    const std::size_t colon = Text.rfind(": ");
    return StrToFloat(Text.substr(colon + 2));
}

class IterativeMethods : public ::testing::TestWithParam<int> {};

// The exact solution is (1, 1). Sweep 1 gives x0 = 5/4 = 1.25 and x1 = (4 − 1.25)/3 ≈ 0.9167, and
// from then on the error shrinks by 1/12 per sweep, so after seven x0 is 1 + 0.25/12^6 ≈
// 1.0000000837. The rms is 3.2e-5 in sweep 6 and 2.7e-6 in sweep 7, the first below the default
// tolerance of 1e-5.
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
        // The count is asserted, not just expected, because the lines below index the texts up to
        // [6].
        ASSERT_EQ(progress.StageTexts.size(), 7u);
        for (std::size_t k = 0; k < 7; ++k)
            EXPECT_EQ(progress.StageTexts[k].rfind("Итерационный процесс: " + std::to_string(k + 1) + ": ", 0), 0u)
                << progress.StageTexts[k];
        EXPECT_NEAR(static_cast<double>(RmsOf(progress.StageTexts[5])), 3.2e-5, 0.05e-5);
        EXPECT_NEAR(static_cast<double>(RmsOf(progress.StageTexts[6])), 2.7e-6, 0.05e-6);
        EXPECT_NEAR(static_cast<double>(solver->Vector->GetValue(0)), 1.0000000837, 1e-10);
        EXPECT_NEAR(static_cast<double>(solver->Vector->GetValue(1)), 0.9999999721, 1e-10);
        EXPECT_EQ(progress.StageNames(), std::vector<std::string>{"Итерационный процесс"});
        // The bar has a fixed length of 100, since the number of sweeps is not known when the
        // stage starts.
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
    // More than 200 sweeps make the bar wrap at least twice; a quicker run would not show what
    // happens at the wrap.
    ASSERT_GT(solver->Sweeps, 200u);
    std::vector<int> values;
    for (const auto& e : progress.Events)
        if (e.Kind == RecordingProgress::Call::Step) values.push_back(e.Value);
    ASSERT_EQ(values.size(), solver->Sweeps);
    // The bar shows 99 at sweep 99, falls to 0 at sweep 100 and starts again with 1 at 101. The
    // converging last sweep makes its step as well, hence as many values as sweeps.
    for (std::size_t k = 1; k <= values.size(); ++k) ASSERT_EQ(values[k - 1], static_cast<int>(k % 100)) << "sweep " << k;
}

// A row's residual is taken before its unknown is replaced. In sweep 1 the unknowns are still 0,
// so the residuals are the free terms 2, −4 and 6, although that sweep already stores the exact
// solution. A second sweep is needed to see the rms of 0. Division by 2, 4 and 8 is exact in
// binary, which allows the comparison with ==.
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
// GoogleTest finds this function by argument-dependent lookup and prints the case's name; without
// it a failing parameter would appear as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }

class IterativeFaults : public ::testing::TestWithParam<std::tuple<int, FaultCase>> {};

TEST_P(IterativeFaults, RaiseAMathError) {
    // The tuple comes from Combine, which pairs both methods with each of the five systems, ten
    // tests in all.
    const auto& [method, c] = GetParam();
    test::ScopedPrecision precision(c.Precision);
    RecordingProgress progress;
    auto solver = MakeIterative(method, c.System, progress);
    solver->Prepare();
    // Prepare stands outside the check, so the error has to come from the sweeps themselves. In
    // the first two systems row 0 gives x0 = −1, and row 1 then has the sum −1 + 1 = 0 to divide
    // by a diagonal of 0.
    EXPECT_THROW(solver->Solve(), EMathError);
}

// A missing diagonal entry, one supplied as 0 and a row with no entries are different inputs and
// each has its case. In the diverging system x0 = −1 leads to x1 = 9, then −91 and 909, so even
// the range of extended numbers is exceeded after enough sweeps.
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
        // The method is part of the name because test names within a suite must be unique, and the
        // case names have no blanks because GoogleTest rejects them here.
        return std::string(std::get<1>(info.param).Name) + (std::get<0>(info.param) == 8 ? "Zejdel" : "SecRelax");
    });

// Row 1 on its own would give x1 = −1. Finding 0 there shows that the sweep ended at row 0, and
// the 0 in x0 shows that the failed quotient was not stored.
TEST_P(IterativeMethods, StoreNothingWhenTheFirstRowFails) {
    const SolverSystem sys = test::FromRows("zero diagonal", {{{0, 0}, {1, 1}}, {{1, 1}}}, {0, 1});
    RecordingProgress progress;
    auto solver = MakeIterative(GetParam(), sys, progress);
    solver->Prepare();
    EXPECT_THROW(solver->Solve(), EInvalidOp) << "0/0: the row's s is 0 with all unknowns 0";
    EXPECT_EQ(test::ReadVector(*solver), (std::vector<Extended>{0, 0}));
}

// This system never converges, so nothing but the cancel can end the run so early. Three steps
// pass and the fourth raises; Sweeps already reads 4 because a sweep is counted before its step.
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
        // The result 1 + 0.25/12^6 has no finite binary expansion because of the factor 3 in 12.
        // An extended value therefore keeps bits that a round trip through double loses, while an
        // unknown stored as double survives it unchanged.
        EXPECT_EQ(static_cast<Extended>(static_cast<double>(x0)) == x0, p != test::kExtended)
            << test::PrecisionName(p);
        // The check above looks at the value, this one at the class of the first entry. The cast
        // relies on Vector being a TDLineItem.
        EXPECT_EQ(IsA<TExtendedItem>(static_cast<TDLineItem&>(*solver->Vector).Head), p == test::kExtended);
    }
}

// GoogleTest registers these tests under "Methods/IterativeMethods", so they stay apart from the
// plain tests below that use the suite name without the prefix.
INSTANTIATE_TEST_SUITE_P(Methods, IterativeMethods, ::testing::Values(8, 9),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 8 ? "Zejdel" : "SecRelax");
                         });

// With default settings relaxation must need exactly the sweeps of Gauss-Seidel, whatever the
// shape of the matrix. The residual bound of 1e-4 is ten times the default tolerance, which leaves
// room for measuring it afresh from the final unknowns.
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

// The settings of a run: ω, the tolerance (absolute or relative) and the limit of sweeps.

bool SameBits(Extended A, Extended B) { return std::memcmp(&A, &B, 10) == 0; }

/// 2·x_i − x_{i−1} − x_{i+1} + b_i = 0, the 1-D Poisson matrix, with b chosen
/// so that every unknown is 1; Scale multiplies every coefficient and free term.
SolverSystem Poisson(int N, Extended Scale = 1) {
    // N must be at least 2. An inner row sums to 2 − 1 − 1 = 0 when all unknowns are 1 and needs
    // no free term, while an end row lacks one neighbour, sums to 1 and needs −1. With N = 1 the
    // single row would have the solution 1/2.
    std::vector<std::vector<std::pair<int, Extended>>> rows(static_cast<std::size_t>(N));
    std::vector<Extended> b(static_cast<std::size_t>(N), 0);
    for (int i = 0; i < N; ++i) {
        auto& row = rows[static_cast<std::size_t>(i)];
        if (i > 0) row.push_back({i - 1, -Scale});
        row.push_back({i, 2 * Scale});
        if (i + 1 < N) row.push_back({i + 1, -Scale});
    }
    b.front() = b.back() = -Scale;
    return test::FromRows("poisson n=" + std::to_string(N), std::move(rows), std::move(b));
}

/// A channel that keeps what ReportSweep hears beside the recorded calls.
class SweepRecorder : public RecordingProgress {
public:
    std::vector<std::pair<std::uint64_t, Extended>> Reports;
    // Overriding this one call leaves the recording of the other events to the base class, so a
    // test can compare the reported numbers with the stage texts of the same run.
    void ReportSweep(std::uint64_t Sweep, Extended Rms) override { Reports.emplace_back(Sweep, Rms); }
};

struct IterationRun {
    std::uint64_t Sweeps = 0;
    std::vector<Extended> X;
};

// Unlike MakeIterative, this goes through TRunOptions and CreateSolver, so it also tests that the
// settings reach the solver. The caller supplies the channel and can inspect it afterwards, even
// when the run throws.
IterationRun Iterate(int Method, const SolverSystem& S, const TIterationSettings& Settings,
                     TProgressChannel& Progress) {
    TRunOptions options;
    options.MethodName = MethodNames[static_cast<std::size_t>(Method)];
    options.Iterations = Settings;
    auto solver = CreateSolver(options, static_cast<std::uint16_t>(S.N), test::MakeSupplier(S), Progress);
    // The cast succeeds for methods 8 and 9, as both classes are or derive from TZejdel; another
    // method would throw std::bad_cast. The reference is valid while solver lives, and Sweeps is
    // copied into the result before that ends.
    auto& iterative = dynamic_cast<TZejdel&>(*solver);
    solver->Prepare();
    solver->Solve();
    return {iterative.Sweeps, test::ReadVector(*solver)};
}

IterationRun Iterate(int Method, const SolverSystem& S, const TIterationSettings& Settings) {
    RecordingProgress progress;
    return Iterate(Method, S, Settings, progress);
}

TIterationSettings WithOmega(double Omega) {
    TIterationSettings settings;
    settings.Omega = Omega;
    return settings;
}

TEST(IterationSettings, TheDefaultsAndTheirTextsGiveTodaysRunsBitForBit) {
    // the tolerance as the settings dialog and zynt-solve read it from text
    TIterationSettings typed;
    // The text must parse to the very bits of the default. A value of 1e-5 rounded to double on
    // the way would differ in the low bits and could shift the sweep on which a run stops.
    typed.Tolerance = StrToFloat("1e-5");
    EXPECT_TRUE(SameBits(typed.Tolerance, TIterationSettings{}.Tolerance));
    typed.Omega = std::stod("1.0");
    for (const SolverSystem& sys : {Worked(), test::RandomDominant(25, 8), Poisson(40)}) {
        for (int method : {8, 9}) {
            // Two channels keep the runs apart: plain hears the solver built without options, set
            // the one built from the typed settings. Their stage texts are compared at the end
            // along with the bits of the unknowns.
            RecordingProgress plain;
            auto solver = MakeIterative(method, sys, plain);
            solver->Prepare();
            solver->Solve();
            RecordingProgress set;
            const IterationRun run = Iterate(method, sys, typed, set);
            EXPECT_EQ(run.Sweeps, solver->Sweeps) << sys.Name;
            const std::vector<Extended> x = test::ReadVector(*solver);
            for (std::size_t i = 0; i < x.size(); ++i) EXPECT_TRUE(SameBits(run.X[i], x[i])) << sys.Name << " x" << i;
            EXPECT_EQ(set.StageTexts, plain.StageTexts) << sys.Name;
        }
    }
}

TEST(IterationSettings, OverRelaxationConvergesInFewerSweepsOnPoisson) {
    const SolverSystem sys = Poisson(50);
    TIterationSettings relative;
    // The rms of b is √(2/50) = 0.2, so the relative tolerance of 1e-10 stops the sweeps at a
    // residual of 2e-11. Such a tight bound lets the rate of convergence dominate the count, and
    // the distance to 1 stays well within the 1e-6 checked below.
    relative.RelativeTolerance = true;
    relative.Tolerance = 1e-10L;
    const IterationRun seidel = Iterate(8, sys, relative);
    std::vector<std::uint64_t> sweeps;
    for (double omega : {1.0, 1.5, 1.9}) {
        TIterationSettings settings = relative;
        settings.Omega = omega;
        const IterationRun run = Iterate(9, sys, settings);
        sweeps.push_back(run.Sweeps);
        for (Extended x : run.X) ASSERT_NEAR(static_cast<double>(x), 1.0, 1e-6) << "ω = " << omega;
    }
    EXPECT_EQ(sweeps[0], seidel.Sweeps) << "ω = 1 is Gauss-Seidel";
    // the spectral radius falls from cos²(π/51) ≈ 0.9962 at ω = 1 towards ω − 1 near the optimum 1.88
    EXPECT_EQ(sweeps, (std::vector<std::uint64_t>{5179, 1777, 233}));
}

TEST(IterationSettings, ARelativeToleranceIgnoresTheScaleOfTheSystem) {
    // 2^10 scales every value exactly: the iterates are the same, the residuals 2^10 times larger
    const Extended scale = std::ldexp(1.0L, 10);
    TIterationSettings relative;
    relative.RelativeTolerance = true;
    for (int method : {8, 9}) {
        const IterationRun small = Iterate(method, Poisson(20), relative);
        const IterationRun large = Iterate(method, Poisson(20, scale), relative);
        EXPECT_EQ(small.Sweeps, large.Sweeps);
        // With b scaled by 1024 the relative bound is 1e-5 · 1024 · √(2/20) ≈ 3.2e-3, while the
        // absolute one stays at 1e-5, over 300 times tighter, and so takes more sweeps.
        EXPECT_GT(Iterate(method, Poisson(20, scale), TIterationSettings{}).Sweeps, large.Sweeps)
            << "an absolute tolerance asks more of a larger system";
    }
    // rms(b) = sqrt(2/20): the bound the relative rule sets, met by the last sweep only
    SweepRecorder progress;
    relative.Tolerance = 1e-3L;
    const IterationRun run = Iterate(8, Poisson(20), relative, progress);
    const Extended bound = 1e-3L * std::sqrt(2.0L / 20);
    ASSERT_EQ(progress.Reports.size(), run.Sweeps);
    EXPECT_LE(progress.Reports.back().second, bound);
    // The last sweep but one must still exceed the bound of about 3.16e-4. Together with the line
    // above this proves that the run stops at the first sweep that meets it, neither earlier nor
    // later.
    EXPECT_GT(progress.Reports[progress.Reports.size() - 2].second, bound);
}

TEST(IterationSettings, TheLimitOfSweepsEndsARunThatHasNotConverged) {
    const SolverSystem sys = Poisson(30);
    // The unrestricted count is measured first, so the edge can be tested on both sides: a limit
    // of needed passes and needed − 1 raises. This holds only if convergence is tested before the
    // limit.
    const std::uint64_t needed = Iterate(8, sys, TIterationSettings{}).Sweeps;
    for (int method : {8, 9}) {
        TIterationSettings limited;
        limited.MaxSweeps = 10;
        SweepRecorder progress;
        try {
            Iterate(method, sys, limited, progress);
            FAIL() << "a run of " << needed << " sweeps was not stopped at 10";
        } catch (const ESweepLimit& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Достигнут предел в 10 итераций: среднеквадратичная погрешность ", 0),
                      0u)
                << error.what();
            EXPECT_NE(std::string(error.what()).find(" больше допустимой 0.00001"), std::string::npos) << error.what();
        }
        // The tenth sweep is completed and reported, both to ReportSweep and as a stage text,
        // before the error is raised.
        EXPECT_EQ(progress.Reports.size(), 10u);
        EXPECT_EQ(progress.StageTexts.size(), 10u);
        // a limit met by the converging sweep itself is no failure
        limited.MaxSweeps = needed;
        EXPECT_EQ(Iterate(method, sys, limited).Sweeps, needed);
        limited.MaxSweeps = needed - 1;
        EXPECT_THROW(Iterate(method, sys, limited), ESweepLimit);
    }
}

TEST(IterationSettings, EverySweepIsReportedWithTheRmsOfItsStageText) {
    for (int method : {8, 9}) {
        SweepRecorder progress;
        const IterationRun run = Iterate(method, Worked(), WithOmega(1.2), progress);
        ASSERT_EQ(progress.Reports.size(), run.Sweeps);
        for (std::size_t k = 0; k < progress.Reports.size(); ++k) {
            // Reports are numbered from 1 like the stage texts, so entry k belongs to sweep k + 1.
            EXPECT_EQ(progress.Reports[k].first, k + 1);
            EXPECT_EQ(progress.StageTexts[k], "Итерационный процесс: " + std::to_string(k + 1) + ": " +
                                                  FormatGeneral(progress.Reports[k].second));
        }
    }
}

TEST(IterationSettings, CreateSolverRefusesSettingsNoIterationCanTake) {
    struct Case {
        const char* Name;
        TIterationSettings Settings;
        const char* Reason;
    };
    // Starts from the defaults and changes a single setting, so that each refusal can be traced to
    // that setting alone.
    auto with = [](auto Change) {
        TIterationSettings s;
        Change(s);
        return s;
    };
    // ω must lie strictly between 0 and 2, and the tolerance must be positive and finite. NaN has
    // its own case because every ordered comparison with it is false: a test of the form "ω ≤ 0 or
    // ω ≥ 2" would let it through.
    const Case cases[] = {
        {"OmegaZero", WithOmega(0), "Параметр релаксации"},
        {"OmegaTwo", WithOmega(2), "Параметр релаксации"},
        {"OmegaNegative", WithOmega(-0.5), "Параметр релаксации"},
        {"OmegaNaN", WithOmega(std::nan("")), "Параметр релаксации"},
        {"ToleranceZero", with([](TIterationSettings& s) { s.Tolerance = 0; }), "Точность итераций"},
        {"ToleranceNegative", with([](TIterationSettings& s) { s.Tolerance = -1e-5L; }), "Точность итераций"},
        {"ToleranceInfinite", with([](TIterationSettings& s) { s.Tolerance = INFINITY; }), "Точность итераций"},
    };
    for (const Case& c : cases) {
        TRunOptions options{MethodNames[9], '.', c.Settings};
        RecordingProgress progress;
        try {
            CreateSolver(options, 2, test::MakeSupplier(Worked()), progress);
            ADD_FAILURE() << c.Name << " was accepted";
        } catch (const std::invalid_argument& error) {
            // The message is compared by its beginning only, which names the setting at fault; the
            // rest of the text is free to change.
            EXPECT_EQ(std::string(error.what()).rfind(c.Reason, 0), 0u) << c.Name << ": " << error.what();
        }
    }
    // the edges inside the range are taken
    for (double omega : {0.01, 1.99}) {
        TRunOptions options{MethodNames[9], '.', WithOmega(omega)};
        RecordingProgress progress;
        EXPECT_NO_THROW(CreateSolver(options, 2, test::MakeSupplier(Worked()), progress)) << omega;
    }
}

TEST(IterationSettings, TheSeparatorOfTheOptionsReachesTheStageText) {
    std::vector<std::string> texts[2];
    for (char separator : {'.', ','}) {
        TRunOptions options{MethodNames[8], separator, {}};
        RecordingProgress progress;
        auto solver = CreateSolver(options, 2, test::MakeSupplier(Worked()), progress);
        solver->Prepare();
        solver->Solve();
        // The comparison yields 0 for '.' and 1 for ',', so texts[0] holds the run with points and
        // texts[1] the one with commas.
        texts[separator == ','] = progress.StageTexts;
    }
    ASSERT_EQ(texts[0].size(), texts[1].size());
    for (std::size_t k = 0; k < texts[0].size(); ++k) {
        std::string comma = texts[0][k];
        // Replacing each point by a comma must turn the first run's text into the second's, so the
        // separator may change neither the digits nor the number of sweeps.
        std::replace(comma.begin(), comma.end(), '.', ',');
        EXPECT_EQ(texts[1][k], comma);
    }
    // Without this check the comparison would also pass if no text had a fraction at all, for then
    // there would be no separator to replace.
    EXPECT_NE(texts[1].back().find(','), std::string::npos) << texts[1].back();
}

} // namespace
} // namespace zynt
