// TAGaus: the panelled, threaded forward pass against the plain loop, its
// stages, faults, cancellation and the memory guard.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "SolverTestSupport.h"
#include "solvers/ArrayGauss.h"
#include "storage/MemoryGuard.h"

namespace zynt {
namespace {

using test::RecordingProgress;
using test::SolverSystem;

// The textbook loop over a plain array, written independently of the solver:
// it is the arithmetic the panelled pass must reproduce bit for bit.
struct PlainResult {
    // A is the matrix row by row, element (i, j) at i * n + j; V holds the free terms, or the
    // unknowns once the back pass has run.
    std::vector<double> A, V;
};
// Systems are kept as A·x + b = 0, so the back pass negates its sum. For rows (4, 1), (1, 3) and
// free terms -5, -4 the factor is 0.25, the second pivot 2.75 and the second free term -2.75; the
// back pass then gives x1 = 1 and x0 = -(-5 + 1) / 4 = 1. With Back false, V is left as the
// forward pass made it.
PlainResult PlainElimination(const SolverSystem& S, bool Back) {
    const int n = S.N;
    PlainResult r{std::vector<double>(static_cast<std::size_t>(n) * n, 0.0), std::vector<double>(n, 0.0)};
    for (int i = 0; i < n; ++i) {
        // Plain assignment over a zeroed matrix: an absent coefficient stays 0, and of two entries
        // for one column the later wins.
        for (const TListItem& e : S.Rows[i]) r.A[static_cast<std::size_t>(i) * n + e.Col] = static_cast<double>(e.Value);
        r.V[i] = static_cast<double>(S.B[i]);
    }
    auto at = [&](int i, int j) -> double& { return r.A[static_cast<std::size_t>(i) * n + j]; };
    for (int k = 0; k + 1 < n; ++k) {
        const Extended p = at(k, k), bk = r.V[k];
        for (int i = k + 1; i < n; ++i) {
            const Extended e = at(i, k);
            // Skipping is part of the result, not just a saving: a zero pivot over a zero entry
            // causes no division here, and a subtracted signed zero could change the bits of a
            // stored zero.
            if (e == 0) continue;
            const Extended f = e / p;
            r.V[i] = static_cast<double>(r.V[i] - f * bk);
            // The product and difference are taken in Extended and rounded to double once, at the
            // store. Column k itself is not written, so the eliminated entries keep their old
            // values below the diagonal; the test compares those as well.
            for (int j = k + 1; j < n; ++j) at(i, j) = static_cast<double>(at(i, j) - f * static_cast<Extended>(at(k, j)));
        }
    }
    if (Back)
        for (int i = n - 1; i >= 0; --i) {
            Extended s = r.V[i];
            // The sum stays in Extended until the division, and V[j] for j > i already holds an
            // unknown, which is why the rows go from the last up.
            for (int j = i + 1; j < n; ++j) s += at(i, j) * static_cast<Extended>(r.V[j]);
            r.V[i] = static_cast<double>(-s / static_cast<Extended>(at(i, i)));
        }
    return r;
}

// Compares representations rather than values, so 0 and -0 differ, while NaNs with the same bits
// are equal.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A diagonally dominant system where about a third of the coefficients
// (diagonal excepted) are absent, so the zero test skips rows in every panel.
SolverSystem SparseDominant(int N, std::uint64_t Seed) {
    test::TestRandom rnd(Seed);
    std::vector<std::vector<Extended>> a(N, std::vector<Extended>(N, 0));
    std::vector<Extended> b(N);
    for (int i = 0; i < N; ++i) {
        Extended sum = 0;
        for (int j = 0; j < N; ++j)
            if (j != i && rnd.Next() > -0.3) {
                a[i][j] = rnd.Next();
                sum += std::fabs(a[i][j]);
            }
        // The diagonal exceeds the sum of the other magnitudes in its row by at least 1, so
        // elimination without row exchanges meets no zero pivot.
        a[i][i] = sum + 1 + std::fabs(rnd.Next());
        b[i] = rnd.Next() * 100;
    }
    return test::FromDense("sparse n=" + std::to_string(N), a, b);
}

/// Forwards to a RecordingProgress and notes any call from another thread.
class OneThreadProgress : public TProgressChannel {
public:
    explicit OneThreadProgress(RecordingProgress& To) : to_(To) {}
    RecordingProgress& Rec() { return to_; }
    bool ForeignCall = false;

