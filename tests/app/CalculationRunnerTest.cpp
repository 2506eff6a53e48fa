/*
 * Drives RunCalculation end to end: a test turns cell texts into a grid, Calculate runs one method
 * on it through a cancellable channel, and the outcome, log, written unknowns and failure are
 * compared with exact expectations. The parameterised suites repeat this for every registered
 * method and for tables of bad input. Cancel and memory tests also check what a run that stops
 * early leaves behind. Precision is a global that the runs read, so the fixture resets it around
 * each test, and the tests work in a temporary directory.
 */
#include "app/CalculationRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "model/GridCopy.h"
#include "model/SystemGrid.h"
#include "progress/DirectProgressChannel.h"
#include "progress/ProgressModel.h"
#include "solvers/MethodRegistry.h"
#include "storage/Items.h"
#include "storage/MemoryGuard.h"
#include "support/TempDir.h"

namespace zynt {
namespace {

namespace fs = std::filesystem;

// The closing line of a finished run, matched character for character: 47 hyphens.
const std::string kFinishedRule(47, '-');
// These names are bound by registry index, so a change in the order of MethodNames silently
// changes which method a test runs.
const std::string& kGauss = MethodNames[0];
const std::string& kPivotGauss = MethodNames[1];
const std::string& kBandGauss = MethodNames[2];
const std::string& kListArrayGauss = MethodNames[5];
const std::string& kArrayGauss = MethodNames[7];
// The escapes fix each letter to its Cyrillic code point. FailureTest expects this name to be
// refused, so it must differ from every registered name even where the two look alike on screen.
const std::string kCyrillicOnlyGauss = "Метод \u0413\u0430\u0443\u0441\u0441\u0430";
// The endings of a cancelled, an out-of-memory and a failed run. The rule that closes a finished
// run is left out on purpose of counting: ClosingLineCount gives 0 for a finished run and 1 for a
// run that stopped.
const std::vector<std::string> kClosingLines = {"Расчет преран", "Недостаточно памяти", "Ошибка решения ZYNT"};

using Cells = std::vector<std::vector<std::string>>;  // per row: n coefficients, then B

// The order is the number of rows, so each row needs n + 1 texts for its last one to be the free
// term. With two rows, {"2", "", "4"} puts "4" into column 3. Indices are shifted by one because
// grid cells count from 1.
SystemGrid MakeGrid(const Cells& Rows) {
    SystemGrid grid(static_cast<std::int32_t>(Rows.size()));
    for (std::size_t r = 0; r < Rows.size(); ++r)
        for (std::size_t c = 0; c < Rows[r].size(); ++c)
            grid.SetCell(static_cast<std::int32_t>(r + 1), static_cast<std::int32_t>(c + 1), Rows[r][c]);
    return grid;
}

// 2·x_0 + 4 = 0, x_1 − 3 = 0
const Cells kExample = {{"2", "", "4"}, {"", "1", "-3"}};

/// A DirectProgressChannel whose cancel button is clicked just before a
/// chosen step, or at the start of a chosen stage.
class CancellingChannel final : public TProgressChannel {
public:
    explicit CancellingChannel(DirectProgressChannel& Inner) : Inner_(Inner) {}
    // Counts calls of StepProgress from 0, not the values they carry; -1 matches none of them and
    // so turns the click off.
    long CancelAtStep = -1;
    std::string CancelAtStage;
    long Steps = 0;

