// The solver framework: the registry, BandWidth, ReportResidual, WalkAppend,
// the header of a run, Release and the memory guard.

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "SolverTestSupport.h"
#include "solvers/BandGauss.h"
#include "solvers/LinkedGauss.h"
#include "storage/MemoryGuard.h"
#include "text/NumberText.h"

namespace zynt {
namespace {

using test::RecordingProgress;
using test::SolverSystem;

// ---- Registry ----

class RegistryRoundTrip : public ::testing::TestWithParam<int> {};

// Creation must have no visible effect besides a zeroed Vector and the stored order. Prepare is
// deliberately not called, so an event found at the end could come only from CreateSolver or a
// constructor.
TEST_P(RegistryRoundTrip, CreatesTheNamedMethodWhichNamesItself) {
    const int k = GetParam();
    RecordingProgress progress;
    const SolverSystem s = test::Worked2x2();
    auto solver = CreateSolver(MethodNames[k], 2, test::MakeSupplier(s), progress);
    ASSERT_NE(solver, nullptr);
    EXPECT_EQ(solver->GetName(), MethodNames[k]);
    EXPECT_EQ(solver->Order, 2);
    EXPECT_FALSE(solver->Solved);
    ASSERT_NE(solver->Vector, nullptr) << "the constructor creates Vector";
    for (std::uint16_t i = 0; i < 2; ++i) EXPECT_EQ(solver->Vector->GetValue(i), 0);
    EXPECT_TRUE(progress.Events.empty()) << "creating a solver reports nothing";
}

// Range excludes its upper bound, so the parameters run from 0 to MethodCount − 1 and each is a
// valid index into MethodNames.
INSTANTIATE_TEST_SUITE_P(AllTen, RegistryRoundTrip, ::testing::Range(0, MethodCount));

// typeid of a dereferenced pointer to a polymorphic class gives the dynamic type, and the
// comparison is exact: a class derived from the expected one would fail here too.
TEST(Registry, BuildsTheClassesOfTheFirstThreeRows) {
    RecordingProgress progress;
    const SolverSystem s = test::Worked2x2();
    auto plain = CreateSolver(MethodNames[0], 2, test::MakeSupplier(s), progress);
    auto pivot = CreateSolver(MethodNames[1], 2, test::MakeSupplier(s), progress);
    auto band = CreateSolver(MethodNames[2], 2, test::MakeSupplier(s), progress);
    EXPECT_EQ(typeid(*plain), typeid(TDGaus));
    EXPECT_EQ(typeid(*pivot), typeid(TDMainGaus));
    EXPECT_EQ(typeid(*band), typeid(TBGaus));
}

// The empty name has a message of its own, and the other rejected names share a second one. The
// lookup neither trims blanks nor folds case nor treats look-alike letters as equal.
TEST(Registry, RejectsNamesOutsideTheTable) {
    struct Case {
        std::string Name;
        const char* Message;
    };
    const std::vector<Case> cases = {
        {"", "Не определен метод ZYNT"},
        {"Метод Гаусса", "Ошибочное имя метода ZYNT"},  // Cyrillic letters only
        {"Метод Гауcса ", "Ошибочное имя метода ZYNT"},  // trailing blank
        {"метод Гауcса", "Ошибочное имя метода ZYNT"},   // case differs
        {"Метод Гаусса, массив", "Ошибочное имя метода ZYNT"},  // Cyrillic where the table has a Latin c
    };
    for (const Case& c : cases) {
        RecordingProgress progress;
        try {
            CreateSolver(c.Name, 2, test::MakeSupplier(test::Worked2x2()), progress);
            // ADD_FAILURE records the failure and lets the loop go on, so one accepted name does
            // not hide the results of the later cases.
            ADD_FAILURE() << "no error for \"" << c.Name << "\"";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.Message) << "name \"" << c.Name << "\"";
        }
    }
}

// In UTF-8 a Cyrillic letter takes two bytes, both above the ASCII range, so searching for the
// single byte 'c' cannot hit the Cyrillic letter that looks the same. A name counts once however
// many Latin letters it holds.
TEST(Registry, SpellsGaussWithALatinCInSevenNames) {
    int latin = 0;
    for (const std::string& name : MethodNames)
        if (name.find('c') != std::string::npos) ++latin;
    EXPECT_EQ(latin, 7);
    EXPECT_EQ(MethodNames[1].find('c'), std::string::npos);
    EXPECT_EQ(MethodNames[2].find('c'), std::string::npos);
}

// The list holds "a" twice, at 0 and 2, and the lower index must win. An empty string is an
// ordinary entry, found at 3, while a miss gives −1.
TEST(Registry, IndexOfNameFindsTheFirstExactMatch) {
    const std::vector<std::string> names = {"a", "b", "a", ""};
    EXPECT_EQ(IndexOfName("a", names), 0);
    EXPECT_EQ(IndexOfName("b", names), 1);
    EXPECT_EQ(IndexOfName("", names), 3);
    EXPECT_EQ(IndexOfName("A", names), -1);
    EXPECT_EQ(IndexOfName("a ", names), -1);
    EXPECT_EQ(IndexOfName(MethodNames[9], MethodNames), 9);
}

// The list already has one entry, and it must survive: 1 + 10 names make 11, which shifts table
// row k to list[k + 1]. The size is asserted first because the loop indexes the list without a
// check.
TEST(Registry, AddNamesAppendsInTableOrder) {
    std::vector<std::string> list = {"kept"};
    AddNames(MethodNames, list);
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[0], "kept");
    for (int k = 0; k < MethodCount; ++k) EXPECT_EQ(list[k + 1], MethodNames[k]);
}

