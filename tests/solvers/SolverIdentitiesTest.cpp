// One check over every method and one table of systems: the numbers that
// methods and precisions must share, the residual, singular systems, rows
// without entries and cancellation at every step.
//
// Every method must be built: one that CreateSolver cannot make fails its rows.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SolverTestSupport.h"
#include "text/NumberText.h"

namespace zynt {
namespace {

using test::RecordingProgress;
using test::SolverSystem;

// ---- The methods ----

struct MethodTraits {
    int Index;
    const char* Tag;
    bool Iterative;  // answers to a tolerance; a singular matrix with a nonzero diagonal never ends
    bool ScansBand;  // BandWidth in Prepare: a row without entries is a list error there
    bool Pivoting;   // survives a zero leading pivot
};

const MethodTraits kMethods[] = {
    {0, "TDGaus", false, false, false},   {1, "TDMainGaus", false, false, true}, {2, "TBGaus", false, true, false},
    {3, "TLGaus", false, true, false},    {4, "TOGaus", false, true, false},     {5, "TDAGaus", false, false, false},
    {6, "TDAOGaus", false, true, false},  {7, "TAGaus", false, false, false},    {8, "TZejdel", true, false, false},
    {9, "TSecRelax", true, false, false},
};

// ---- The systems ----

std::vector<SolverSystem> Systems() {
    SolverSystem holed = test::RandomBand(24, 3, 104, "band with holes n=24 m=3");
    for (int i = 0; i < holed.N; ++i)
        std::erase_if(holed.Rows[static_cast<std::size_t>(i)],
                      [i](const TListItem& e) { return e.Col != i && (e.Col * 5 + i) % 4 == 0; });
    return {
        test::Worked2x2(),
        test::FromRows("diagonal n=5", {{{0, 2}}, {{1, -4}}, {{2, 8}}, {{3, 0.5L}}, {{4, 3}}}, {1, 2, 3, 4, 5}),
        test::RandomDominant(12, 101),
        test::RandomBand(30, 3, 102),
        test::Tridiagonal(40),
        holed,
    };
}

/// The systems the identities hold on: the table above, every window width of
/// the swap-file methods from a single row up to the whole system (with bands
/// wider on one side, holes and a present zero at the band's edge), and a
/// larger dense and band system. All are dominant by columns.
std::vector<SolverSystem> IdentitySystems() {
    std::vector<SolverSystem> systems = Systems();
    for (SolverSystem& s : test::WindowSystems()) systems.push_back(std::move(s));
    systems.push_back(test::RandomDominant(45, 17));
    systems.push_back(test::RandomBand(60, 4, 2));
    return systems;
}

/// Runs one method at one precision; the swap-file methods and their dumps
/// write into the current folder, which the fixtures make a temporary one.
std::vector<Extended> RunMethod(int Method, const SolverSystem& S, std::uint16_t P, RecordingProgress& Progress) {
    return test::SolveSystem(Method, S, Progress, P);
}

std::int64_t LiveSlabs() {
    TrimEntryPool();
    return EntryPoolStats().Slabs;
}

// ---- Identities ----

struct Identity {
    const char* Name;
    int MethodA;
    std::uint16_t PrecisionA;
    int MethodB;
    std::uint16_t PrecisionB;
};

constexpr std::uint16_t R = test::kReal, D = test::kDouble, E = test::kExtended;

const Identity kIdentities[] = {
    // REAL and DOUBLE store the same 64-bit numbers.
    {"Plain_RealIsDouble", 0, R, 0, D},
    {"Pivot_RealIsDouble", 1, R, 1, D},
    {"Band_RealIsDouble", 2, R, 2, D},
    {"Swap_RealIsDouble", 3, R, 3, D},
    {"Optimal_RealIsDouble", 4, R, 4, D},
    {"ListArray_RealIsDouble", 5, R, 5, D},
    {"ListArrayOptimal_RealIsDouble", 6, R, 6, D},
    {"Array_RealIsDouble", 7, R, 7, D},
    {"Seidel_RealIsDouble", 8, R, 8, D},
    {"Relaxation_RealIsDouble", 9, R, 9, D},
    // The array methods store 64-bit numbers whatever the precision.
    {"ListArray_RealIsExtended", 5, R, 5, E},
    {"Array_RealIsExtended", 7, R, 7, E},
    {"ListArrayOptimal_RealIsExtended", 6, R, 6, E},
    // The same elimination on other storage.
    {"PlainIsBand_Double", 0, D, 2, D},
    {"PlainIsBand_Extended", 0, E, 2, E},
    {"PlainIsSwap_Double", 0, D, 3, D},
    {"PlainIsSwap_Extended", 0, E, 3, E},
    {"PlainIsListArray_Double", 0, D, 5, D},
    {"PlainIsArray_Double", 0, D, 7, D},
    {"ListArrayIsArray_Extended", 5, E, 7, E},
    {"OptimalIsListArrayOptimal_Double", 4, D, 6, D},
    // Every system of the table is dominant by columns: pivoting exchanges no row.
    {"PlainIsPivot_Double", 0, D, 1, D},
    {"PlainIsPivot_Extended", 0, E, 1, E},
};

class SolverIdentity : public ::testing::TestWithParam<Identity> {
protected:
    test::WorkInTempDir dir_{"solver"};
};

TEST_P(SolverIdentity, GivesTheSameNumbers) {
    const Identity& id = GetParam();
    for (const SolverSystem& s : IdentitySystems()) {
        RecordingProgress pa, pb;
        const std::vector<Extended> a = RunMethod(id.MethodA, s, id.PrecisionA, pa);
        const std::vector<Extended> b = RunMethod(id.MethodB, s, id.PrecisionB, pb);
        const int at = test::FirstDifference(a, b);
        EXPECT_EQ(at, -1) << s.Name << ": x" << at << " = "
                          << (at >= 0 ? FormatGeneral(a[static_cast<std::size_t>(at)]) : "") << " against "
                          << (at >= 0 ? FormatGeneral(b[static_cast<std::size_t>(at)]) : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SolverIdentity, ::testing::ValuesIn(kIdentities),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Every method on its own ----

class SolverContract : public ::testing::TestWithParam<MethodTraits> {
protected:
    test::WorkInTempDir dir_{"solver"};
};

TEST_P(SolverContract, SolvesTheTableAndLogsItsResidual) {
    const MethodTraits& m = GetParam();
    for (std::uint16_t precision : {test::kDouble, test::kExtended})
        for (const SolverSystem& s : Systems()) {
            RecordingProgress progress;
            const std::vector<Extended> x = RunMethod(m.Index, s, precision, progress);
            const Extended rms = test::RmsResidual(s, x);
            EXPECT_EQ(progress.LineAfter("Среднеквадратичная погрешность "), FormatGeneral(rms)) << s.Name;
            EXPECT_LT(rms, m.Iterative ? 1e-4L : 1e-10L) << s.Name << " at " << test::PrecisionName(precision);
            EXPECT_EQ(progress.Log.front(), "Решение ZYNT: " + MethodNames[static_cast<std::size_t>(m.Index)]);
            EXPECT_EQ(progress.Log[1], "Порядок системы: " + std::to_string(s.N));
        }
    RecordingProgress progress;
    EXPECT_EQ(RunMethod(m.Index, test::Worked2x2(), test::kDouble, progress), (std::vector<Extended>{-2, 3}));
    EXPECT_TRUE(progress.HasLine("Среднеквадратичная погрешность 0"));
}

TEST_P(SolverContract, FailsOnAZeroPivotWithAMathError) {
    const MethodTraits& m = GetParam();
    // a_00 = 0 under a nonzero a_10: only row exchanges get past it.
    const SolverSystem zero = test::FromDense("zero pivot", {{0, 1, 0}, {1, 2, 1}, {0, 1, 2}}, {1, 1, 1});
    RecordingProgress progress;
    if (m.Pivoting) {
        const std::vector<Extended> x = RunMethod(m.Index, zero, test::kDouble, progress);
        EXPECT_LT(test::RmsResidual(zero, x), 1e-12L);
    } else {
        EXPECT_THROW(RunMethod(m.Index, zero, test::kDouble, progress), EMathError);
    }
    if (m.Iterative) return;  // a singular matrix with a nonzero diagonal iterates until cancelled
    const SolverSystem singular = test::FromDense("singular", {{1, 2, 0}, {2, 4, 0}, {0, 0, 1}}, {1, 1, 1});
    EXPECT_THROW(RunMethod(m.Index, singular, test::kDouble, progress), EMathError);
}

TEST_P(SolverContract, FailsOnARowWithoutEntries) {
    const MethodTraits& m = GetParam();
    const SolverSystem s = test::FromRows("row 1 empty", {{{0, 2}, {1, 1}}, {}, {{1, 1}, {2, 3}}}, {1, 2, 3});
    RecordingProgress progress;
    if (m.ScansBand)
        EXPECT_THROW(RunMethod(m.Index, s, test::kDouble, progress), EListError);
    else
        EXPECT_THROW(RunMethod(m.Index, s, test::kDouble, progress), EMathError);
}

TEST_P(SolverContract, CancelAtAnyStepEndsTheRunAndFreesEverything) {
    const MethodTraits& m = GetParam();
    const SolverSystem s = test::RandomDominant(6, 103);
    RecordingProgress full;
    const std::vector<Extended> expected = RunMethod(m.Index, s, test::kExtended, full);
    const long total = full.TotalSteps;
    ASSERT_GT(total, 0);
    const std::int64_t slabs = LiveSlabs();
    for (long k = 0; k < total; ++k) {
        RecordingProgress progress;
        progress.CancelAfter(k);
        try {
            RunMethod(m.Index, s, test::kExtended, progress);
            ADD_FAILURE() << "no cancel after " << k << " of " << total << " steps";
        } catch (const EBreakCalcule&) {
            EXPECT_EQ(progress.TotalSteps, k);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "cancel after " << k << " steps raised " << e.what();
        }
        EXPECT_EQ(LiveSlabs(), slabs) << "entries left after a cancel at step " << k;
    }
    RecordingProgress last;
    last.CancelAfter(total);
    EXPECT_EQ(test::FirstDifference(RunMethod(m.Index, s, test::kExtended, last), expected), -1)
        << "a cancel after the last step changes nothing";
}

INSTANTIATE_TEST_SUITE_P(AllMethods, SolverContract, ::testing::ValuesIn(kMethods),
                         [](const auto& info) { return std::string(info.param.Tag); });

} // namespace
} // namespace zynt