    void StartRun(std::uint16_t N) override { Inner_.StartRun(N); }
    void BeginStage(const std::string& Name) override {
        Inner_.BeginStage(Name);
        // The stage is passed on first, so the click falls inside the named stage and not at the
        // end of the one before it.
        if (Name == CancelAtStage) Inner_.CancelClick();
    }
    void StepProgress(int Value) override {
        // The click goes in ahead of the step it is tied to: with 70, seventy steps have passed
        // and the 71st is forwarded after the cancel.
        if (Steps++ == CancelAtStep) Inner_.CancelClick();
        Inner_.StepProgress(Value);
    }
    void SetProgressMax(int M) override { Inner_.SetProgressMax(M); }
    void SetStageText(const std::string& Text) override { Inner_.SetStageText(Text); }
    void AddLine(const std::string& Text) override { Inner_.AddLine(Text); }
    void FinishRun(const std::string& Text) override { Inner_.FinishRun(Text); }

private:
    DirectProgressChannel& Inner_;
};

struct RunResult {
    RunOutcome Outcome;
    std::vector<std::string> Log;
    // Pairs of a row, counted from 1, and the text written for it, in the order of writing.
    // Comparing the whole vector therefore checks the order and catches duplicates too.
    std::vector<std::pair<int, std::string>> X;
    RunFailure Failure;
};

class CalculationRunnerTest : public ::testing::Test {
protected:
    // Tests store their own Precision; resetting it on both sides keeps one test's choice out of
    // the next, even when an assertion ends a test early.
    void SetUp() override { Precision.store(0); }
    void TearDown() override { Precision.store(0); }

    RunResult Calculate(const SystemGrid& Grid, const std::string& Method, std::string OrderText = {},
                  char Separator = '.', long CancelAtStep = -1, const std::string& CancelAtStage = {}) {
        // An empty text means the grid's own order, so a test cannot use this helper to pass an
        // empty order to the run.
        if (OrderText.empty()) OrderText = Grid.OrderText();
        ProgressModel model;
        DirectProgressChannel direct(model);
        CancellingChannel channel(direct);
        channel.CancelAtStep = CancelAtStep;
        channel.CancelAtStage = CancelAtStage;
        RunResult run;
        // The iteration settings are not listed here and keep their defaults; the test that needs
        // others builds its input itself.
        const CalculationInput input{Method, OrderText, Grid.Copy(), Separator};
        // The text arrives as a view, so it is copied into a string here before the callback
        // returns.
        run.Outcome = RunCalculation(
            input, channel, [&run](int Row, std::string_view Text) { run.X.emplace_back(Row, std::string(Text)); },
            &run.Failure);
        run.Log = model.Log();
        return run;
    }

    // Counts whole lines equal to one of the closing texts. A count above 1 would mean that a run
    // reported its end twice.
    static int ClosingLineCount(const std::vector<std::string>& Log) {
        return static_cast<int>(std::count_if(Log.begin(), Log.end(), [](const std::string& Line) {
            return std::find(kClosingLines.begin(), kClosingLines.end(), Line) != kClosingLines.end();
        }));
    }