// ---- Header of a run ----

TEST(Prepare, StartsTheRunAndLeavesExactlyTheTwoHeaderLines) {
    const SolverSystem s = test::RandomDominant(7, 1);
    for (int k : {0, 1}) {
        RecordingProgress progress;
        // This stale line shows that the start of a run empties the log. It is also recorded as
        // Events[0], which is why StartRun is expected at Events[1].
        progress.AddLine("left over from the last run");
        auto solver = CreateSolver(MethodNames[k], 7, test::MakeSupplier(s), progress);
        solver->Prepare();
        ASSERT_GE(progress.Events.size(), 2u);
        EXPECT_EQ(progress.Events[1].Kind, RecordingProgress::Call::StartRun) << "the run starts first";
        EXPECT_EQ(progress.Max, 7);
        const std::vector<std::string> expected = {"Решение ZYNT: " + MethodNames[k], "Порядок системы: 7"};
        EXPECT_EQ(progress.Log, expected) << "method " << k;
        EXPECT_TRUE(progress.Stages.empty());
    }
}

// ---- BandWidth ----

struct BandCase {
    // Expected is the half-band, the largest distance |column − row| over the supplied entries. It
    // is 0 for a diagonal matrix and n − 1 for a full one, so the dense order of 6 gives 5.
    const char* Name;
    SolverSystem System;
    int Expected;
};

std::vector<BandCase> BandCases() {
    std::vector<BandCase> cases;
    cases.push_back({"diagonal", test::FromRows("diag", {{{0, 1}}, {{1, 2}}, {{2, 3}}, {{3, 4}}}, {0, 0, 0, 0}), 0});
    cases.push_back({"dense", test::RandomDominant(6, 3), 5});
    cases.push_back({"tridiagonal", test::Tridiagonal(9), 1});
    // Row i holds only columns 0 and n−1: it contributes max(i, n−1−i); row 3 of 9 gives 5.
    cases.push_back({"ends of one row",
                     test::FromRows("ends", {{{0, 1}}, {{1, 1}}, {{2, 1}}, {{0, 1}, {8, 1}}, {{4, 1}}, {{5, 1}},
                                             {{6, 1}}, {{7, 1}}, {{8, 1}}},
                                    std::vector<Extended>(9, 0)),
                     5});
    // A coefficient supplied as 0 far from the diagonal widens the band like any other.
    cases.push_back({"present zero",
                     test::FromRows("zero", {{{0, 1}}, {{1, 1}, {4, 0}}, {{2, 1}}, {{3, 1}}, {{4, 1}}},
                                    std::vector<Extended>(5, 0)),
                     3});
    return cases;
}

