// Gauss on linked rows, TDGaus and TDMainGaus: the numbers against the
// textbook elimination, stages and steps, row exchanges, faults and the
// supplier contract.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "SolverTestSupport.h"
#include "solvers/ChainWalks.h"
#include "solvers/LinkedGauss.h"
#include "solvers/ListArrayGauss.h"

namespace zynt {
namespace {

using test::RecordingProgress;
using test::SolverSystem;

// Dense, without dominance: TDMainGaus exchanges rows at almost every column.
SolverSystem RandomDense(int N, std::uint64_t Seed) {
    test::TestRandom rnd(Seed);
    std::vector<std::vector<Extended>> a(static_cast<std::size_t>(N), std::vector<Extended>(static_cast<std::size_t>(N)));
    std::vector<Extended> b(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) a[i][j] = rnd.Next();
        b[i] = rnd.Next();
    }
    return test::FromDense("random dense n=" + std::to_string(N), a, b);
}

// Upper triangular with thirds on the diagonal: every row is skipped in the
// forward pass, and EXTENDED keeps bits that a double drops.
SolverSystem UpperThirds(int N) {
    std::vector<std::vector<Extended>> a(static_cast<std::size_t>(N), std::vector<Extended>(static_cast<std::size_t>(N), 0));
    std::vector<Extended> b(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i) {
        a[i][i] = 3;
        for (int j = i + 1; j < N; ++j) a[i][j] = 1.0L / (j + 2);
        b[i] = i + 1;
    }
    return test::FromDense("upper triangular", a, b);
}

std::vector<SolverSystem> Systems() {
    return {test::Worked2x2(),       test::RandomDominant(17, 11), RandomDense(23, 12), test::RandomBand(20, 2, 13),
            test::Tridiagonal(30),   UpperThirds(9)};
}

// ---- The numbers ----

struct NumbersCase {
    int Method;
    std::uint16_t Precision;
};

class LinkedGaussNumbers : public ::testing::TestWithParam<NumbersCase> {};

TEST_P(LinkedGaussNumbers, EqualTheTextbookEliminationBitForBit) {
    const auto [method, precision] = GetParam();
    for (const SolverSystem& s : Systems()) {
        RecordingProgress progress;
        const std::vector<Extended> x = test::SolveSystem(method, s, progress, precision);
        const std::vector<Extended> expected = test::ReferenceGauss(s, precision, method == 1);
        EXPECT_EQ(test::FirstDifference(x, expected), -1) << s.Name;
        EXPECT_LT(test::RmsResidual(s, x), 1e-12L) << s.Name;
    }
}

INSTANTIATE_TEST_SUITE_P(MethodsAndPrecisions, LinkedGaussNumbers,
                         ::testing::Values(NumbersCase{0, test::kReal}, NumbersCase{0, test::kDouble},
                                           NumbersCase{0, test::kExtended}, NumbersCase{1, test::kReal},
                                           NumbersCase{1, test::kDouble}, NumbersCase{1, test::kExtended}),
                         [](const auto& info) {
                             return std::string(info.param.Method == 0 ? "Plain" : "Pivot") +
                                    test::PrecisionName(info.param.Precision);
                         });

// Orders whose first steps are large enough to be shared among threads.
TEST(LinkedGaussShared, AnyThreadCountGivesThePlainLoopsNumbers) {
    const SolverSystem s = RandomDense(420, 21);
    for (int method : {0, 1, 5}) {
        const std::vector<Extended> expected = test::ReferenceGauss(s, test::kDouble, method == 1);
        for (unsigned threads : {1u, 2u, 3u}) {
            test::ScopedPrecision p(test::kDouble);
            RecordingProgress progress;
            auto solver = test::PreparedSolver(method, s, progress, threads);
            solver->Solve();
            EXPECT_EQ(test::FirstDifference(test::ReadVector(*solver), expected), -1)
                << "method " << method << ", " << threads << " threads";
        }
    }
}

TEST(LinkedGaussShared, AFaultInAHelpersRowsEndsTheRun) {
    // Column 0 of a late row overflows the entries of step 0, which the
    // helpers share; an early row stays sound.
    std::vector<std::vector<Extended>> a(400, std::vector<Extended>(400, 0));
    std::vector<Extended> b(400, 1);
    for (int i = 0; i < 400; ++i) a[i][i] = 2;
    a[0][0] = 1e-300L;
    for (int j = 1; j < 400; ++j) a[0][j] = 1;
    a[390][0] = 1e300L;
    const SolverSystem s = test::FromDense("late overflow", a, b);
    for (int method : {0, 5})
        for (unsigned threads : {1u, 2u}) {
            test::ScopedPrecision p(test::kDouble);
            RecordingProgress progress;
            auto solver = test::PreparedSolver(method, s, progress, threads);
            EXPECT_THROW(solver->Solve(), EOverflow) << "method " << method << ", " << threads << " threads";
            EXPECT_FALSE(solver->Solved);
        }
}

TEST(LinkedGauss, ExtendedKeepsTheEightyBitValues) {
    const SolverSystem s = test::FromRows("thirds", {{{0, 3}}, {{1, 3}}}, {1, 2});
    RecordingProgress progress;
    const auto extended = test::SolveSystem(0, s, progress, test::kExtended);
    const auto real = test::SolveSystem(0, s, progress, test::kReal);
    EXPECT_EQ(extended[0], -1.0L / 3);
    EXPECT_EQ(real[0], static_cast<double>(-1.0L / 3));
    EXPECT_NE(extended[0], real[0]);
}

TEST(LinkedGauss, BackSubstitutionThroughTheCursorsGivesTheSameNumbers) {
    // The back pass reaches rows and unknowns through arrays filled once;
    // SolveRow on its own walks the cursors as the storage offers them.
    const SolverSystem s = RandomDense(40, 21);
    for (int method : {0, 1}) {
        RecordingProgress progress;
        const std::vector<Extended> fast = test::SolveSystem(method, s, progress, test::kExtended);

        test::ScopedPrecision p(test::kExtended);
        auto solver = CreateSolver(MethodNames[method], 40, test::MakeSupplier(s), progress);
        auto& gauss = dynamic_cast<TDGaus&>(*solver);
        gauss.Prepare();
        gauss.FormMatrix();
        if (method == 0)
            gauss.ForwardPass();
        else
            dynamic_cast<TDMainGaus&>(gauss).ForwardPassWithPivot();
        for (int i = 39; i >= 0; --i) gauss.SolveRow(static_cast<std::uint16_t>(i));
        EXPECT_EQ(test::FirstDifference(test::ReadVector(gauss), fast), -1) << "method " << method;
    }
}

TEST(LinkedGauss, BackPassDoesNotWalkFromTheHeadForEveryRow) {
    const int n = 200;
    const SolverSystem s = test::RandomDominant(n, 22);
    RecordingProgress progress;
    TDGaus solver(n, test::MakeSupplier(s), progress);
    solver.Prepare();
    solver.Solve();
    auto& matrix = static_cast<TDMatrix&>(*solver.Matrix);
    EXPECT_EQ(matrix.LinkSteps, 0u) << "no RowAt walks";
    EXPECT_EQ(static_cast<TDLineItem&>(*solver.Vector).LinkSteps, 0u) << "no ItemAt walks on Vector";
    std::uint64_t rowSteps = 0;
    for (TLineItem* r = matrix.Head; r != nullptr; r = r->Next) rowSteps += static_cast<TDLineItem*>(r)->LinkSteps;
    EXPECT_LE(rowSteps, static_cast<std::uint64_t>(n) * n / 2 + n) << "one cursor step per row and column";
}

// ---- The row kernels against a plain walk ----

// The kernels predict the next entry from the stride of a link; these chains
// give them every layout the pool can produce: neighbours ascending and
// descending, two chains allocated in turns (no neighbours), classes that
// change inside a chain, and a chain broken by a foreign allocation.
enum class Layout { Ascending, Descending, Interleaved, MixedClasses, Broken };

struct Chains {
    std::vector<TFloatItem*> Heads;
    ~Chains() {
        for (TFloatItem* h : Heads) FreeChain(h);
    }
};

TItemKind KindAt(Layout L, int Chain, int j) {
    if (L == Layout::MixedClasses) return (j / 3 + Chain) % 2 == 0 ? TItemKind::Double : TItemKind::Extended;
    return Chain == 2 ? TItemKind::Extended : TItemKind::Double;
}

/// Chains c = 0 … Count − 1 of Length entries with values from Rnd, laid out as L.
void Build(Chains& Out, Layout L, int Count, int Length, test::TestRandom& Rnd) {
    std::vector<std::vector<TFloatItem*>> e(static_cast<std::size_t>(Count), std::vector<TFloatItem*>(static_cast<std::size_t>(Length)));
    auto make = [&](int c, int j) { e[c][j] = NewItemOfKind(KindAt(L, c, j), nullptr, Rnd.Next() * 4); };
    std::vector<TFloatItem*> foreign;
    if (L == Layout::Interleaved) {
        for (int j = 0; j < Length; ++j)
            for (int c = 0; c < Count; ++c) make(c, j);
    } else {
        for (int c = 0; c < Count; ++c)
            for (int k = 0; k < Length; ++k) {
                const int j = L == Layout::Descending ? Length - 1 - k : k;
                make(c, j);
                if (L == Layout::Broken && j % 7 == 3) foreign.push_back(NewItemOfKind(TItemKind::Double, nullptr, 0));
            }
    }
    for (TFloatItem* f : foreign) FreeItem(f);
    for (int c = 0; c < Count; ++c) {
        for (int j = 0; j + 1 < Length; ++j) e[c][j]->Next = e[c][j + 1];
        Out.Heads.push_back(e[c][0]);
    }
}

std::vector<Extended> Values(const TFloatItem* e) {
    std::vector<Extended> v;
    for (; e != nullptr; e = e->Next) v.push_back(e->GetValue());
    return v;
}

TEST(LinkedGaussKernels, MatchThePlainWalkOnEveryLayout) {
    const int length = 40;
    const Extended m = 0.3L + 1.0L / 3;
    for (Layout layout : {Layout::Ascending, Layout::Descending, Layout::Interleaved, Layout::MixedClasses, Layout::Broken})
        for (int count : {length - 1, 5, 1}) {
            // Two copies with the same classes and values: the kernels run on
            // one, the plain walk through the entries' own accessors on the other.
            // Chain 0 is the row changed, 1 a pivot row, 2 a chain of 80-bit entries.
            Chains fast, plain;
            test::TestRandom r1(7), r2(7);
            Build(fast, layout, 3, length, r1);
            Build(plain, layout, 3, length, r2);

            const Extended dot = DotTail(fast.Heads[1], fast.Heads[2], 0.5L, count);
            Extended plainDot = 0.5L;
            const TFloatItem* a = plain.Heads[1];
            const TFloatItem* x = plain.Heads[2];
            for (int k = 0; k < count; ++k) {
                a = a->Next;
                x = x->Next;
                plainDot = plainDot + a->GetValue() * x->GetValue();
            }
            EXPECT_TRUE(test::SameNumber(dot, plainDot)) << "layout " << static_cast<int>(layout) << ", " << count;

            for (int p : {1, 2}) {
                SubtractScaled(fast.Heads[0], fast.Heads[p], m, count);
                TFloatItem* r = plain.Heads[0];
                const TFloatItem* q = plain.Heads[p];
                for (int k = 0; k < count; ++k) {
                    r = r->Next;
                    q = q->Next;
                    r->SetValue(r->GetValue() - m * q->GetValue());
                }
            }
            EXPECT_EQ(test::FirstDifference(Values(fast.Heads[0]), Values(plain.Heads[0])), -1)
                << "layout " << static_cast<int>(layout) << ", " << count << " entries";
        }
}

// ---- Stages and steps ----

struct StagesCase {
    int Method;
    int N;
    int ForwardSteps;
};

class LinkedGaussStages : public ::testing::TestWithParam<StagesCase> {};

TEST_P(LinkedGaussStages, ReportTheirStagesWithAStepPerRow) {
    const auto [method, n, forward] = GetParam();
    const SolverSystem s = test::RandomDominant(n, 31);
    RecordingProgress progress;
    auto calls = std::make_shared<test::SupplierCalls>();
    test::ScopedPrecision p(test::kDouble);
    auto solver = CreateSolver(MethodNames[method], static_cast<std::uint16_t>(n), test::MakeSupplier(s, calls), progress);
    solver->Prepare();
    solver->Solve();
    EXPECT_TRUE(solver->Solved);
    ReportResidual(*solver);
    solver->Release();

    const std::vector<std::string> names = {"Формирование матрицы", "Прямой ход", "Обратный ход", "Оценка погрешности",
                                            "Освобождение памяти"};
    EXPECT_EQ(progress.StageNames(), names);
    const std::vector<int> steps = {n, forward, n, n, n - 1};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(progress.Stages[i].Steps, steps[i]) << names[i];
        EXPECT_EQ(progress.Stages[i].MaxAtStart, n) << names[i];
    }
    EXPECT_EQ(progress.Log.size(), 3u) << "header and residual line";
    std::vector<int> order;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i) order.push_back(i);
    EXPECT_EQ(calls->Order, order) << "the filling pass and the residual read each row once, in order";
}