    // The swap-file and dump methods write into the current directory.
    test::WorkInTempDir dir_{"runner"};
};

TEST_F(CalculationRunnerTest, ExampleSystemWritesItsUnknownsAndAFinishedLog) {
    const RunResult run = Calculate(MakeGrid(kExample), kGauss);
    EXPECT_EQ(run.Outcome, RunOutcome::Finished);
    // x_0 = -4/2 = -2 and x_1 = 3 are exact in binary, which is why the residual line below can be
    // expected to read exactly 0.
    const std::vector<std::pair<int, std::string>> x = {{1, "-2"}, {2, "3"}};
    EXPECT_EQ(run.X, x);
    // No clock ticks here, so no stage lasts a second and no stage line appears.
    const std::vector<std::string> log = {"Решение ZYNT: " + kGauss, "Порядок системы: 2",
                                          "Среднеквадратичная погрешность 0", "Общее время расчета: 00:00",
                                          kFinishedRule};
    EXPECT_EQ(run.Log, log);
}

// The parameter is an index into MethodNames.
class EveryMethodTest : public CalculationRunnerTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryMethodTest, SolvesTheExample) {
    const std::string& method = MethodNames[static_cast<std::size_t>(GetParam())];
    const RunResult run = Calculate(MakeGrid(kExample), method);
    ASSERT_EQ(run.Outcome, RunOutcome::Finished) << ::testing::PrintToString(run.Log);
    const std::vector<std::pair<int, std::string>> x = {{1, "-2"}, {2, "3"}};
    EXPECT_EQ(run.X, x);
    // Stops here on a short log, before front and back are read. Only the two ends are compared,
    // so a method may write lines of its own between them.
    ASSERT_GE(run.Log.size(), 3u);
    EXPECT_EQ(run.Log.front(), "Решение ZYNT: " + method);
    EXPECT_EQ(run.Log.back(), kFinishedRule);
    EXPECT_EQ(ClosingLineCount(run.Log), 0);
}

// Range leaves out its end, so the indices run from 0 to MethodCount - 1 and a newly registered
// method is covered once the count includes it.
INSTANTIATE_TEST_SUITE_P(AllMethods, EveryMethodTest, ::testing::Range(0, MethodCount));

TEST_F(CalculationRunnerTest, EveryUnknownIsWrittenAZeroOneAsAnEmptyCell) {
    // x_0 = 0, x_1 = 3: the zero unknown is written too, so no earlier text survives beside this run's
    const RunResult run = Calculate(MakeGrid({{"5", "", ""}, {"", "1", "-3"}}), kGauss);
    EXPECT_EQ(run.Outcome, RunOutcome::Finished);
    const std::vector<std::pair<int, std::string>> x = {{1, ""}, {2, "3"}};
    EXPECT_EQ(run.X, x);
    EXPECT_TRUE(run.Failure.Cause.empty());
}

struct CauseCase {
    // Becomes part of the test's name, so it must be unique within the table and made of letters,
    // digits or underscores.
    const char* Label;
    Cells System;
    // An index into MethodNames; a negative one stands for an empty method name.
    int Method;
    std::string OrderText;  // empty: the grid's own
    int Precision;
    std::string Cause;
    int Row, Col;  // the cell to blame, 0 for none
};

class FailureCauseTest : public CalculationRunnerTest, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(FailureCauseTest, SaysWhyAndPointsAtTheCellToBlame) {
    const CauseCase& c = GetParam();
    // SetUp has already reset Precision, so the case's value is the one the run sees, and TearDown
    // removes it again.
    Precision.store(static_cast<std::uint16_t>(c.Precision));
    const std::string method = c.Method < 0 ? std::string() : MethodNames[static_cast<std::size_t>(c.Method)];
    const RunResult run = Calculate(MakeGrid(c.System), method, c.OrderText);
    // The exact outcome is left to FailureTest; the matter here is the cause and the cell it
    // points at.
    EXPECT_NE(run.Outcome, RunOutcome::Finished);
    EXPECT_EQ(run.Failure.Cause, c.Cause);
    EXPECT_EQ(run.Failure.Row, c.Row);
    EXPECT_EQ(run.Failure.Col, c.Col);
    // the log keeps its one closing line and nothing more
    EXPECT_EQ(ClosingLineCount(run.Log), 1) << ::testing::PrintToString(run.Log);
}

// With two rows, column 3 is the free term, which the messages call B. In the cases with
// proportional rows, subtracting twice the first row leaves a pivot of 4 - 2·2 = 0; the free term
// then leaves 6 - 2·3 = 0 or 7 - 2·3 = 1, so both 0/0 and 1/0 must give the same cause.
// DivergentIteration has 3 beside a diagonal of 1, so the error grows with every sweep until it
// overflows. 1E400 and -1E309 are well-formed numbers, but lie beyond the largest double, about
// 1.8E308.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureCauseTest,
    ::testing::Values(
        CauseCase{"CoefficientNotANumber", {{"2", "1", "4"}, {"", "abc", "-3"}}, 0, "", 0,
                  "Строка 2, столбец 2: «abc» — не число", 2, 2},
        CauseCase{"FreeTermNotANumber", {{"2", "", "4"}, {"", "1", "3..1"}}, 7, "", 0,
                  "Строка 2, столбец B: «3..1» — не число", 2, 3},
        CauseCase{"IterationCellNotANumber", {{"2", "x1", "4"}, {"", "1", "-3"}}, 8, "", 2,
                  "Строка 1, столбец 2: «x1» — не число", 1, 2},
        CauseCase{"OrderNotANumber", kExample, 0, "abc", 0,
                  "Порядок системы «abc» — не целое число (допустимо от 2 до 65532)", 0, 0},
        CauseCase{"OrderOutOfRange", kExample, 0, "70000", 0,
                  "Порядок системы 70000 вне допустимых пределов (допустимо от 2 до 65532)", 0, 0},
        CauseCase{"ZeroPivot", {{"0", "1", "1"}, {"1", "0", "1"}}, 0, "", 0,
                  "Деление на ноль: нулевой ведущий элемент — система вырождена или требует метода с выбором "
                  "главного элемента",
                  0, 0},
        // the second row is twice the first: 0/0 when its free term is too
        CauseCase{"ZeroOverZero", {{"1", "2", "3"}, {"2", "4", "6"}}, 2, "", 2,
                  "Деление на ноль: нулевой ведущий элемент — система вырождена или требует метода с выбором "
                  "главного элемента",
                  0, 0},
        // row exchanges meet a zero pivot only in a singular system: no advice to use them
        CauseCase{"SingularUnderRowExchanges", {{"1", "2", "3"}, {"2", "4", "7"}}, 1, "", 0,
                  "Деление на ноль: нулевой ведущий элемент — система вырождена", 0, 0},
        CauseCase{"ZeroOverZeroUnderRowExchanges", {{"1", "2", "3"}, {"2", "4", "6"}}, 1, "", 1,
                  "Деление на ноль: нулевой ведущий элемент — система вырождена", 0, 0},
        CauseCase{"EmptyRow", {{"1", "1", "1"}, {"", "", "1"}}, 1, "", 0,
                  "Строка 2: все коэффициенты нулевые — система вырождена", 2, 1},
        CauseCase{"ZeroDiagonalInIteration", {{"1", "2", "1"}, {"1", "0", "1"}}, 8, "", 0,
                  "Строка 2, столбец 2: диагональный коэффициент равен нулю — итерации невозможны", 2, 2},
        CauseCase{"DivergentIteration", {{"1", "3", "1"}, {"3", "1", "1"}}, 8, "", 0,
                  "Переполнение: итерации расходятся (матрица не диагонально доминантна?)", 0, 0},
        CauseCase{"CellBeyondDoubles", {{"1", "", "1"}, {"", "1E400", "1"}}, 0, "", 1,
                  "Строка 2, столбец 2: «1E400» — вне диапазона чисел двойной точности", 2, 2},
        CauseCase{"CellBeyondTheArrayDoubles", {{"1", "", "-1E309"}, {"", "1", "1"}}, 7, "", 2,
                  "Строка 1, столбец B: «-1E309» — вне диапазона чисел двойной точности", 1, 3},
        CauseCase{"NoMethod", kExample, -1, "", 0, "Не определен метод ZYNT", 0, 0}),
    [](const ::testing::TestParamInfo<CauseCase>& Info) { return std::string(Info.param.Label); });