// The method returns the half-band m but logs 2m + 1: the dense case returns 5 and logs 11, the
// diagonal one returns 0 and logs 1. Prepare is not called, so the width line stands alone in the
// log without the header of a run.
TEST(BandWidth, FindsTheHalfBandAndLogsTheFullWidth) {
    for (const BandCase& c : BandCases()) {
        RecordingProgress progress;
        auto calls = std::make_shared<test::SupplierCalls>();
        TDGaus solver(static_cast<std::uint16_t>(c.System.N), test::MakeSupplier(c.System, calls), progress);
        const std::uint16_t w = solver.BandWidth(solver.Order, solver.Supplier);
        EXPECT_EQ(w, c.Expected) << c.Name;
        EXPECT_EQ(progress.Log, std::vector<std::string>{"Ширина ленты: " + std::to_string(2 * c.Expected + 1)})
            << c.Name;
        ASSERT_EQ(progress.Stages.size(), 1u);
        EXPECT_EQ(progress.Stages[0].Name, "Определение ширины ленты");
        EXPECT_EQ(progress.Stages[0].Steps, c.System.N) << c.Name;
        // The expected list is 0, 1, …, N − 1. Comparing it with the recorded calls catches a row
        // that is skipped, read twice or read out of turn.
        std::vector<int> inOrder(static_cast<std::size_t>(c.System.N));
        for (int i = 0; i < c.System.N; ++i) inOrder[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(calls->Order, inOrder) << "each row once, in order";
    }
}

// Row 0 is read and stepped, then row 1 has no entry to measure and raises, so the count of steps
// stays at 1. The width is logged after the last row, hence the empty log.
TEST(BandWidth, RaisesAListErrorOnARowWithoutEntries) {
    const SolverSystem s = test::FromRows("hole", {{{0, 1}}, {}, {{2, 1}}}, {1, 1, 1});
    RecordingProgress progress;
    TDGaus solver(3, test::MakeSupplier(s), progress);
    EXPECT_THROW(solver.BandWidth(3, solver.Supplier), EListError);
    EXPECT_EQ(progress.StepsIn("Определение ширины ленты"), 1) << "the empty row fails before its step";
    EXPECT_TRUE(progress.Log.empty());
}

// ---- ReportResidual ----

TEST(ReportResidual, LogsZeroForAnExactSolution) {
    // The solution −2 and 3 is made of small integers that binary floating point holds exactly, so
    // the vector can be compared with == and the logged residual is a plain 0. The stage makes one
    // step per row, 2 here.
    RecordingProgress progress;
    const std::vector<Extended> x = test::SolveSystem(0, test::Worked2x2(), progress, test::kDouble);
    EXPECT_EQ(x, (std::vector<Extended>{-2, 3}));
    EXPECT_TRUE(progress.HasLine("Среднеквадратичная погрешность 0"));
    EXPECT_EQ(progress.StepsIn("Оценка погрешности"), 2);
}

// Neither Prepare nor Solve runs, so Vector still holds zeros and each residual r_i is just b_i.
// For b = (3, 4) the rms is √((9 + 16) / 2) = √12.5; for (1, 0, 0, 0) it is √(1 / 4) = 0.5,
// printed as "0,5" with the comma separator.
TEST(ReportResidual, OfAnUntouchedVectorIsTheRmsOfTheFreeTerms) {
    struct Case {
        std::vector<Extended> B;
        char Separator;
        std::string Text;
    };
    const std::vector<Case> cases = {
        {{3, 4}, '.', FormatGeneral(std::sqrt(12.5L))},
        {{1, 0, 0, 0}, ',', "0,5"},
        {{0, 0}, '.', "0"},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.B.size());
        std::vector<std::vector<std::pair<int, Extended>>> rows(static_cast<std::size_t>(n));
        // Each row gets a single 1 on the diagonal. Multiplied by the zero unknowns it adds
        // nothing, so the free terms alone decide the result.
        for (int i = 0; i < n; ++i) rows[static_cast<std::size_t>(i)] = {{i, 1}};
        const SolverSystem s = test::FromRows("b only", rows, c.B);
        RecordingProgress progress;
        TDGaus solver(static_cast<std::uint16_t>(n), test::MakeSupplier(s), progress);
        ReportResidual(solver, c.Separator);
        EXPECT_EQ(progress.Log, std::vector<std::string>{"Среднеквадратичная погрешность " + c.Text});
        EXPECT_EQ(progress.StepsIn("Оценка погрешности"), n);
    }
}