INSTANTIATE_TEST_SUITE_P(Orders, LinkedGaussStages,
                         ::testing::Values(StagesCase{0, 2, 1}, StagesCase{0, 6, 5}, StagesCase{1, 2, 0},
                                           StagesCase{1, 6, 4}));

// ---- Row exchanges ----

/// The rows of the matrix chain: every row exactly once, the chain ending after n.
std::vector<TDLineItem*> ChainRows(TDGaus& Solver) {
    std::vector<TDLineItem*> rows;
    std::set<TLineItem*> seen;
    for (TLineItem* r = static_cast<TDMatrix&>(*Solver.Matrix).Head; r != nullptr && rows.size() <= Solver.Order;
         r = r->Next) {
        EXPECT_TRUE(seen.insert(r).second) << "a row twice in the chain";
        rows.push_back(static_cast<TDLineItem*>(r));
    }
    return rows;
}

struct ExchangeCase {
    const char* Name;
    std::vector<std::vector<Extended>> A;
    Extended HeadFirst;  // a_?0 of the row expected at the head after the exchanges
};

TEST(LinkedGaussPivot, ExchangesRowsByRelinkingAndKeepsEveryRowOnce) {
    const std::vector<ExchangeCase> cases = {
        {"best right after the head", {{1, 2, 3, 1}, {9, 1, 2, 3}, {2, 8, 1, 1}, {1, 1, 7, 2}}, 9},
        {"best further down from the head", {{1, 2, 3, 1}, {2, 1, 2, 3}, {3, 8, 1, 1}, {9, 1, 7, 2}}, 9},
        {"best right after a row inside", {{9, 1, 1, 1}, {1, 1, 2, 3}, {1, 8, 1, 1}, {1, 1, 7, 2}}, 9},
        {"best further down inside", {{9, 1, 1, 1}, {1, 1, 2, 3}, {1, 2, 1, 1}, {1, 8, 7, 2}}, 9},
        {"no exchange at all", {{9, 1, 1, 1}, {1, 8, 2, 3}, {1, 2, 9, 1}, {1, 1, 1, 9}}, 9},
        // Equal magnitudes: the topmost candidate wins, and one equal to the
        // current pivot does not displace it.
        {"tie among candidates", {{1, 2, 3, 1}, {-5, 1, 2, 3}, {5, 8, 1, 1}, {1, 1, 7, 2}}, -5},
        {"tie with the current pivot", {{-5, 2, 3, 1}, {5, 1, 2, 3}, {2, 8, 1, 1}, {1, 1, 7, 2}}, -5},
    };
    for (const ExchangeCase& c : cases) {
        const SolverSystem s = test::FromDense(c.Name, c.A, {1, 2, 3, 4});
        RecordingProgress progress;
        test::ScopedPrecision p(test::kExtended);
        TDMainGaus solver(4, test::MakeSupplier(s), progress);
        solver.Prepare();
        solver.Solve();
        const std::vector<TDLineItem*> rows = ChainRows(solver);
        ASSERT_EQ(rows.size(), 4u) << c.Name;
        EXPECT_EQ(rows[0]->GetValue(0), c.HeadFirst) << c.Name << ": the pivot row of column 0 is never changed";
        EXPECT_EQ(test::FirstDifference(test::ReadVector(solver), test::ReferenceGauss(s, test::kExtended, true)), -1)
            << c.Name;
        solver.Release();
    }
}