TEST_F(CalculationRunnerTest, CellsAndUnknownsUseTheGivenSeparator) {
    // 0,5·x_0 + 1,25 = 0 → x_0 = −2,5; x_1 = 3
    const RunResult run = Calculate(MakeGrid({{"0,5", "", "1,25"}, {"", "1", "-3"}}), kGauss, {}, ',');
    EXPECT_EQ(run.Outcome, RunOutcome::Finished);
    const std::vector<std::pair<int, std::string>> x = {{1, "-2,5"}, {2, "3"}};
    EXPECT_EQ(run.X, x);
}

TEST_F(CalculationRunnerTest, TheResidualLineUsesTheGivenSeparator) {
    // 3·x_0 − 1 = 0 leaves a residual of the rounding of 1/3.
    const RunResult run = Calculate(MakeGrid({{"3", "", "-1"}, {"", "1", "-3"}}), kGauss, {}, ',');
    ASSERT_EQ(run.Outcome, RunOutcome::Finished);
    const std::string prefix = "Среднеквадратичная погрешность ";
    // rfind with start position 0 can match only at the beginning of the line, which makes it a
    // test for the prefix.
    const auto line = std::find_if(run.Log.begin(), run.Log.end(), [&prefix](const std::string& Line) {
        return Line.rfind(prefix, 0) == 0;
    });
    // The iterator is dereferenced next, so a missing line has to end the test here.
    ASSERT_NE(line, run.Log.end());
    const std::string value = line->substr(prefix.size());
    // The check needs a residual with a fractional part. This system has one: with a dot as
    // separator the same cells give 3.92523114670944E-17 in a later test.
    EXPECT_NE(value.find(','), std::string::npos) << value;
    EXPECT_EQ(value.find('.'), std::string::npos) << value;
}