TEST(ReportResidual, TakesTheSystemAsSuppliedInAnyColumnOrder) {
    // Entries out of order and an empty row (r_i = b_i): 1·x1 + 2·x0 + 1 with
    // x = (1, 2) gives 5; the empty row gives 3; rms = √((25 + 9) / 2).
    const SolverSystem s = test::FromRows("unordered", {{{1, 1}, {0, 2}}, {}}, {1, 3});
    // BandWidth raises on a row without entries, but here such a row is valid input and
    // contributes its free term. The squares sum to 34, and half of that is the 17 under the root
    // below.
    RecordingProgress progress;
    TDGaus solver(2, test::MakeSupplier(s), progress);
    solver.Vector->SetValue(0, 1);
    solver.Vector->SetValue(1, 2);
    ReportResidual(solver);
    EXPECT_EQ(progress.LineAfter("Среднеквадратичная погрешность "), FormatGeneral(std::sqrt(17.0L)));
}

// Two rows make two steps, so a cancel after the first one interrupts the stage. The residual line
// is written after the stage, which is why the log stays empty.
TEST(ReportResidual, StopsOnCancel) {
    RecordingProgress progress;
    TDGaus solver(2, test::MakeSupplier(test::Worked2x2()), progress);
    progress.CancelAfter(1);
    EXPECT_THROW(ReportResidual(solver), EBreakCalcule);
    EXPECT_TRUE(progress.Log.empty());
}

// ---- WalkAppend ----

class WalkAppendTest : public ::testing::Test {
protected:
    // Counts from the given entry to the end of the chain by following Next, and gives 0 for null.
    // Calling it with row.Head measures the real chain, independently of the row's own Count,
    // which WalkAppend does not update.
    static int Length(const TFloatItem* e) {
        int n = 0;
        for (; e != nullptr; e = e->Next) ++n;
        return n;
    }
};

// Index and Cur move together: Index is the column on which Cur stands. Going from 0 to 3 with one
// entry present appends three, four in all. The precision is set before the walk because the
// appended entries take the kind in force at that moment.
TEST_F(WalkAppendTest, GrowsTheChainAtItsEndWithZerosOfTheCurrentPrecision) {
    test::ScopedPrecision extended(test::kExtended);
    TDLineItem row(1, nullptr, 7);
    std::int32_t index = 0;
    TFloatItem* cur = row.Head;
    WalkAppend(index, cur, 3);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(Length(row.Head), 4);
    EXPECT_EQ(cur->Next, nullptr) << "Cur stands on the new last entry";
    EXPECT_EQ(row.Head->GetValue(), 7) << "the existing entry is walked over, not replaced";
    for (const TFloatItem* e = row.Head->Next; e != nullptr; e = e->Next) {
        EXPECT_EQ(e->GetValue(), 0);
        EXPECT_EQ(e->Kind(), TItemKind::Extended);
    }
    EXPECT_EQ(row.Count, 1) << "Count is left alone";
    EXPECT_EQ(row.Cursor, row.Head) << "so is the row's cursor";
}