TEST(LinkedGaussPivot, SolvesAZeroLeadingPivotThatStopsThePlainMethod) {
    const SolverSystem s = test::FromDense("a00 = 0", {{0, 2}, {4, 1}}, {2, 5});
    RecordingProgress progress;
    const std::vector<Extended> x = test::SolveSystem(1, s, progress, test::kDouble);
    EXPECT_EQ(x, (std::vector<Extended>{-1, -1}));
    EXPECT_THROW(test::SolveSystem(0, s, progress, test::kDouble), EZeroDivide);
}

// ---- Faults ----

struct FaultCase {
    const char* Name;
    SolverSystem System;
    std::uint16_t Precision;
    bool PlainFails, PivotFails;  // EMathError expected
};

TEST(LinkedGaussFaults, RaiseAMathErrorAndNeverReportSolved) {
    const std::vector<FaultCase> cases = {
        {"singular", test::FromDense("", {{1, 2}, {2, 4}}, {1, 1}), test::kDouble, true, true},
        {"0/0 in back substitution", test::FromDense("", {{0, 0}, {0, 1}}, {0, 1}), test::kDouble, true, true},
        {"row without entries", test::FromRows("", {{{0, 1}, {1, 1}}, {}, {{2, 1}}}, {1, 1, 1}), test::kDouble, true,
         true},
        // The multiplier 1e600 fits 80 bits; the entries it produces fit only an 80-bit entry.
        {"overflow of a stored double", test::FromDense("", {{1e-300, 1}, {1e300, 1}}, {1, 1}), test::kReal, true,
         false},
        {"overflow kept by EXTENDED", test::FromDense("", {{1e-300, 1}, {1e300, 1}}, {1, 1}), test::kExtended, false,
         false},
    };
    for (const FaultCase& c : cases)
        for (int method : {0, 1}) {
            const bool fails = method == 0 ? c.PlainFails : c.PivotFails;
            RecordingProgress progress;
            test::ScopedPrecision p(c.Precision);
            auto solver = CreateSolver(MethodNames[method], static_cast<std::uint16_t>(c.System.N),
                                       test::MakeSupplier(c.System), progress);
            solver->Prepare();
            if (fails) {
                EXPECT_THROW(solver->Solve(), EMathError) << c.Name << ", method " << method;
                EXPECT_FALSE(solver->Solved);
            } else {
                EXPECT_NO_THROW(solver->Solve()) << c.Name << ", method " << method;
            }
        }
}