    // In each of these overrides Note runs before the forwarded call, so a foreign thread is
    // recorded even if the recorder throws to cancel the run.
    void StartRun(std::uint16_t N) override { Note(), to_.StartRun(N); }
    void BeginStage(const std::string& Name) override { Note(), to_.BeginStage(Name); }
    void StepProgress(int Value) override { Note(), to_.StepProgress(Value); }
    void SetProgressMax(int M) override { Note(), to_.SetProgressMax(M); }
    void SetStageText(const std::string& Text) override { Note(), to_.SetStageText(Text); }
    void AddLine(const std::string& Text) override { Note(), to_.AddLine(Text); }
    void FinishRun(const std::string& Text) override { Note(), to_.FinishRun(Text); }

private:
    int Note() {
        if (std::this_thread::get_id() != owner_) ForeignCall = true;
        return 0;
    }
    RecordingProgress& to_;
    // Taken when the object is constructed, so it must be built on the thread that will run the
    // solver.
    std::thread::id owner_ = std::this_thread::get_id();
};

// Going by the case names, the numbers in Tuning are threads, panel width and tile size, with
// zeros leaving the choice to the solver.
struct TuningCase {
    const char* Name;
    int N;
    TAGaus::TTuning Tuning;
    bool Sparse;
};
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// its type; failures then show the case name instead of raw bytes.
void PrintTo(const TuningCase& c, std::ostream* os) { *os << c.Name; }

class ArrayGaussTuning : public ::testing::TestWithParam<TuningCase> {};

TEST_P(ArrayGaussTuning, EliminatesBitForBitAsThePlainLoop) {
    const TuningCase& c = GetParam();
    const SolverSystem sys = c.Sparse ? SparseDominant(c.N, 11) : test::RandomDominant(c.N, 5);
    // Two separate runs are needed because the back pass overwrites the free terms in V with the
    // unknowns.
    const PlainResult forward = PlainElimination(sys, false);
    const PlainResult solved = PlainElimination(sys, true);

    RecordingProgress rec;
    OneThreadProgress progress(rec);
    TAGaus solver(static_cast<std::uint16_t>(c.N), test::MakeSupplier(sys), progress);
    solver.SetTuning(c.Tuning);
    solver.Prepare();
    // The stages are called one by one instead of through Solve, so that the matrix and free terms
    // can be compared before BackPass replaces the latter.
    solver.FormMatrix();
    solver.ForwardPass();

    const double* a = solver.ArrayMatrix->Items.get();
    // Index of the first differing element, or -1. The message turns it back into a position: with
    // N = 97, index 200 is row 2, column 6.
    int wrong = -1;
    for (std::size_t i = 0; i < forward.A.size() && wrong < 0; ++i)
        if (!SameBits(a[i], forward.A[i])) wrong = static_cast<int>(i);
    ASSERT_EQ(wrong, -1) << "matrix element (" << wrong / c.N << ", " << wrong % c.N << ") differs after the forward pass";
    for (int i = 0; i < c.N; ++i)
        ASSERT_TRUE(SameBits(static_cast<double>(solver.Vector->GetValue(i)), forward.V[i])) << "free term " << i;

    solver.BackPass();
    for (int i = 0; i < c.N; ++i)
        ASSERT_TRUE(SameBits(static_cast<double>(solver.Vector->GetValue(i)), solved.V[i])) << "unknown " << i;

    EXPECT_EQ(rec.StepsIn("Формирование матрицы"), c.N);
    // The last row has nothing below it, hence one step fewer than the order. The count is per
    // pivot and must not depend on the panel width.
    EXPECT_EQ(rec.StepsIn("Прямой ход"), c.N - 1);
    EXPECT_EQ(rec.StepsIn("Обратный ход"), c.N);
    EXPECT_FALSE(progress.ForeignCall) << "only the calling thread may report progress";
}

// The orders and tunings aim at the edges of the blocking: 23 has only 22 steps for a panel of 64,
// 65 has 64 steps and so exactly four panels of 16, and order 2 has a single step. Tiles of 13 and
// 7 do not match their panel widths of 8 and 5.
INSTANTIATE_TEST_SUITE_P(
    Tunings, ArrayGaussTuning,
    ::testing::Values(TuningCase{"PlainLoop", 61, {1, 1, 0}, true},
                      TuningCase{"OneThreadPanels", 97, {1, 8, 13}, true},
                      TuningCase{"TwoThreads", 97, {2, 8, 13}, true},
                      TuningCase{"ThreeThreadsOddTiles", 131, {3, 5, 7}, true},
                      TuningCase{"PanelWiderThanSystem", 23, {2, 64, 5}, false},
                      TuningCase{"PanelDividesLastStep", 65, {2, 16, 16}, false},
                      TuningCase{"Defaults", 300, {0, 0, 0}, true},
                      TuningCase{"Order2", 2, {2, 4, 3}, false}),
    [](const ::testing::TestParamInfo<TuningCase>& info) { return std::string(info.param.Name); });

TEST(ArrayGauss, SolvesTheWorkedSystemAndReportsItsStages) {
    // Each pair is a column and its coefficient. The free terms carry the sign they have on the
    // left-hand side, so -5 and -4 stand for right-hand sides of 5 and 4.
    const SolverSystem sys = test::FromRows("2x2", {{{0, 4}, {1, 1}}, {{0, 1}, {1, 3}}}, {-5, -4});
    RecordingProgress progress;
    TAGaus solver(2, test::MakeSupplier(sys), progress);
    solver.Prepare();
    solver.Solve();
    EXPECT_TRUE(solver.Solved);
    EXPECT_EQ(solver.GetName(), "Метод Гаусcа, массив");
    // An assertion rather than an expectation, because the next lines index the log.
    ASSERT_GE(progress.Log.size(), 2u);
    EXPECT_EQ(progress.Log[0], "Решение ZYNT: Метод Гаусcа, массив");
    EXPECT_EQ(progress.Log[1], "Порядок системы: 2");
    EXPECT_EQ(progress.StageNames(), (std::vector<std::string>{"Формирование матрицы", "Прямой ход", "Обратный ход"}));
    EXPECT_EQ(progress.StepsIn("Прямой ход"), 1);
    // 4·x0 + x1 = 5, x0 + 3·x1 = 4: x = (1, 1) exactly.
    EXPECT_EQ(solver.Vector->GetValue(0), 1.0L);
    EXPECT_EQ(solver.Vector->GetValue(1), 1.0L);
    EXPECT_EQ(solver.Matrix, nullptr) << "the array method keeps its matrix apart";
}

// The expected x0 tells the possible treatments apart: x1 is 2, so keeping 3 gives (8 - 6) / 2 =
// 1, keeping 5 would give -1 and adding both would give -4.
TEST(ArrayGauss, TakesEntriesInAnyOrderAndKeepsTheLaterOfTwo) {
    // Row 0 delivers column 1 twice: 3 wins. 2·x0 + 3·x1 − 8 = 0, x1 − 2 = 0.
    const SolverSystem sys = test::FromRows("unordered", {{{1, 5}, {0, 2}, {1, 3}}, {{1, 1}}}, {-8, -2});
    RecordingProgress progress;
    TAGaus solver(2, test::MakeSupplier(sys), progress);
    solver.Prepare();
    solver.Solve();
    EXPECT_EQ(solver.Vector->GetValue(0), 1.0L);
    EXPECT_EQ(solver.Vector->GetValue(1), 2.0L);
}

struct FaultCase {
    const char* Name;
    SolverSystem System;
    TAGaus::TTuning Tuning;
    const char* FailingStage;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }

class ArrayGaussFaults : public ::testing::TestWithParam<FaultCase> {};

// Prepare stands outside the expectation, so the fault has to appear in Solve. EXPECT_THROW also
// accepts classes derived from EMathError, and the last stage begun shows where the run ended.
TEST_P(ArrayGaussFaults, RaiseAMathErrorAndNeverFinish) {
    const FaultCase& c = GetParam();
    RecordingProgress progress;
    TAGaus solver(static_cast<std::uint16_t>(c.System.N), test::MakeSupplier(c.System), progress);
    solver.SetTuning(c.Tuning);
    solver.Prepare();
    EXPECT_THROW(solver.Solve(), EMathError);
    EXPECT_FALSE(solver.Solved);
    EXPECT_EQ(progress.Stages.back().Name, c.FailingStage);
}

// A dense dominant system of order N with one coefficient changed.
SolverSystem WithCell(int N, int Row, int Col, Extended Value) {
    SolverSystem s = test::RandomDominant(N, 3);
    std::vector<std::vector<Extended>> a(N, std::vector<Extended>(N, 0));
    for (int i = 0; i < N; ++i)
        for (const TListItem& e : s.Rows[i]) a[i][e.Col] = e.Value;
    // Written after the whole system is expanded, so it replaces the coefficient whether or not
    // one was supplied there.
    a[Row][Col] = Value;
    return test::FromDense("cell", a, s.B);
}

// Row P has nothing left of its diagonal and a zero diagonal, so its pivot is
// still 0 when its turn comes, while the rows below have entries in column P.
SolverSystem ZeroPivotAt(int N, int P) {
    SolverSystem s = test::RandomDominant(N, 9);
    std::vector<std::vector<Extended>> a(N, std::vector<Extended>(N, 0));
    for (int i = 0; i < N; ++i)
        for (const TListItem& e : s.Rows[i]) a[i][e.Col] = e.Value;
    // With zeros left of the diagonal the zero test skips row P in every earlier step, so nothing
    // fills the pivot in. For P = 37 and panels of 16 the fault falls inside the third panel,
    // columns 32 to 47.
    for (int j = 0; j <= P; ++j) a[P][j] = 0;
    return test::FromDense("zero pivot", a, s.B);
}

SolverSystem ZeroColumnBelowZeroPivot() {
    // Column 1 is zero from row 1 down: no division in the forward pass, the
    // back pass divides 0 by 0 or something by 0.
    std::vector<std::vector<Extended>> a = {{2, 1, 0}, {0, 0, 1}, {0, 0, 3}};
    // Both forward steps find only zeros below their pivots. Going back, x2 = -1/3, so row 1 has
    // the sum 1 - 1/3 = 2/3 to divide by its zero diagonal.
    return test::FromDense("zero column", a, {1, 1, 1});
}

// In OverflowPlain the factor is 1 / 1e-10 = 1e10, and 1 - 1e10·1e300 is about -1e310: it fits
// Extended but not the double it is stored in. The 1e400 entry already fails that way while the
// matrix is formed. EmptyRow has nothing to eliminate and faults only when the back pass divides
// by the missing diagonal.
INSTANTIATE_TEST_SUITE_P(
    Faults, ArrayGaussFaults,
    ::testing::Values(
        FaultCase{"ZeroFirstPivotPlain", WithCell(4, 0, 0, 0), {1, 1, 0}, "Прямой ход"},
        FaultCase{"ZeroPivotInsidePanel", ZeroPivotAt(90, 37), {2, 16, 20}, "Прямой ход"},
        FaultCase{"ZeroColumnBelowPivot", ZeroColumnBelowZeroPivot(), {2, 2, 2}, "Обратный ход"},
        FaultCase{"EmptyRow", test::FromRows("empty row", {{{0, 1}}, {}, {{2, 1}}}, {1, 1, 1}), {0, 0, 0},
                  "Обратный ход"},
        FaultCase{"OverflowPlain", test::FromDense("overflow", {{1e-10, 1e300}, {1, 1}}, {0, 0}), {1, 1, 0},
                  "Прямой ход"},
        FaultCase{"StoredValueBeyondDouble", test::FromRows("huge", {{{0, 1e400L}}, {{1, 1}}}, {0, 0}), {0, 0, 0},
                  "Формирование матрицы"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.Name); });

TEST(ArrayGauss, OverflowInATileIsTheOverflowError) {
    std::vector<std::vector<Extended>> a(40, std::vector<Extended>(40, 0));
    for (int i = 0; i < 40; ++i) a[i][i] = 1;
    a[0][0] = 1e-10;
    a[0][30] = 1e300;
    a[20][0] = 1;  // row 20 receives 0 − 1e10·1e300 in column 30
    const SolverSystem sys = test::FromDense("overflow", a, std::vector<Extended>(40, 1));
    RecordingProgress progress;
    TAGaus solver(40, test::MakeSupplier(sys), progress);
    // With panels of 8 columns, column 30 lies outside the first panel, so the overflow arises in
    // the update to the right of it.
    solver.SetTuning({2, 8, 8});
    solver.Prepare();
    // Must succeed: 1e300 still fits a double, and only the elimination leaves the range.
    solver.FormMatrix();
    EXPECT_THROW(solver.ForwardPass(), EOverflow);
}

struct CancelCase {
    const char* Name;
    int N;
    TAGaus::TTuning Tuning;
    int StepsBeforeCancel;  // counted from the start of Solve
    const char* Stage;
};
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.Name; }

class ArrayGaussCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(ArrayGaussCancel, StopsInTheStageAndFreesEverything) {
    const CancelCase& c = GetParam();
    const SolverSystem sys = SparseDominant(c.N, 21);
    RecordingProgress rec;
    OneThreadProgress progress(rec);
    // Held by pointer so that the solver can be destroyed on its own after the cancel, while the
    // system and the recorder it refers to are still alive.
    auto solver = std::make_unique<TAGaus>(static_cast<std::uint16_t>(c.N), test::MakeSupplier(sys), progress);
    solver->SetTuning(c.Tuning);
    solver->Prepare();
    rec.CancelAfter(c.StepsBeforeCancel);
    EXPECT_THROW(solver->Solve(), EBreakCalcule);
    EXPECT_EQ(rec.Stages.back().Name, c.Stage);
    EXPECT_FALSE(solver->Solved);
    EXPECT_FALSE(progress.ForeignCall);
    solver.reset();  // the sanitizer build checks that nothing leaks or is touched afterwards
}

// The sums follow the stages: N rows formed, then N - 1 pivots, then the unknowns. 200 + 100 stops
// after 100 pivots, in the seventh panel of 16; 50 + 49 + 5 stops five unknowns into the back
// pass.
INSTANTIATE_TEST_SUITE_P(
    Stages, ArrayGaussCancel,
    ::testing::Values(CancelCase{"FormMatrix", 50, {2, 8, 16}, 10, "Формирование матрицы"},
                      CancelCase{"ForwardPassFirstPanel", 200, {2, 32, 40}, 200 + 3, "Прямой ход"},
                      CancelCase{"ForwardPassLaterPanel", 200, {3, 16, 64}, 200 + 100, "Прямой ход"},
                      CancelCase{"ForwardPassPlain", 50, {1, 1, 0}, 50 + 20, "Прямой ход"},
                      CancelCase{"BackPass", 50, {2, 8, 16}, 50 + 49 + 5, "Обратный ход"}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.Name); });

