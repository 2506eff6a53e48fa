/*
 * Runs RunAnalysis on small systems given as cell texts and checks the outcome, the suggested
 * method, the failure and the log. Analyse builds a fresh ProgressModel for each run and puts
 * CancellingChannel in front of its direct channel, so a test can have cancel clicked at a chosen
 * step. What the run left behind comes back by value in Analysed, after the model is gone.
 */
#include "app/AnalysisRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/GridCopy.h"
#include "model/SystemGrid.h"
#include "progress/DirectProgressChannel.h"
#include "progress/ProgressModel.h"
#include "solvers/MethodRegistry.h"

namespace zynt {
namespace {

using Cells = std::vector<std::vector<std::string>>;  // per row: n coefficients, then B

// The row count gives the order n, so the last text of a row of n + 1 lands in the free-term
// column. Grid cells count from 1: "abc" as the third text of the second row becomes cell (2, 3).
SystemGrid MakeGrid(const Cells& Rows) {
    SystemGrid grid(static_cast<std::int32_t>(Rows.size()));
    for (std::size_t r = 0; r < Rows.size(); ++r)
        for (std::size_t c = 0; c < Rows[r].size(); ++c)
            grid.SetCell(static_cast<std::int32_t>(r + 1), static_cast<std::int32_t>(c + 1), Rows[r][c]);
    return grid;
}

/// Clicks the cancel button before step CancelAtStep.
class CancellingChannel final : public TProgressChannel {
public:
    explicit CancellingChannel(DirectProgressChannel& Inner) : Inner_(Inner) {}
    long CancelAtStep = -1;
    long Steps = 0;
    void StartRun(std::uint16_t N) override { Inner_.StartRun(N); }
    void BeginStage(const std::string& Name) override { Inner_.BeginStage(Name); }
    void StepProgress(int Value) override {
        // The count is compared before it is raised, so 310 clicks ahead of the 311th call; the
        // default -1 matches no step.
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

struct Analysed {
    RunOutcome Outcome;
    TSystemAnalysis Analysis;
    RunFailure Failure;
    std::vector<std::string> Log;
};

Analysed Analyse(const SystemGrid& Grid, char Separator = '.', long CancelAtStep = -1) {
    ProgressModel model;
    DirectProgressChannel direct(model);
    CancellingChannel channel(direct);
    channel.CancelAtStep = CancelAtStep;
    Analysed a;
    a.Outcome = RunAnalysis(Grid.Copy(), Separator, channel, a.Analysis, &a.Failure);
    // The model is local to this call, so its log has to be copied out before returning.
    a.Log = model.Log();
    return a;
}

bool Has(const std::vector<std::string>& Log, const std::string& Line) {
    return std::find(Log.begin(), Log.end(), Line) != Log.end();
}

// The system a method without exchanges gets wrong: a 1e-20 pivot.
TEST(AnalysisRunner, ATinyPivotAsksForPivotingInTheLog) {
    // The exact solution is close to x = y = z = 1, since each row then sums to about zero; only
    // the order of the rows makes elimination lose it.
    const SystemGrid grid = MakeGrid({{"1e-20", "1", "1", "-2"}, {"1", "1", "0", "-2"}, {"0", "1", "3", "-4"}});
    const Analysed a = Analyse(grid);
    ASSERT_EQ(a.Outcome, RunOutcome::Finished);
    EXPECT_EQ(a.Analysis.SuggestedMethod, 1) << a.Analysis.Reason;
    EXPECT_LT(a.Analysis.PivotRatio, kTinyPivotRatio);
    EXPECT_EQ(a.Log.front(), "Анализ системы");
    EXPECT_TRUE(Has(a.Log, "Рекомендуемый метод: " + MethodNames[1]));
    EXPECT_TRUE(Has(a.Log, "Порядок системы: 3"));
    EXPECT_EQ(a.Log.back(), std::string(47, '-'));  // a finished run's closing rule
}

TEST(AnalysisRunner, ACellThatIsNoNumberFailsNamingIt) {
    const SystemGrid grid = MakeGrid({{"2", "1", "1"}, {"1", "4", "abc"}});
    const Analysed a = Analyse(grid);
    EXPECT_EQ(a.Outcome, RunOutcome::Failed);
    EXPECT_EQ(a.Failure.Row, 2);
    EXPECT_EQ(a.Failure.Col, 3);
    EXPECT_EQ(a.Failure.Cause, "Строка 2, столбец B: «abc» — не число");
    EXPECT_EQ(a.Log.back(), AnalysisFailedText);
}

TEST(AnalysisRunner, CancelEndsWithOneLine) {
    SystemGrid grid(300);
    for (std::int32_t r = 1; r <= 300; ++r) grid.SetCell(r, r, "2");
    // The cancel comes after 310 counted steps, more than the 300 rows, so the analysis must
    // report more steps than one per row for this test to reach it.
    const Analysed a = Analyse(grid, '.', 310);
    EXPECT_EQ(a.Outcome, RunOutcome::Cancelled);
    EXPECT_EQ(a.Log.back(), AnalysisCancelledText);
    // A cancelled run is no failure, so it leaves no cause behind.
    EXPECT_TRUE(a.Failure.Cause.empty());
}

} // namespace
} // namespace zynt