struct FailureCase {
    const char* Label;
    Cells System;
    // The name itself rather than an index, so that the table can hold names the registry does not
    // know.
    std::string Method;
    std::string OrderText;  // empty: the grid's own
    RunOutcome Outcome;
    bool Started;  // whether the run got as far as its header lines
};

class FailureTest : public CalculationRunnerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, EndsWithExactlyOneClosingLineAndWritesNoUnknown) {
    const FailureCase& c = GetParam();
    const RunResult run = Calculate(MakeGrid(c.System), c.Method, c.OrderText);
    EXPECT_EQ(run.Outcome, c.Outcome);
    // No unknown may reach the grid from a failed run, or part of a new solution would stand
    // beside older values.
    EXPECT_TRUE(run.X.empty());
    ASSERT_FALSE(run.Log.empty());
    EXPECT_EQ(run.Log.back(), "Ошибка решения ZYNT");
    EXPECT_EQ(ClosingLineCount(run.Log), 1) << ::testing::PrintToString(run.Log);
    // A bad order or method is refused before the header, which leaves the closing line alone in
    // the log. A bad cell or a zero pivot is met later, with the header already written.
    if (c.Started) {
        EXPECT_EQ(run.Log.front(), "Решение ZYNT: " + c.Method);
    } else {
        EXPECT_EQ(run.Log.size(), 1u) << ::testing::PrintToString(run.Log);
    }
}

// The matrix is the identity with its rows exchanged, and its determinant is -1, so a solution
// exists. Elimination without exchanges still stops at once on the leading 0.
const Cells kSingular = {{"0", "1", "1"}, {"1", "0", "1"}};  // a zero first pivot

// 65533 is one above the highest order allowed. 65538 is 65536 + 2, so cut down to 16 bits it
// would become 2 and fit this grid; it must be refused before any such narrowing.
// OrderBelowTheGridLayout asks for order 2 on a grid laid out for 3, where column 3 still holds a
// coefficient and not the free term.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureTest,
    ::testing::Values(
        FailureCase{"OrderNotANumber", kExample, kGauss, "abc", RunOutcome::Failed, false},
        FailureCase{"OrderOne", kExample, kGauss, "1", RunOutcome::Failed, false},
        FailureCase{"OrderZero", kExample, kGauss, "0", RunOutcome::Failed, false},
        FailureCase{"OrderNegative", kExample, kGauss, "-2", RunOutcome::Failed, false},
        FailureCase{"OrderBeyondTheGrid", kExample, kGauss, "65533", RunOutcome::Failed, false},
        FailureCase{"OrderBeyond16Bits", kExample, kGauss, "65538", RunOutcome::Failed, false},
        FailureCase{"OrderBelowTheGridLayout", {{"1", "", "", "1"}, {"", "1", "", "1"}, {"", "", "1", "1"}},
                    kArrayGauss, "2", RunOutcome::Failed, false},
        FailureCase{"EmptyMethodName", kExample, "", "", RunOutcome::Failed, false},
        FailureCase{"CyrillicOnlyName", kExample, kCyrillicOnlyGauss, "", RunOutcome::Failed, false},
        FailureCase{"CellNotANumber", {{"2", "x", "4"}, {"", "1", "-3"}}, kGauss, "",
                    RunOutcome::Failed, true},
        FailureCase{"ZeroPivot", kSingular, kGauss, "", RunOutcome::Failed, true},
        FailureCase{"ZeroPivotInTheArray", kSingular, kArrayGauss, "", RunOutcome::Failed, true}),
    [](const ::testing::TestParamInfo<FailureCase>& Info) { return std::string(Info.param.Label); });

