// What the three swap-file methods share: stages and bar maxima, the swap
// file's traffic, the window that stays in memory, and how every ending of a
// run (cancel, zero pivot, file failures, an empty row) leaves no swap file.

#include <gtest/gtest.h>

#include <filesystem>

#include "SwapTestSupport.h"
#include "solvers/ListArrayOptimalGauss.h"
#include "solvers/OptimalGauss.h"
#include "solvers/SwapBand.h"
#include "solvers/SwapGauss.h"

namespace zynt {
namespace {

using test::RecordingProgress;
using test::SolverSystem;

// Null both for a solver that is no TSwapBand and for one whose file does not exist yet. The
// solver keeps ownership, so the pointer must not be used after the solver is reset.
TSwapFile* SwapOf(TZYNT& Solver) {
    auto* band = dynamic_cast<TSwapBand*>(&Solver);
    return band != nullptr ? band->SwapFile.get() : nullptr;
}

// The solver reports to Progress in later calls too, so the channel has to outlive it; the tests
// declare it first.
std::unique_ptr<TZYNT> Create(int Method, const SolverSystem& S, TProgressChannel& Progress) {
    return CreateSolver(MethodNames[static_cast<std::size_t>(Method)], static_cast<std::uint16_t>(S.N),
                        test::MakeSupplier(S), Progress);
}

// Test name suffixes may hold only letters, digits and underscores, hence class names here. Any
// number but the first two yields TDAOGaus.
std::string MethodTestName(int Method) {
    return Method == test::kSwapGauss ? "TLGaus" : Method == test::kOptimalGauss ? "TOGaus" : "TDAOGaus";
}

// TLGaus stores a row from its diagonal on; the other two divide the row by its pivot, so only the
// w entries to the right remain. For w = 3 that is 4 records against 3.
std::uint32_t GroupRecords(int Method, int w) { return Method == test::kSwapGauss ? w + 1 : w; }

class SwapMethod : public test::InTempFolder<::testing::TestWithParam<int>> {};

TEST_P(SwapMethod, StagesStepsAndBarMaxima) {
    const int method = GetParam();
    struct Shape {
        int N, W;
    };
    // The shapes include a pure diagonal (w = 0) and full matrices (w = n − 1), where no row ever
    // leaves the window.
    for (const Shape shape : {Shape{10, 2}, Shape{6, 0}, Shape{7, 5}, Shape{5, 4}, Shape{2, 1}}) {
        const int n = shape.N, w = shape.W;
        SCOPED_TRACE("n=" + std::to_string(n) + " w=" + std::to_string(w));
        const SolverSystem sys = test::RandomBand(n, w, 3);
        RecordingProgress progress;
        test::SolveSystem(method, sys, progress, test::kDouble);
        // For n = 10, w = 2 this is 9 steps for TLGaus and 7 for the others; for the full 5 × 5
        // shape, 4 and 0.
        const int forward = method == test::kSwapGauss ? n - 1 : n - 1 - w;
        const std::vector<std::string> names{"Определение ширины ленты", "Формирование матрицы", "Прямой ход",
                                             "Обратный ход", "Оценка погрешности", "Освобождение памяти"};
        // Forming takes w + 1 steps because only the first window is built there; the remaining
        // rows come in during the forward pass.
        const std::vector<int> steps{n, w + 1, forward, n, n, w};
        // Some maxima exceed the step counts: the forward bar runs to n and so does the release
        // bar, though that stage makes only w steps.
        const std::vector<int> maxima{n, w + 1, n, n, n, n};
        ASSERT_EQ(progress.StageNames(), names);
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(progress.Stages[i].Steps, steps[i]) << names[i];
            EXPECT_EQ(progress.Stages[i].MaxAtStart, maxima[i]) << names[i];
        }
        EXPECT_EQ(progress.Log[0], "Решение ZYNT: " + MethodNames[static_cast<std::size_t>(method)]);
        EXPECT_TRUE(progress.HasLine("Ширина ленты: " + std::to_string(2 * w + 1)));
    }
}

TEST_P(SwapMethod, WritesOneGroupPerRowLeftBehindAndOnlyTheWindowStaysInMemory) {
    const int method = GetParam();
    // At w = 9 the window is the whole matrix and nothing is written. At w = 0 the normalising
    // methods have groups of zero records, so their file stays empty too, while TLGaus writes 9
    // diagonals.
    for (const int w : {0, 1, 3, 8, 9}) {
        const int n = 10;
        SCOPED_TRACE("w=" + std::to_string(w));
        const SolverSystem sys = test::RandomBand(n, w, 11);
        RecordingProgress progress;
        test::ScopedPrecision precision(test::kExtended);
        auto solver = Create(method, sys, progress);
        solver->Prepare();
        TSwapFile* file = SwapOf(*solver);
        ASSERT_NE(file, nullptr);
        const std::string name = file->FileName();
        EXPECT_FALSE(std::filesystem::exists(name)) << "the file keeps no name in the folder";
        EXPECT_EQ(test::SwapContents(*file).size(), 0u) << "Prepare creates the file, empty";

        // The passes are called one by one through TGaus, because the file and the window have to
        // be inspected between the forward and the back pass.
        auto& gauss = dynamic_cast<TGaus&>(*solver);
        gauss.FormMatrix();
        gauss.ForwardPass();
        // For n = 10, w = 3, 6 rows leave: 24 records for TLGaus, 18 for the others.
        const std::uint64_t records = static_cast<std::uint64_t>(n - w - 1) * GroupRecords(method, w);
        EXPECT_EQ(file->RecordCount(), records);
        EXPECT_EQ(test::SwapContents(*file).size(), records * kSwapRecordBytes);

        // The window: w + 1 rows, none longer than 2w + 1 entries.
        int rows = 0;
        for (TLineItem* row = static_cast<TDMatrix&>(*gauss.Matrix).Head; row != nullptr; row = row->Next) {
            ++rows;
            // Linked rows are counted entry by entry, as elimination may change their length; the
            // other row class must report exactly w.
            if (auto* d = dynamic_cast<TDLineItem*>(row)) {
                int entries = 0;
                for (TFloatItem* e = d->Head; e != nullptr; e = e->Next) ++entries;
                EXPECT_LE(entries, 2 * w + 1);
            } else {
                EXPECT_EQ(row->Count, w);
            }
        }
        EXPECT_EQ(rows, w + 1);

        gauss.BackPass();
        solver.reset();
        EXPECT_FALSE(std::filesystem::exists(name));
    }
}

TEST_P(SwapMethod, SolveDeletesTheFileWhetherItWasUsedOrNot) {
    const int method = GetParam();
    for (const int w : {0, 2, 4}) {
        const SolverSystem sys = test::RandomBand(5, w, 2);
        RecordingProgress progress;
        auto solver = Create(method, sys, progress);
        solver->Prepare();
        // Copied before Solve, which disposes of the file.
        const std::string name = SwapOf(*solver)->FileName();
        solver->Solve();
        EXPECT_TRUE(solver->Solved);
        EXPECT_FALSE(std::filesystem::exists(name)) << "w=" << w;
        EXPECT_LT(test::RmsResidual(sys, test::ReadVector(*solver)), 1e-12L);
    }
}

TEST_P(SwapMethod, CancelAtAnyStepLeavesNoSwapFile) {
    const int method = GetParam();
    const SolverSystem sys = test::RandomBand(8, 2, 5);
    RecordingProgress counting;
    // An uncancelled run supplies the number of steps. By the stage counts checked above it is 36
    // for TLGaus and 34 for the others (n = 8, w = 2).
    test::SolveSystem(method, sys, counting, test::kDouble);
    const long total = counting.TotalSteps;
    // k stops at total − 1: a limit equal to the total would let the run finish without an
    // exception.
    for (long k = 0; k < total; ++k) {
        RecordingProgress progress;
        progress.CancelAfter(k);
        EXPECT_THROW(test::SolveSystem(method, sys, progress, test::kDouble), EBreakCalcule) << "after " << k;
        // Checked inside the loop so that a leftover is tied to its k, and does not surface only
        // in TearDown.
        EXPECT_TRUE(test::SwapFilesHere().empty()) << "cancelled after " << k << " steps";
    }
}

TEST_P(SwapMethod, AZeroPivotInTheFirstRowFails) {
    const int method = GetParam();
    // Row 0 has no entry in column 0, so its pivot is 0. The matrix itself is regular (determinant
    // −6): the methods fail because they do not exchange rows.
    const SolverSystem sys = test::FromRows("zero pivot", {{{1, 1}}, {{0, 2}, {1, 1}, {2, 1}}, {{1, 1}, {2, 3}}}, {1, 2, 3});
    RecordingProgress progress;
    EXPECT_THROW(test::SolveSystem(method, sys, progress, test::kDouble), EMathError);
}

TEST_P(SwapMethod, AZeroPivotFurtherDownFailsInTheForwardPass) {
    const int method = GetParam();
    // Eliminating row 5 by row 4 leaves its diagonal exactly 0 (1 − 1·1).
    const SolverSystem sys = test::FromRows("late zero pivot",
                                            {{{0, 2}}, {{1, 2}}, {{2, 2}}, {{3, 2}}, {{4, 1}, {5, 1}},
                                             {{4, 1}, {5, 1}, {6, 1}}, {{5, 1}, {6, 2}}, {{7, 2}}, {{8, 2}}},
                                            {1, 1, 1, 1, 1, 1, 1, 1, 1});
    RecordingProgress progress;
    EXPECT_THROW(test::SolveSystem(method, sys, progress, test::kDouble), EMathError);
    // The last stage begun is the forward pass, which places the exception there and not in
    // forming the matrix.
    EXPECT_EQ(progress.Stages.back().Name, "Прямой ход");
}

TEST_P(SwapMethod, ARowWithoutCoefficientsFailsTheBandScanBeforeAnyFileExists) {
    const int method = GetParam();
    const SolverSystem sys = test::FromRows("empty row", {{{0, 1}}, {}, {{2, 1}}}, {1, 2, 3});
    RecordingProgress progress;
    auto solver = Create(method, sys, progress);
    EXPECT_THROW(solver->Prepare(), EListError);
    // The band scan comes before the file is created, since the file's group size depends on w.
    EXPECT_EQ(SwapOf(*solver), nullptr);
    EXPECT_TRUE(test::SwapFilesHere().empty());
}

TEST_P(SwapMethod, EveryFailingFileOperationEndsTheRunWithAnInputOutputError) {
    const int method = GetParam();
    // With n = 12 and w = 2, 9 rows leave the window, so the write and read faults are really
    // reached.
    const SolverSystem sys = test::RandomBand(12, 2, 8);
    for (const TSwapOperation op : {TSwapOperation::Create, TSwapOperation::Truncate, TSwapOperation::Write,
                                    TSwapOperation::Read, TSwapOperation::Delete}) {
        SCOPED_TRACE(static_cast<int>(op));
        RecordingProgress progress;
        auto solver = Create(method, sys, progress);
        {
            const ScopedSwapFault fault(op);
            // Prepare and Solve share one block because the operation decides which of them
            // throws.
            EXPECT_THROW(
                {
                    solver->Prepare();
                    solver->Solve();
                },
                EInOutError);
        }
        // Holds for the Delete fault as well: a run that cannot remove its file does not count as
        // solved.
        EXPECT_FALSE(solver->Solved);
        // The fault scope has ended by now, so the destructor works with normal file operations.
        solver.reset();
        EXPECT_TRUE(test::SwapFilesHere().empty());
    }
}

TEST_P(SwapMethod, ADirectoryInPlaceOfTheSwapFileFailsThePreparation) {
    const int method = GetParam();
    std::filesystem::create_directory("matr.tmp");
    const SolverSystem sys = test::RandomBand(6, 1, 4);
    RecordingProgress progress;
    auto solver = Create(method, sys, progress);
    {
        // Forces the name for this scope; without it the run would choose its own and never meet
        // the directory.
        const ScopedSwapFileName fixed("matr.tmp");
        EXPECT_THROW(solver->Prepare(), EInOutError);
    }
    solver.reset();
    // Neither the failed creation nor the solver's destructor may remove something the run did not
    // create.
    EXPECT_TRUE(std::filesystem::is_directory("matr.tmp"));
    // Needed before TearDown: SwapFilesHere goes by name alone and would take the directory for a
    // leftover swap file.
    std::filesystem::remove("matr.tmp");
}

TEST_P(SwapMethod, TwoRunsInOneFolderAtTheSameTimeKeepTheirFilesApart) {
    const int method = GetParam();
    const SolverSystem a = test::RandomBand(40, 3, 21);
    const SolverSystem b = test::RandomBand(40, 3, 22);
    RecordingProgress pa, pb, alone;
    // The reference for system a, solved with no other run beside it and in the same precision as
    // the interleaved run below.
    const std::vector<Extended> expectedA = test::SolveSystem(method, a, alone, test::kDouble);

    test::ScopedPrecision precision(test::kDouble);
    auto first = Create(method, a, pa);
    first->Prepare();
    auto& gauss = dynamic_cast<TGaus&>(*first);
    gauss.FormMatrix();
    gauss.ForwardPass();
    // The second run starts, writes and deletes its own file in between.
    auto second = Create(method, b, pb);
    second->Prepare();
    // Both solvers are alive here, so the names are compared while both files are in use.
    EXPECT_NE(SwapOf(*first)->FileName(), SwapOf(*second)->FileName());
    second->Solve();
    // Only now does the first run read its groups back, after the second has written and dropped
    // its own.
    gauss.BackPass();
    // No tolerance: −1 means that no element differs from the run made alone.
    EXPECT_EQ(test::FirstDifference(test::ReadVector(*first), expectedA), -1);
    EXPECT_LT(test::RmsResidual(b, test::ReadVector(*second)), 1e-12L);
}

INSTANTIATE_TEST_SUITE_P(Methods, SwapMethod,
                         ::testing::Values(test::kSwapGauss, test::kOptimalGauss, test::kListArrayOptimalGauss),
                         [](const auto& info) { return MethodTestName(info.param); });

} // namespace
} // namespace zynt