// The row already has five entries, so a walk from column 0 to 2 just follows two links and the
// length must not change.
TEST_F(WalkAppendTest, WalksAnExistingChainWithoutAppending) {
    TDLineItem row(5, nullptr, 1);
    TFloatItem* third = row.Head->Next->Next;
    std::int32_t index = 0;
    TFloatItem* cur = row.Head;
    WalkAppend(index, cur, 2);
    EXPECT_EQ(cur, third);
    WalkAppend(index, cur, 2);
    EXPECT_EQ(cur, third) << "a target equal to Index does not move";
    EXPECT_EQ(Length(row.Head), 5);
}

// A band row starts at column i − m, which is negative in the first rows. From −2 to 2 there are
// four steps, so the chain ends with 5 = 2m + 1 entries, the full width of the band.
TEST_F(WalkAppendTest, StartsFromANegativeColumnForBandRows) {
    TDLineItem row(1, nullptr, 0);
    std::int32_t index = -2;  // row 0 of a band with m = 2
    TFloatItem* cur = row.Head;
    WalkAppend(index, cur, 2);
    EXPECT_EQ(Length(row.Head), 5);
    EXPECT_EQ(index, 2);
}

// The first call leaves Index at 4, so 3 lies behind it. The walk goes forward only and must raise
// before it touches the chain.
TEST_F(WalkAppendTest, RefusesATargetBehindItsPosition) {
    TDLineItem row(1, nullptr, 0);
    std::int32_t index = 0;
    TFloatItem* cur = row.Head;
    WalkAppend(index, cur, 4);
    EXPECT_THROW(WalkAppend(index, cur, 3), EListError);
    EXPECT_EQ(Length(row.Head), 5) << "nothing appended by the refused walk";
}

// ---- Release and destruction ----

std::int64_t LiveSlabs() {
    // The pool is trimmed before it is counted, so that readings taken before and after a test
    // refer to the same state and can be compared for leaks.
    TrimEntryPool();
    return EntryPoolStats().Slabs;
}

// The inner block ends the life of the solver before the final count, so the comparison covers
// Release and the destructor together.
TEST(Release, FreesTheMatrixAsALoggedStageThenVector) {
    const std::int64_t before = LiveSlabs();
    {
        RecordingProgress progress;
        const SolverSystem s = test::RandomDominant(9, 4);
        test::ScopedPrecision p(test::kDouble);
        TDGaus solver(9, test::MakeSupplier(s), progress);
        solver.Prepare();
        solver.Solve();
        EXPECT_TRUE(solver.Solved);
        solver.Release();
        EXPECT_EQ(progress.Stages.back().Name, "Освобождение памяти");
        EXPECT_EQ(progress.Stages.back().Steps, 8) << "one step fewer than the rows";
        EXPECT_EQ(solver.Matrix, nullptr);
        EXPECT_EQ(solver.Vector, nullptr);
        solver.Release();  // nothing left: no second stage
        EXPECT_EQ(progress.Stages.back().Steps, 8);
    }
    EXPECT_EQ(LiveSlabs(), before);
}

// The channel is declared outside the block so that it outlives the solver and can still be read
// after the destructor. By the rule of one step fewer than the rows, 30 rows would take 29 steps,
// so a cancel after 10 leaves part of the matrix unfreed.
TEST(Release, CancelledWhileFreeingLeavesTheRestToTheDestructor) {
    const std::int64_t before = LiveSlabs();
    RecordingProgress progress;
    std::size_t events = 0;
    {
        const SolverSystem s = test::RandomDominant(30, 5);
        TDGaus solver(30, test::MakeSupplier(s), progress);
        solver.Prepare();
        solver.Solve();
        progress.CancelAfter(10);
        EXPECT_THROW(solver.Release(), EBreakCalcule);
        EXPECT_EQ(progress.StepsIn("Освобождение памяти"), 10);
        events = progress.Events.size();
    }
    EXPECT_EQ(progress.Events.size(), events) << "the destructor frees the rest without a word to the channel";
    EXPECT_EQ(LiveSlabs(), before);
}