TEST_F(CalculationRunnerTest, PivotingSolvesWhatAZeroPivotStops) {
    const RunResult run = Calculate(MakeGrid(kSingular), kPivotGauss);
    EXPECT_EQ(run.Outcome, RunOutcome::Finished);
    // With the rows exchanged the system reads x_0 + 1 = 0 and x_1 + 1 = 0.
    const std::vector<std::pair<int, std::string>> x = {{1, "-1"}, {2, "-1"}};
    EXPECT_EQ(run.X, x);
}

// A system of order n with 2 on the diagonal and 1 beside it: every pass has work.
SystemGrid Tridiagonal(std::int32_t n) {
    SystemGrid grid(n);
    for (std::int32_t r = 1; r <= n; ++r) {
        if (r > 1) grid.SetCell(r, r - 1, "1");
        // The diagonal of 4 outweighs its neighbours, 1 + 1 at most, so elimination meets no zero
        // pivot and a run ends early only for the reason a test sets up.
        grid.SetCell(r, r, "4");
        // In the last row, column r + 1 is the free term and not a neighbour.
        if (r < n) grid.SetCell(r, r + 1, "1");
        grid.SetCell(r, n + 1, "-6");
    }
    return grid;
}

TEST_F(CalculationRunnerTest, CancelEndsWithOneLineWritesNoUnknownAndFreesEveryEntry) {
    // Trimming before each count drops idle slabs, so the numbers before and after a run are
    // comparable and entries left behind by a cancelled run would show up as extra slabs.
    TrimEntryPool();
    const std::int64_t slabsBefore = EntryPoolStats().Slabs;
    for (const std::string& method : {kGauss, kBandGauss, kListArrayGauss}) {
        // Adds the method's name to failure messages, which would otherwise not tell the passes of
        // the loop apart.
        SCOPED_TRACE(method);
        // Well inside the forward pass of a 50-row system.
        const RunResult run = Calculate(Tridiagonal(50), method, {}, '.', 70);
        EXPECT_EQ(run.Outcome, RunOutcome::Cancelled);
        EXPECT_TRUE(run.X.empty());
        ASSERT_FALSE(run.Log.empty());
        EXPECT_EQ(run.Log.back(), "Расчет преран");
        EXPECT_EQ(ClosingLineCount(run.Log), 1) << ::testing::PrintToString(run.Log);
        TrimEntryPool();
        EXPECT_EQ(EntryPoolStats().Slabs, slabsBefore);
    }
}

TEST_F(CalculationRunnerTest, CancelWhileTheMatrixIsFreedStillFreesIt) {
    TrimEntryPool();
    const std::int64_t slabsBefore = EntryPoolStats().Slabs;
    // The step trigger is off and the stage name does the cancelling; it has to match the text the
    // run passes to BeginStage exactly.
    const RunResult run = Calculate(Tridiagonal(50), kGauss, {}, '.', -1, "Освобождение памяти");
    // Cancelled does not mean that nothing was written: here the outcome is Cancelled although all
    // 50 unknowns are out.
    EXPECT_EQ(run.Outcome, RunOutcome::Cancelled);
    EXPECT_EQ(run.Log.back(), "Расчет преран");
    EXPECT_EQ(ClosingLineCount(run.Log), 1) << ::testing::PrintToString(run.Log);
    EXPECT_EQ(run.X.size(), 50u);  // the unknowns were out before the freeing began
    TrimEntryPool();
    EXPECT_EQ(EntryPoolStats().Slabs, slabsBefore);
}