// Order 60000 needs 3.6e9 doubles, 28.8 GB, against a limit of 1 GiB. The supplier describes only
// two rows, which suffices as long as the refusal comes before any row is read. The order 2 solver
// under the same limit shows that size alone decides.
TEST(ArrayGauss, RefusesAnOrderTheMachineCannotHoldBeforeAllocating) {
    const ScopedMemoryLimit limit(std::uint64_t{1} << 30);
    const SolverSystem small = test::Worked2x2();
    RecordingProgress progress;
    TAGaus huge(60000, test::MakeSupplier(small), progress);
    EXPECT_THROW(huge.Prepare(), std::bad_alloc);
    EXPECT_EQ(huge.ArrayMatrix, nullptr);
    TAGaus fits(2, test::MakeSupplier(small), progress);
    EXPECT_NO_THROW(fits.Prepare());
}

// Valid columns are 0 and 1. In a flat array of order 2, column 2 of row 0 would land at index 2,
// which is element (1, 0), so an unchecked store would silently alter the next row.
TEST(ArrayGauss, RaisesAListErrorForAColumnOutsideTheSystem) {
    const SolverSystem sys = test::FromRows("bad column", {{{0, 1}, {2, 1}}, {{1, 1}}}, {1, 1});
    RecordingProgress progress;
    TAGaus solver(2, test::MakeSupplier(sys), progress);
    solver.Prepare();
    EXPECT_THROW(solver.Solve(), EListError);
}

} // namespace
} // namespace zynt
