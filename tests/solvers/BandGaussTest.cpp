// Band Gauss, TBGaus: the numbers of the dense elimination on band storage,
// the shape of band rows, stages, faults, the pass on two threads and
// the memory guard.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <new>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "SolverTestSupport.h"
#include "solvers/BandGauss.h"
#include "storage/MemoryGuard.h"

namespace zynt {
namespace {

using test::RecordingProgress;
using test::SolverSystem;

constexpr int kBand = 2;  // index of the band method

/// A band system with holes inside the band, so the zero test skips rows.
SolverSystem HoledBand(int N, int M, std::uint64_t Seed) {
    SolverSystem s = test::RandomBand(N, M, Seed, "holed band n=" + std::to_string(N) + " m=" + std::to_string(M));
    for (int i = 0; i < N; ++i) {
        auto& row = s.Rows[static_cast<std::size_t>(i)];
        std::erase_if(row, [i](const TListItem& e) { return e.Col != i && (e.Col + 2 * i) % 3 == 0; });
    }
    return s;
}

std::vector<SolverSystem> BandSystems() {
    std::vector<SolverSystem> systems = {
        test::FromRows("diagonal", {{{0, 3}}, {{1, -7}}, {{2, 0.5L}}, {{3, 11}}}, {1, 2, 3, 4}),
        test::Worked2x2(),
        test::FromDense("n=2 m=1", {{3, 1}, {2, 5}}, {1, 1}),
        test::Tridiagonal(3),
        test::Tridiagonal(40),
        test::RandomBand(25, 3, 41),
        HoledBand(30, 4, 42),
        test::RandomBand(12, 11, 43, "m = n - 1"),
        // 2 MB of entries: some rows break where a slab of the entry pool
        // ends, and the passes mix them with rows side by side
        test::RandomBand(600, 100, 47, "n=600 m=100 over several slabs"),
        // bands wide enough for a forward pass on two threads, over rows side
        // by side and rows broken where a slab ends
        test::RandomBand(400, 140, 48, "n=400 m=140, a pass on two threads"),
        HoledBand(300, 130, 49),
    };
    // A 0 supplied far from the diagonal widens the band; the wider band is
    // stored and walked, and gives the same numbers.
    SolverSystem wide = test::Tridiagonal(10);
    wide.Name = "tridiagonal with a present 0 in a corner";
    wide.Rows[0].push_back(TListItem{9, 0});
    systems.push_back(wide);
    return systems;
}

class BandGaussNumbers : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(BandGaussNumbers, EqualTheDenseEliminationBitForBit) {
    const std::uint16_t precision = GetParam();
    for (const SolverSystem& s : BandSystems()) {
        RecordingProgress progress;
        const std::vector<Extended> x = test::SolveSystem(kBand, s, progress, precision);
        EXPECT_EQ(test::FirstDifference(x, test::ReferenceGauss(s, precision)), -1) << s.Name;
        EXPECT_EQ(progress.LineAfter("Ширина ленты: "), std::to_string(2 * s.HalfBand() + 1)) << s.Name;
    }
}

INSTANTIATE_TEST_SUITE_P(Precisions, BandGaussNumbers,
                         ::testing::Values(test::kReal, test::kDouble, test::kExtended),
                         [](const auto& info) { return std::string(test::PrecisionName(info.param)); });

TEST(BandGauss, BuildsRowsOfExactlyTwoMPlusOneEntries) {
    const SolverSystem s = test::RandomBand(7, 2, 44);
    RecordingProgress progress;
    TBGaus solver(7, test::MakeSupplier(s), progress);
    solver.Prepare();
    EXPECT_EQ(solver.HalfBand, 2);
    solver.FormMatrix();
    auto& matrix = static_cast<TDMatrix&>(*solver.Matrix);
    EXPECT_EQ(matrix.LastRow, 6);
    EXPECT_EQ(matrix.LastCol, 4) << "the last entry index of a band row";
    int i = 0;
    for (TLineItem* r = matrix.Head; r != nullptr; r = r->Next, ++i) {
        int c = 0;
        for (TFloatItem* e = static_cast<TDLineItem*>(r)->Head; e != nullptr; e = e->Next, ++c) {
            const int col = i - 2 + c;
            const Extended expected = col < 0 || col >= 7 ? 0 : s.At(i, col);
            EXPECT_EQ(e->GetValue(), static_cast<double>(expected)) << "row " << i << " entry " << c;
        }
        EXPECT_EQ(c, 5) << "row " << i;
        EXPECT_EQ(solver.Vector->GetValue(static_cast<std::uint16_t>(i)), static_cast<double>(s.B[i]));
    }
    EXPECT_EQ(i, 7);
}

TEST(BandGauss, ReportsItsStagesAndReadsTheRowsThreeTimes) {
    const int n = 9;
    const SolverSystem s = test::RandomBand(n, 2, 45);
    RecordingProgress progress;
    auto calls = std::make_shared<test::SupplierCalls>();
    test::ScopedPrecision p(test::kDouble);
    auto solver = CreateSolver(MethodNames[kBand], n, test::MakeSupplier(s, calls), progress);
    solver->Prepare();
    EXPECT_EQ(progress.Log, (std::vector<std::string>{"Решение ZYNT: Метод Гаусса. Ленточная матрица",
                                                      "Порядок системы: 9", "Ширина ленты: 5"}));
    solver->Solve();
    EXPECT_TRUE(solver->Solved);
    ReportResidual(*solver);
    solver->Release();

    const std::vector<std::string> names = {"Определение ширины ленты", "Формироваеме матрицы", "Прямой ход",
                                            "Обратный ход", "Оценка погрешности", "Освобождение памяти"};
    EXPECT_EQ(progress.StageNames(), names);
    const std::vector<int> steps = {n, n, n - 1, n, n, n - 1};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(progress.Stages[i].Steps, steps[i]) << names[i];
        EXPECT_EQ(progress.Stages[i].MaxAtStart, n) << names[i];
    }
    EXPECT_EQ(calls->PerRow, std::vector<int>(n, 3));
}

TEST(BandGauss, WalksOfTheOrderOfTheBandNotOfTheSquare) {
    const int n = 2000, m = 3;
    const SolverSystem s = test::RandomBand(n, m, 46);
    RecordingProgress progress;
    progress.RecordSteps = false;
    TBGaus solver(n, test::MakeSupplier(s), progress);
    solver.Prepare();
    solver.Solve();
    auto& matrix = static_cast<TDMatrix&>(*solver.Matrix);
    std::uint64_t steps = matrix.LinkSteps + static_cast<TDLineItem&>(*solver.Vector).LinkSteps;
    for (TLineItem* r = matrix.Head; r != nullptr; r = r->Next) steps += static_cast<TDLineItem*>(r)->LinkSteps;
    EXPECT_LE(steps, static_cast<std::uint64_t>(n) * (2 * m + 2)) << "cursor walks only; no walk from a head per row";
}

// The rows side by side give their entries back a row at a time, the others
// along their chains; the logged stage keeps its steps, and a cancel in it
// leaves the rest to the destructor.
TEST(BandGauss, ReleaseGivesEveryEntryBack) {
    const auto liveSlabs = [] {
        TrimEntryPool();
        return EntryPoolStats().Slabs;
    };
    const SolverSystem s = test::RandomBand(600, 100, 48);  // rows over several slabs
    for (const std::uint16_t precision : {test::kDouble, test::kExtended}) {
        for (const int cancelAt : {-1, 10}) {
            const std::int64_t before = liveSlabs();
            {
                RecordingProgress progress;
                progress.RecordSteps = false;
                test::ScopedPrecision p(precision);
                TBGaus solver(600, test::MakeSupplier(s), progress);
                solver.Prepare();
                solver.Solve();
                if (cancelAt < 0) {
                    solver.Release();
                    EXPECT_EQ(progress.StepsIn("Освобождение памяти"), 599);
                } else {
                    progress.CancelAfter(cancelAt);
                    EXPECT_THROW(solver.Release(), EBreakCalcule);
                }
            }
            EXPECT_EQ(liveSlabs(), before) << "precision " << precision << ", cancel at " << cancelAt;
        }
    }
}

// ---- Faults ----

TEST(BandGaussFaults, AZeroPivotRaisesAMathError) {
    const std::vector<SolverSystem> cases = {
        test::FromDense("zero pivot over a nonzero", {{0, 1, 0}, {1, 1, 1}, {0, 1, 2}}, {1, 1, 1}),
        test::FromDense("zero diagonal over a zero column", {{1, 1, 0}, {0, 0, 1}, {0, 0, 2}}, {1, 1, 1}),
    };
    for (const SolverSystem& s : cases) {
        RecordingProgress progress;
        auto solver = CreateSolver(MethodNames[kBand], 3, test::MakeSupplier(s), progress);
        solver->Prepare();
        EXPECT_THROW(solver->Solve(), EMathError) << s.Name;
        EXPECT_FALSE(solver->Solved);
    }
}

TEST(BandGaussFaults, AnEntryRoundedOutOfTheDoubleRangeRaisesAnOverflow) {
    struct Case {
        const char* Name;
        SolverSystem System;
        std::uint16_t Precision;
        bool Overflows;
    };
    // The multiplier 1e600 fits 80 bits; the entries it makes fit only an 80-bit entry.
    const std::vector<Case> cases = {
        {"in the first row of a step", test::FromDense("", {{1e-300, 1, 0}, {1e300, 1, 1}, {0, 1, 2}}, {0, 0, 0}),
         test::kReal, true},
        {"in the first row of a step, DOUBLE", test::FromDense("", {{1e-300, 1, 0}, {1e300, 1, 1}, {0, 1, 2}}, {0, 0, 0}),
         test::kDouble, true},
        {"in a later row of the step, after a sound one",
         test::FromDense("", {{1e-300, 0, 1}, {1, 2, 0}, {1e300, 0, 3}}, {0, 0, 0}), test::kDouble, true},
        {"in a free term alone", test::FromDense("", {{1e-300, 0, 0}, {1e300, 1, 0}, {0, 0, 1}}, {1, 0, 0}),
         test::kDouble, true},
        {"kept by EXTENDED", test::FromDense("", {{1e-300, 1, 0}, {1e300, 1, 1}, {0, 1, 2}}, {0, 0, 0}),
         test::kExtended, false},
    };
    for (const Case& c : cases) {
        RecordingProgress progress;
        if (c.Overflows) {
            EXPECT_THROW(test::SolveSystem(kBand, c.System, progress, c.Precision), EOverflow) << c.Name;
            // at the store itself, not where the back pass meets the infinity
            EXPECT_EQ(progress.Stages.back().Name, "Прямой ход") << c.Name;
        } else {
            EXPECT_NO_THROW(test::SolveSystem(kBand, c.System, progress, c.Precision)) << c.Name;
        }
    }
}

// The forward pass of a band of 80 or more is shared with a second thread:
// one thread or two give the dense elimination's numbers, and the first fault
// in the plain loop's order ends the run, whichever thread met it and when.
TEST(BandGaussShared, OneThreadOrTwoGiveThePlainLoopsNumbers) {
    // the shared pass from its narrowest band on; matrices barely longer than
    // the band, where the split shrinks to nothing at the end; holes skipped
    const std::vector<SolverSystem> systems = {
        test::RandomBand(500, 150, 50, "n=500 m=150"),
        test::RandomBand(300, 80, 53, "n=300 m=80"),
        test::RandomBand(82, 81, 54, "n=82 m=81, m = n - 1"),
        test::RandomBand(165, 81, 55, "n=165 m=81"),
        HoledBand(250, 99, 56),
    };
    for (const SolverSystem& s : systems) {
        for (const std::uint16_t precision : {test::kReal, test::kDouble, test::kExtended}) {
            const std::vector<Extended> expected = test::ReferenceGauss(s, precision);
            for (const unsigned threads : {1u, 2u}) {
                test::ScopedPrecision p(precision);
                RecordingProgress progress;
                auto solver = test::PreparedSolver(kBand, s, progress, threads);
                solver->Solve();
                EXPECT_EQ(test::FirstDifference(test::ReadVector(*solver), expected), -1)
                    << s.Name << ", " << test::PrecisionName(precision) << ", " << threads << " threads";
                EXPECT_EQ(progress.StepsIn("Прямой ход"), s.N - 1) << s.Name;
            }
        }
    }
}

TEST(BandGaussShared, TheFirstFaultInTheLoopsOrderEndsTheRun) {
    // n = 300, m = 150: step 0's rows 1 … 75 are this thread's, 76 … 150 the
    // helper's. A diagonal of 1e-300 in row P, untouched by the steps before
    // P, over 1e300 in row P + t scales row P by 1e600 into row P + t in
    // step P: its entries leave the double range (EOverflow). Row 1 made
    // half of row 0 loses its pivot in step 0: a zero pivot in step 1
    // (EZeroDivide) for the rows below with an entry in column 1.
    struct Case {
        const char* Name;
        std::vector<std::pair<int, int>> Overflows;  // (pivot row, row below)
        bool ZeroPivotInStep1;
        bool RaisesOverflow;
        int StepsBefore;
    };
    const std::vector<Case> cases = {
        {"overflow in step 0, this thread's row", {{0, 2}}, false, true, 0},
        {"overflow in step 0, the helper's row", {{0, 140}}, false, true, 0},
        // the helper may still be in step 0 when this thread meets step 1's zero pivot
        {"overflow in the helper's row of step 0 before a zero pivot in step 1", {{0, 140}}, true, true, 0},
        {"zero pivot in step 1 alone", {}, true, false, 1},
        {"overflow in step 7 in both threads' rows", {{7, 100}, {7, 9}}, false, true, 7},
        {"overflow at the end, where the split is small", {{296, 299}}, false, true, 296},
    };
    const int n = 300, m = 150;
    for (const Case& c : cases) {
        std::vector<std::vector<std::pair<int, Extended>>> rows(n);
        std::vector<Extended> b(n, 1);
        for (int i = 0; i < n; ++i)
            for (int j = std::max(0, i - m); j <= std::min(n - 1, i + m); ++j)
                rows[i].emplace_back(j, i == j ? 4.0L * m : 0.5L / (1 + std::abs(i - j)));
        const auto set = [&](int I, int J, Extended V) {
            for (auto& e : rows[I])
                if (e.first == J) e.second = V;
        };
        for (const auto& [pivot, below] : c.Overflows) {
            for (int j = std::max(0, pivot - m); j < pivot; ++j) set(pivot, j, 0), set(j, pivot, 0);
            set(pivot, pivot, 1e-300L);
            set(below, pivot, 1e300L);
            b[pivot] = 0;  // the free terms stay in range: only the entries fault
        }
        if (c.ZeroPivotInStep1) {
            // row 1 = row 0 / 2 over the columns step 0 changes
            for (int j = 1; j <= m; ++j) set(0, j, 2.0L), set(1, j, 1.0L);
            set(1, 0, rows[0][0].second / 2);
        }
        const SolverSystem s = test::FromRows(c.Name, rows, b);
        for (const unsigned threads : {1u, 2u}) {
            test::ScopedPrecision p(test::kDouble);
            RecordingProgress progress;
            auto solver = test::PreparedSolver(kBand, s, progress, threads);
            if (c.RaisesOverflow) {
                EXPECT_THROW(solver->Solve(), EOverflow) << c.Name << ", " << threads << " threads";
            } else {
                EXPECT_THROW(solver->Solve(), EZeroDivide) << c.Name << ", " << threads << " threads";
            }
            EXPECT_FALSE(solver->Solved);
            EXPECT_EQ(progress.Stages.back().Name, "Прямой ход");
            EXPECT_EQ(progress.Stages.back().Steps, c.StepsBefore) << c.Name << ", " << threads << " threads";
        }
    }
}

TEST(BandGaussShared, ACancelDuringTheSharedPassEndsTheRunAtItsStep) {
    for (const int m : {80, 150}) {
        const SolverSystem s = test::RandomBand(300, m, 51);
        for (const long steps : {0L, 5L, 37L, 298L}) {
            RecordingProgress progress;
            auto solver = test::PreparedSolver(kBand, s, progress, 2);
            progress.CancelAfter(s.N + steps);  // the rows formed, then the steps
            EXPECT_THROW(solver->Solve(), EBreakCalcule);
            EXPECT_EQ(progress.Stages.back().Name, "Прямой ход");
            EXPECT_EQ(progress.Stages.back().Steps, steps) << "m=" << m;
        }
    }
}

// The run's idle work goes on beside a forward and back pass on one thread,
// and has stopped when Solve returns; beside a forward pass on two threads
// there is no idle core: the work starts once that pass is over, beside the
// back pass, which has one thread always.
TEST(BandGaussShared, IdleWorkRunsBesideTheOneThreadPasses) {
    if (DefaultSolverThreads() < 2) GTEST_SKIP() << "one core: nothing runs beside a pass";
    // tells whether a step of the forward pass was made while the idle work ran
    class WatchedPasses : public RecordingProgress {
    public:
        std::atomic<bool> IdleRunning{false}, SharedWithIdle{false};
        void StepProgress(int Value = 0) override {
            RecordingProgress::StepProgress(Value);
            if (Stages.back().Name == "Прямой ход" && IdleRunning.load()) SharedWithIdle = true;
        }
    };
    struct Case {
        SolverSystem System;
        unsigned Threads;
        bool SharedForwardPass;
    };
    const Case cases[] = {
        {test::RandomBand(400, 10, 57, "n=400 m=10"), 2, false},
        {test::RandomBand(300, 80, 58, "n=300 m=80"), 1, false},
        {test::RandomBand(300, 80, 58, "n=300 m=80"), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.System.Name + ", " + std::to_string(c.Threads) + " threads");
        test::ScopedPrecision p(test::kDouble);
        WatchedPasses progress;
        auto solver = test::PreparedSolver(kBand, c.System, progress, c.Threads);
        std::atomic<bool> started{false}, stopped{false};
        solver->IdleWork = [&](const std::atomic<bool>& Stop) {
            started = true;
            progress.IdleRunning = true;
            while (!Stop.load()) std::this_thread::yield();
            progress.IdleRunning = false;
            stopped = true;
        };
        solver->Solve();
        EXPECT_TRUE(started.load());
        EXPECT_TRUE(stopped.load());
        if (c.SharedForwardPass) EXPECT_FALSE(progress.SharedWithIdle.load());
        EXPECT_EQ(test::FirstDifference(test::ReadVector(*solver), test::ReferenceGauss(c.System, test::kDouble)), -1);
    }
}

// Beside a back pass on one thread over a Vector of doubles, the unknowns it
// has stored are handed over, and the rows whose unknowns it has stored are
// summed from the last row up by the source; the residual line and the
// unknowns are those of a run that supplies every row to the residual
// afterwards. A row the source does not sum ends the summing: it is supplied
// afterwards, with every row above it; the unknowns are still handed over.
TEST(BandGaussShared, UnknownsAndResidualsFollowTheBackPass) {
    if (DefaultSolverThreads() < 2) GTEST_SKIP() << "one core: nothing runs beside a pass";
    // passes slow enough for the work beside them to start, and to follow
    // the back pass, on any machine
    class SlowPasses : public RecordingProgress {
    public:
        void StepProgress(int Value = 0) override {
            RecordingProgress::StepProgress(Value);
            const Stage& stage = Stages.back();
            if (stage.Name == "Прямой ход" && stage.Steps % 1000 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (stage.Name == "Обратный ход" && stage.Steps % 64 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    };
    const SolverSystem s = test::RandomBand(6000, 5, 59, "n=6000 m=5");
    constexpr std::int32_t kNone = -1;
    struct Outcome {
        std::string Residual;
        std::vector<Extended> X;
        std::int64_t SummedBeside = 0;  // rows the source summed before Solve returned
        std::int32_t Lowest = 6000;     // the lowest of them
        std::int32_t HandedFrom = 6000;  // unknowns HandedFrom … n − 1 handed over
        std::vector<Extended> Handed;    // as they were handed
    };
    // Refused: the row the source does not sum; no source at all without
    // Sums; Doubles: the source sums over the unknowns as doubles
    const auto run = [&](bool Sums, std::int32_t Refused, bool Doubles = false) {
        test::ScopedPrecision p(test::kDouble);
        SlowPasses progress;
        progress.RecordSteps = false;
        auto solver = test::PreparedSolver(kBand, s, progress, 2);
        std::atomic<std::int64_t> summed{0};
        std::atomic<std::int32_t> lowest{s.N};
        std::atomic<bool> solving{true};
        const auto sum = [&](std::int32_t Row, const auto* X, Extended& R) {
            if (Row == Refused) return false;
            if (solving.load()) {
                ++summed;
                if (Row < lowest.load()) lowest.store(Row);
            }
            R = s.B[static_cast<std::size_t>(Row)];
            for (const TListItem& e : s.Rows[static_cast<std::size_t>(Row)])
                R = R + e.Value * static_cast<Extended>(X[e.Col]);
            return true;
        };
        if (Sums && Doubles)
            solver->RowResidualOfDoubles = [&](std::int32_t Row, const double* X, Extended& R) { return sum(Row, X, R); };
        else if (Sums)
            solver->RowResidual = [&](std::int32_t Row, const Extended* X, Extended& R) { return sum(Row, X, R); };
        // ranges in descending order, each ending where the one before began
        std::int32_t handedFrom = s.N;
        std::vector<Extended> handed(static_cast<std::size_t>(s.N));
        solver->UnknownsBehind = [&](std::int32_t From, std::int32_t To, const double* X) {
            EXPECT_EQ(To, handedFrom);
            EXPECT_LT(From, To);
            std::copy(X + From, X + To, handed.begin() + From);
            handedFrom = From;
        };
        solver->Solve();
        solving = false;
        // the unknowns as the back pass kept them are Vector's
        EXPECT_EQ(test::FirstDifference(Unknowns(*solver), test::ReadVector(*solver)), -1);
        ReportResidual(*solver);
        return Outcome{progress.LineAfter("Среднеквадратичная погрешность "), test::ReadVector(*solver), summed.load(),
                       lowest.load(), handedFrom, handed};
    };
    const auto handedAsSolved = [](const Outcome& O) {
        return std::equal(O.Handed.begin() + O.HandedFrom, O.Handed.end(), O.X.begin() + O.HandedFrom,
                          [](Extended A, Extended B) { return std::memcmp(&A, &B, 10) == 0; });
    };
    const Outcome supplied = run(false, kNone);
    ASSERT_FALSE(supplied.Residual.empty());
    // without a source that sums rows the unknowns are handed over all the same
    EXPECT_LT(supplied.HandedFrom, s.N);
    EXPECT_TRUE(handedAsSolved(supplied));
    for (const auto& [refused, doubles] : {std::pair{kNone, false}, {3000, false}, {kNone, true}, {3000, true}}) {
        SCOPED_TRACE("refused row " + std::to_string(refused) + (doubles ? ", over doubles" : ""));
        const Outcome beside = run(true, refused, doubles);
        EXPECT_GT(beside.SummedBeside, 0);
        EXPECT_GT(beside.Lowest, refused);
        EXPECT_EQ(beside.Residual, supplied.Residual);
        EXPECT_EQ(test::FirstDifference(beside.X, supplied.X), -1);
        EXPECT_TRUE(handedAsSolved(beside));
        // the back pass takes some 4 ms over the 500 rows below the refused one
        if (refused != kNone) {
            EXPECT_LT(beside.HandedFrom, refused - 500) << "a refused row stopped the unknowns";
        }
    }
}

// A band of a million entries or more is formed on two threads when its
// supplier may be shared: the same rows, linked, stepped and failing as the
// plain loop's, and nothing left behind by a failure or a cancel.
class BandGaussSharedForming : public ::testing::Test {
protected:
    static constexpr int kN = 6000, kM = 90;  // 1,086,000 entries
    static const SolverSystem& System() {
        static const SolverSystem s = test::RandomBand(kN, kM, 52, "n=6000 m=90");
        return s;
    }
    static std::int64_t LiveSlabs() {
        TrimEntryPool();
        return EntryPoolStats().Slabs;
    }
    /// The band method over Supplier, shared, on Threads threads, prepared.
    static std::unique_ptr<TBGaus> Solver(TRowSupplier Supplier, RecordingProgress& Progress, unsigned Threads) {
        auto solver = std::make_unique<TBGaus>(static_cast<std::uint16_t>(kN), std::move(Supplier), Progress);
        solver->SupplierShared = true;
        solver->SetThreads(Threads);
        solver->Prepare();
        return solver;
    }
};

TEST_F(BandGaussSharedForming, OneThreadOrTwoGiveTheSameNumbersAndSteps) {
    for (const std::uint16_t precision : {test::kDouble, test::kExtended}) {
        test::ScopedPrecision p(precision);
        std::vector<Extended> x[2];
        for (const unsigned threads : {1u, 2u}) {
            RecordingProgress progress;
            progress.RecordSteps = false;
            auto solver = Solver(test::MakeSupplier(System()), progress, threads);
            solver->Solve();
            EXPECT_EQ(progress.StepsIn("Формироваеме матрицы"), kN);
            x[threads - 1] = test::ReadVector(*solver);
        }
        EXPECT_EQ(test::FirstDifference(x[1], x[0]), -1) << test::PrecisionName(precision);
        // and the unknowns solve the system
        Extended worst = 0;
        for (const Extended r : test::Residuals(System(), x[1])) worst = std::max(worst, std::fabs(r));
        EXPECT_LT(worst, 1e-9L) << test::PrecisionName(precision);
    }
}

TEST_F(BandGaussSharedForming, AFailingRowRaisesWhatThePlainLoopRaisesAndLeavesNothing) {
    // rows that fail when the matrix is formed (the band-width scan has read
    // them): in one block or two, on either thread; the lowest one's error
    struct Case {
        std::vector<int> Failing;
        int Raised;
    };
    for (const Case& c : {Case{{0}, 0}, Case{{3001}, 3001}, Case{{5999}, 5999}, Case{{1200, 1185}, 1185},
                          Case{{4500, 700}, 700}}) {
        const std::int64_t before = LiveSlabs();
        {
            const auto calls = std::make_shared<std::vector<std::atomic<int>>>(kN);
            const TRowSupplier plain = test::MakeSupplier(System());
            const TRowSupplier failing = [plain, calls, c](std::int32_t Row, TFreeList& List, Extended& B) {
                const bool forming = ++(*calls)[static_cast<std::size_t>(Row)] > 1;
                if (forming && std::find(c.Failing.begin(), c.Failing.end(), Row) != c.Failing.end())
                    throw std::runtime_error("row " + std::to_string(Row));
                plain(Row, List, B);
            };
            RecordingProgress progress;
            progress.RecordSteps = false;
            auto solver = Solver(failing, progress, 2);
            try {
                solver->Solve();
                ADD_FAILURE() << "no error, rows " << ::testing::PrintToString(c.Failing);
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()), "row " + std::to_string(c.Raised));
            }
            EXPECT_EQ(progress.Stages.back().Name, "Формироваеме матрицы");
        }
        EXPECT_EQ(LiveSlabs(), before) << ::testing::PrintToString(c.Failing);
    }
}

TEST_F(BandGaussSharedForming, ACancelWhileFormingEndsTheRunAndLeavesNothing) {
    for (const long formed : {0L, 100L, 4000L}) {
        const std::int64_t before = LiveSlabs();
        {
            RecordingProgress progress;
            progress.RecordSteps = false;
            auto solver = Solver(test::MakeSupplier(System()), progress, 2);
            progress.CancelAfter(formed);
            EXPECT_THROW(solver->Solve(), EBreakCalcule);
            EXPECT_EQ(progress.Stages.back().Name, "Формироваеме матрицы");
            EXPECT_EQ(progress.Stages.back().Steps, formed);
        }
        EXPECT_EQ(LiveSlabs(), before) << formed << " rows formed";
    }
}

TEST(BandGaussFaults, AnOverflowFlagLeftByOtherWorkChangesNothing) {
    const SolverSystem s = test::RandomBand(60, 4, 47);
    RecordingProgress progress;
    const std::vector<Extended> expected = test::SolveSystem(0, s, progress, test::kDouble);
    // a rounding out of the double range elsewhere leaves the unit's flag set
    volatile long double huge = 1e400L;
    volatile double rounded = static_cast<double>(huge);
    (void)rounded;
    ASSERT_TRUE(X87FaultsRaised());
    EXPECT_EQ(test::FirstDifference(test::SolveSystem(kBand, s, progress, test::kDouble), expected), -1);
    EXPECT_FALSE(X87FaultsRaised()) << "the needless check clears it";
}

TEST(BandGaussFaults, ARowWithoutEntriesFailsInPrepare) {
    const SolverSystem s = test::FromRows("hole", {{{0, 1}}, {}, {{2, 1}}}, {1, 1, 1});
    RecordingProgress progress;
    auto solver = CreateSolver(MethodNames[kBand], 3, test::MakeSupplier(s), progress);
    EXPECT_THROW(solver->Prepare(), EListError);
}

TEST(BandGaussFaults, AnEntryOutsideTheBandFoundWhenFillingRaisesAListError) {
    // The system changes between the band-width scan and the filling pass.
    for (const int col : {0, 4}) {
        auto calls = std::make_shared<int>(0);
        const SolverSystem before = test::Tridiagonal(5);
        TRowSupplier supplier = [before, calls, col](std::int32_t Row, TFreeList& List, Extended& B) {
            ClearAndFree(List);
            const bool changed = Row == 2 && ++*calls > 1;
            if (changed && col == 0) List.Add(0, 1);
            for (const TListItem& e : before.Rows[static_cast<std::size_t>(Row)]) List.Add(e.Col, e.Value);
            if (changed && col == 4) List.Add(4, 1);
            B = before.B[static_cast<std::size_t>(Row)];
        };
        RecordingProgress progress;
        TBGaus solver(5, supplier, progress);
        solver.Prepare();
        EXPECT_EQ(solver.HalfBand, 1);
        EXPECT_THROW(solver.Solve(), EListError) << "column " << col;
    }
}

TEST(BandGaussMemory, RefusesABandThatCannotFitAfterMeasuringIt) {
    const SolverSystem s = test::Tridiagonal(60000);
    {
        const ScopedMemoryLimit limit(1 << 20);
        RecordingProgress progress;
        progress.RecordSteps = false;
        TBGaus solver(60000, test::MakeSupplier(s), progress);
        EXPECT_THROW(solver.Prepare(), std::bad_alloc);
        EXPECT_EQ(progress.Log.back(), "Ширина ленты: 3") << "the band is measured first";
    }
    const ScopedMemoryLimit limit(std::uint64_t{64} << 20);
    RecordingProgress progress;
    progress.RecordSteps = false;
    const std::vector<Extended> x = test::SolveSystem(kBand, s, progress, test::kDouble);
    EXPECT_LT(test::RmsResidual(s, x), 1e-10L);
}

} // namespace
} // namespace zynt