TEST(LinkedGaussFaults, ZeroDivisorOverZeroIsAnInvalidOperation) {
    RecordingProgress progress;
    EXPECT_THROW(test::SolveSystem(0, test::FromDense("", {{0, 0}, {0, 1}}, {0, 1}), progress, test::kDouble),
                 EInvalidOp);
}

// ---- The supplier contract ----

TEST(LinkedGaussSupplier, APresentZeroBehavesLikeAnAbsentCoefficient) {
    std::vector<std::vector<Extended>> a = {{4, 0, 1, 0}, {0, 5, 0, 1}, {1, 0, 6, 0}, {0, 2, 0, 7}};
    const std::vector<Extended> b = {1, 2, 3, 4};
    for (int method : {0, 1}) {
        RecordingProgress progress;
        const auto sparse = test::SolveSystem(method, test::FromDense("sparse", a, b), progress, test::kDouble);
        const auto dense = test::SolveSystem(method, test::FromDense("zeros", a, b, true), progress, test::kDouble);
        EXPECT_EQ(test::FirstDifference(sparse, dense), -1) << "method " << method;
    }
}

TEST(LinkedGaussSupplier, AColumnSuppliedTwiceKeepsTheLaterValue) {
    const SolverSystem twice = test::FromRows("twice", {{{0, 7}, {0, 2}}, {{1, 1}}}, {4, -3});
    RecordingProgress progress;
    EXPECT_EQ(test::SolveSystem(0, twice, progress, test::kDouble), (std::vector<Extended>{-2, 3}));
}