TEST_F(CalculationRunnerTest, MemoryGuardEndsTheRunWithNotEnoughMemory) {
    // A named object, so that it lives until the end of the test and covers both runs; an unnamed
    // temporary would be gone before the first one.
    const ScopedMemoryLimit limit(1024);
    for (const std::string& method : {kGauss, kArrayGauss}) {
        SCOPED_TRACE(method);
        const RunResult run = Calculate(Tridiagonal(200), method);
        EXPECT_EQ(run.Outcome, RunOutcome::OutOfMemory);
        EXPECT_TRUE(run.X.empty());
        ASSERT_FALSE(run.Log.empty());
        EXPECT_EQ(run.Log.back(), "Недостаточно памяти");
        EXPECT_EQ(ClosingLineCount(run.Log), 1) << ::testing::PrintToString(run.Log);
    }
}

TEST_F(CalculationRunnerTest, DenseStorageOfOrder60000DoesNotFitThisMachine) {
    // n² entries of 16 bytes or n² doubles: far beyond the memory of the machine.
    SystemGrid grid(60000);
    // Only the diagonal is filled, so the grid itself stays small while the methods ask for dense
    // storage. 60000² is 3.6·10⁹ elements: 57.6·10⁹ bytes at 16 each, 28.8·10⁹ as doubles. The
    // expected outcome rests on the machine having less than that to give.
    for (std::int32_t r = 1; r <= 60000; ++r) grid.SetCell(r, r, "1");
    for (const std::string& method : {kGauss, kArrayGauss}) {
        SCOPED_TRACE(method);
        const RunResult run = Calculate(grid, method);
        EXPECT_EQ(run.Outcome, RunOutcome::OutOfMemory);
        EXPECT_EQ(run.Log.back(), "Недостаточно памяти");
        EXPECT_EQ(ClosingLineCount(run.Log), 1);
    }
}

TEST_F(CalculationRunnerTest, PrecisionSelectsTheStorageOfTheUnknowns) {
    // 3·x_0 − 1 = 0: a double holds 1/3 less exactly than 80 bits do.
    const Cells third = {{"3", "", "-1"}, {"", "1", "-3"}};
    // Returns the text after the prefix, or an empty string if the log has no such line.
    const auto residual = [](const RunResult& R) {
        const auto it = std::find_if(R.Log.begin(), R.Log.end(), [](const std::string& L) {
            return L.rfind("Среднеквадратичная погрешность ", 0) == 0;
        });
        return it == R.Log.end() ? std::string() : it->substr(std::string("Среднеквадратичная погрешность ").size());
    };
    Precision.store(0);
    const RunResult real = Calculate(MakeGrid(third), kGauss);
    // Precision is the only difference between the two runs, so a change in the residual can come
    // only from how the unknowns are stored.
    Precision.store(2);
    const RunResult extended = Calculate(MakeGrid(third), kGauss);
    ASSERT_EQ(real.Outcome, RunOutcome::Finished);
    ASSERT_EQ(extended.Outcome, RunOutcome::Finished);
    EXPECT_EQ(real.X, extended.X);  // 15 digits hide the difference ...
    // The double nearest to 1/3 is about 1.85E-17 too small, so 3·x_0 - 1 leaves 5.55E-17 in the
    // first equation while the second leaves 0. The root mean square over the two equations is
    // 5.55E-17/√2, about 3.925E-17.
    EXPECT_EQ(residual(real), "3.92523114670944E-17");  // ... the residual shows it
    EXPECT_NE(residual(extended), residual(real));
}