// Row 0 has no entry in column 0, so the first pivot is 0. The system itself has the solution x0 =
// 0, x1 = −1; elimination fails because TDGaus does not exchange rows to find another pivot.
// Solved must not be set on that path.
TEST(Solve, LeavesSolvedFalseWhenAPassFails) {
    RecordingProgress progress;
    const SolverSystem s = test::FromRows("zero pivot", {{{1, 1}}, {{0, 1}, {1, 1}}}, {1, 1});
    TDGaus solver(2, test::MakeSupplier(s), progress);
    solver.Prepare();
    EXPECT_THROW(solver.Solve(), EMathError);
    EXPECT_FALSE(solver.Solved);
}

// ---- Memory guard ----

TEST(MemoryGuardTest, RefusesANeedBeyondTheAvailableMemory) {
    {
        // The limit lasts until the end of the inner block. Its edge is inclusive: a need of
        // exactly 2^20 bytes passes and one byte more raises bad_alloc.
        const ScopedMemoryLimit limit(1 << 20);
        EXPECT_EQ(AvailableMemory(), std::uint64_t{1} << 20);
        EXPECT_NO_THROW(EnsureMemoryFor(1 << 20));
        EXPECT_THROW(EnsureMemoryFor((1 << 20) + 1), std::bad_alloc);
    }
    EXPECT_GT(AvailableMemory(), std::uint64_t{1} << 20) << "the machine's own figure is back";
    EXPECT_THROW(EnsureMemoryFor(std::uint64_t{1} << 62), std::bad_alloc);
}

TEST(MemoryGuardTest, LinkedMethodsRefuseAMatrixThatCannotFitBeforeBuildingIt) {
    // A dense order of 60,000 needs 3.6·10⁹ linked entries, tens of gigabytes.
    const ScopedMemoryLimit limit(std::uint64_t{8} << 30);
    const std::int64_t before = LiveSlabs();
    for (int k : {0, 1}) {
        RecordingProgress progress;
        auto calls = std::make_shared<test::SupplierCalls>();
        const SolverSystem tiny = test::Worked2x2();
        // The supplier describes a 2×2 system while the solver is told the order is 60,000. This
        // mismatch is harmless only because Prepare must refuse before it asks for a row, as the
        // empty call list confirms.
        auto solver = CreateSolver(MethodNames[k], 60000, test::MakeSupplier(tiny, calls), progress);
        EXPECT_THROW(solver->Prepare(), std::bad_alloc) << "method " << k;
        EXPECT_EQ(progress.Log.size(), 2u) << "the header is written first";
        EXPECT_TRUE(calls->Order.empty()) << "no row was read";
    }
    EXPECT_EQ(LiveSlabs(), before);
}

// The bounds for doubles are 16 bytes per entry plus the row headers from below, and 17,000,000 +
// 128,000 + 524,288 = 17,652,288 bytes from above. Extended entries need at least 24,000,000,
// beyond that upper bound, so an estimate that ignored the current precision could not pass both
// checks.
TEST(MemoryGuardTest, EstimatesTheLinkedStorageHonestly) {
    test::ScopedPrecision d(test::kDouble);
    const std::uint64_t doubles = LinkedStorageBytes(1000000, 1000);
    EXPECT_GE(doubles, 16u * 1000000u + 1000u * sizeof(TDLineItem));
    EXPECT_LE(doubles, 17u * 1000000u + 1000u * 128u + (1u << 19));
    test::ScopedPrecision e(test::kExtended);
    EXPECT_GE(LinkedStorageBytes(1000000, 1000), 24u * 1000000u);
}

} // namespace
} // namespace zynt