TEST(LinkedGaussSupplier, ColumnsOutOfOrderOrOutsideTheMatrixRaiseAListError) {
    const std::vector<SolverSystem> bad = {
        test::FromRows("descending", {{{1, 1}, {0, 2}}, {{1, 1}}}, {1, 1}),
        test::FromRows("beyond the last column", {{{0, 1}}, {{1, 1}, {2, 1}}}, {1, 1}),
        test::FromRows("negative column", {{{-1, 1}, {0, 1}}, {{1, 1}}}, {1, 1}),
    };
    for (const SolverSystem& s : bad)
        for (int method : {0, 1}) {
            RecordingProgress progress;
            EXPECT_THROW(test::SolveSystem(method, s, progress, test::kDouble), EListError) << s.Name;
        }
}

// A supplier that may be called on several threads at once lets the residual
// share its rows out: the logged number is the same to the last bit, every
// row still steps the bar, and a row that fails, or a cancel, ends it where
// it ends when the rows are read one by one: the rows before it stepped, the
// lowest failing row's error raised.
TEST(ReportResidual, SharingTheRowsOutChangesNoBit) {
    const SolverSystem s = test::RandomBand(5000, 3, 77);
    test::ScopedPrecision p(test::kExtended);
    std::vector<std::string> lines;
    for (const bool shared : {false, true}) {
        RecordingProgress progress;
        auto solver = CreateSolver(MethodNames[2], static_cast<std::uint16_t>(s.N), test::MakeSupplier(s), progress);
        solver->SupplierShared = shared;
        solver->Prepare();
        solver->Solve();
        ReportResidual(*solver);
        ASSERT_EQ(progress.StageNames().back(), "Оценка погрешности");
        EXPECT_EQ(progress.Stages.back().Steps, s.N);
        lines.push_back(progress.Log.back());

        // a cancel in the middle of a chunk of rows
        progress.CancelAfter(1234);
        EXPECT_THROW(ReportResidual(*solver), EBreakCalcule);
        EXPECT_EQ(progress.Stages.back().Steps, 1234);
        progress.Resume();

        // two rows beyond the matrix's columns, late in the system
        TRowSupplier good = test::MakeSupplier(s);
        solver->Supplier = [good](std::int32_t Row, TFreeList& List, Extended& B) {
            good(Row, List, B);
            if (Row == 4000) List.Add(5000, 1);
            if (Row == 4600) List.Add(5001, 1);
        };
        try {
            ReportResidual(*solver);
            ADD_FAILURE() << "no error";
        } catch (const EListError& e) {
            lines.push_back(e.what());
        }
        EXPECT_EQ(progress.Stages.back().Steps, 4000);
    }
    EXPECT_EQ(lines[0], lines[2]);
    EXPECT_EQ(lines[1], lines[3]);
    EXPECT_EQ(lines[1], "List index out of bounds (5000)");
}

} // namespace
} // namespace zynt