TEST_F(CalculationRunnerTest, TheIterationSettingsOfTheInputReachTheRunAndALimitEndsItWithItsCause) {
    // x_0 + 0.99·x_1 − 1 = 0 twice over: some 600 sweeps at ω = 1
    const Cells slow = {{"1", "0,99", "-1"}, {"0,99", "1", "-1"}};  // in the run's notation
    const auto run = [&](const TIterationSettings& Settings, std::uint64_t* Sweeps = nullptr) {
        ProgressModel model;
        struct Counter final : TProgressChannel {
            DirectProgressChannel Direct;
            std::uint64_t Last = 0;
            explicit Counter(ProgressModel& M) : Direct(M) {}
            void StartRun(std::uint16_t N) override { Direct.StartRun(N); }
            void BeginStage(const std::string& Name) override { Direct.BeginStage(Name); }
            void StepProgress(int Value) override { Direct.StepProgress(Value); }
            void SetProgressMax(int M) override { Direct.SetProgressMax(M); }
            void SetStageText(const std::string& Text) override { Direct.SetStageText(Text); }
            void AddLine(const std::string& Text) override { Direct.AddLine(Text); }
            void FinishRun(const std::string& Text) override { Direct.FinishRun(Text); }
            void EndRun(const std::string& Text) override { Direct.EndRun(Text); }
            // Keeps the number of the latest sweep and does not pass it on, so after the run Last
            // tells how many sweeps were reported.
            void ReportSweep(std::uint64_t Sweep, Extended) override { Last = Sweep; }
        } channel(model);
        RunResult result;
        CalculationInput input{MethodNames[9], "2", MakeGrid(slow).Copy(), ','};
        // Set after the braces, which fill only the method, order, cells and separator.
        input.Iterations = Settings;
        result.Outcome = RunCalculation(input, channel, [](int, std::string_view) {}, &result.Failure);
        result.Log = model.Log();
        if (Sweeps) *Sweeps = channel.Last;
        return result;
    };
    std::uint64_t classic = 0, relaxed = 0;
    // The sweep counts can be compared only if both runs converged, so each must finish before the
    // test goes on.
    ASSERT_EQ(run(TIterationSettings{}, &classic).Outcome, RunOutcome::Finished);
    TIterationSettings settings;
    settings.Omega = 1.3;
    ASSERT_EQ(run(settings, &relaxed).Outcome, RunOutcome::Finished);
    EXPECT_LT(relaxed, classic) << "ω did not reach the method";

    // ω is still 1.3 from the run above. The limit has to lie below the number of sweeps that run
    // needs, or the method would converge before reaching it.
    settings.MaxSweeps = 50;
    const RunResult limited = run(settings);
    EXPECT_EQ(limited.Outcome, RunOutcome::Failed);
    EXPECT_EQ(limited.Log.back(), "Ошибка решения ZYNT");
    EXPECT_EQ(ClosingLineCount(limited.Log), 1);
    // Only the beginning is compared, since the residual reached after 50 sweeps follows in the
    // text.
    EXPECT_EQ(limited.Failure.Cause.rfind("Достигнут предел в 50 итераций: среднеквадратичная погрешность ", 0), 0u)
        << limited.Failure.Cause;
    EXPECT_NE(limited.Failure.Cause.find("больше допустимой 0,00001"), std::string::npos)
        << "written with the run's separator: " << limited.Failure.Cause;
    EXPECT_EQ(limited.Failure.Row, 0);

    // 2 is the excluded end of the allowed range. It is refused before the header, so the closing
    // line stands alone in the log, and the sweep limit still set to 50 plays no part.
    settings.Omega = 2;
    const RunResult refused = run(settings);
    EXPECT_EQ(refused.Outcome, RunOutcome::Failed);
    EXPECT_EQ(refused.Log, std::vector<std::string>{"Ошибка решения ZYNT"});
    EXPECT_EQ(refused.Failure.Cause, "Параметр релаксации ω должен быть больше 0 и меньше 2");
}

} // namespace
} // namespace zynt
