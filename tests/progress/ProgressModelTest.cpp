#include "progress/DirectProgressChannel.h"
#include "progress/ProgressModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace zynt {
namespace {

const std::string kRule(47, '-');

TEST(FormatElapsed, MinutesSecondsAndHours) {
    const struct {
        std::int32_t Seconds;
        const char* Text;
    } Cases[] = {{0, "00:00"},       {59, "00:59"},       {60, "01:00"},         {61, "01:01"},
                 {3599, "59:59"},    {3600, "01:00:00"},  {36061, "10:01:01"},   {360000, "100:00:00"}};
    for (const auto& C : Cases) EXPECT_EQ(FormatElapsed(C.Seconds), C.Text) << C.Seconds << " s";
}

// Records what a view would be told, in order.
class RecordingObserver : public ProgressObserver {
public:
    explicit RecordingObserver(const ProgressModel& Model) : Model_(Model) {}
    void ElementChanged(ProgressElement Element) override {
        if (Element == ProgressElement::Visible) Events.push_back(Model_.Visible() ? "show" : "hide");
    }
    void LineAdded(const std::string& Line) override { Events.push_back("line " + Line); }
    void LogCleared() override { Events.push_back("clear"); }
    std::vector<std::string> Events;

private:
    const ProgressModel& Model_;
};

class ProgressModelTest : public ::testing::Test {
protected:
    void Ticks(int Count) {
        for (int i = 0; i < Count; ++i) Channel.Tick();
    }
    void Steps(int Count) {
        for (int i = 0; i < Count; ++i) Channel.StepProgress();
    }

    ProgressModel Model;
    DirectProgressChannel Channel{Model};
};

TEST_F(ProgressModelTest, IdleWindow) {
    EXPECT_FALSE(Model.Running);
    EXPECT_EQ(Model.StageLabel(), "Этап расчета");
    EXPECT_EQ(Model.PercentLabel(), "0 %");
    EXPECT_EQ(Model.TimeLabel(), "00:00");
    EXPECT_EQ(Model.BarMax(), 100);
    EXPECT_EQ(Model.BarPosition(), 0);
    EXPECT_FALSE(Model.ClockOn());
    // "Отмена" closes the window; it does not cancel.
    EXPECT_EQ(Model.ButtonCaption(), "Отмена");
    Model.SetVisible(true);
    EXPECT_TRUE(Channel.CancelClick());
    EXPECT_FALSE(Model.Visible());
    EXPECT_FALSE(Model.Running);
}

TEST_F(ProgressModelTest, StartRunResetsTheRunButKeepsBarAndLabels) {
    Channel.StartRun(5);
    Channel.BeginStage("Прямой ход");
    Steps(3);
    Ticks(4);
    Channel.FinishRun("Расчет закончен");
    ASSERT_EQ(Model.ButtonCaption(), "Закрыть");
    Channel.CancelClick();
    ASSERT_FALSE(Model.Visible());
    Model.ShowPosition(2);

    RecordingObserver Observer(Model);
    Model.SetObserver(&Observer);
    Channel.StartRun(7);
    EXPECT_TRUE(Model.Running);
    EXPECT_TRUE(Model.Visible());
    EXPECT_TRUE(Model.ClockOn());
    EXPECT_EQ(Model.ButtonCaption(), "Прервать");
    EXPECT_EQ(Model.TimeLabel(), "00:00");
    EXPECT_EQ(Model.Seconds(), 0);
    EXPECT_EQ(Model.StageStart(), 0);
    EXPECT_EQ(Model.BarMax(), 7);
    EXPECT_TRUE(Model.Log().empty());
    EXPECT_EQ(Observer.Events, (std::vector<std::string>{"show", "clear"}));
    // Untouched until the first stage.
    EXPECT_EQ(Model.BarPosition(), 2);
    EXPECT_EQ(Model.PercentLabel(), "40 %");
    EXPECT_EQ(Model.StageLabel(), "Расчет закончен");
    Model.SetObserver(nullptr);
}

TEST_F(ProgressModelTest, PercentRoundsHalvesToEven) {
    const struct {
        int Max;
        std::vector<int> Values; // 0: one step
        std::vector<const char*> Labels;
    } Cases[] = {
        {3, {0, 0, 0}, {"33 %", "67 %", "100 %"}},
        {8, {0, 0, 0, 0, 0}, {"12 %", "25 %", "38 %", "50 %", "62 %"}},
        {100, {57}, {"57 %"}},
        {200, {1, 3, 5}, {"0 %", "2 %", "2 %"}},
        {40000, {1, 20001}, {"0 %", "50 %"}},
    };
    for (const auto& C : Cases) {
        Channel.StartRun(10);
        Channel.SetProgressMax(C.Max);
        Channel.BeginStage("Stage");
        for (std::size_t i = 0; i < C.Values.size(); ++i) {
            Channel.StepProgress(C.Values[i]);
            EXPECT_EQ(Model.PercentLabel(), C.Labels[i]) << "maximum " << C.Max << ", call " << i;
        }
    }
}

// The percentage is worked out with integers away from exact halves; it must
// be the 80-bit quotient's rounding everywhere, including the maxima whose
// halves are no binary fractions (200, 40000) and the largest int.
TEST(ProgressPercent, IsTheEightyBitQuotientRoundedToEven) {
    auto EightyBit = [](int Position, int Max) {
        const long double P = static_cast<long double>(Position) / static_cast<long double>(Max) * 100;
        return static_cast<int>(std::nearbyint(P));
    };
    std::vector<int> Maxima;
    for (int M = 1; M <= 1000; ++M) Maxima.push_back(M);
    for (int M : {4096, 40000, 65531, 65532, 99999, 1 << 20, 2147483647}) Maxima.push_back(M);
    for (int M : Maxima) {
        const long long Stride = M <= 1000 ? 1 : M / 997 + 1;
        for (long long Step = 0; Step <= M; Step += Stride) {
            const int P = static_cast<int>(Step);
            ASSERT_EQ(ProgressModel::Percent(P, M), EightyBit(P, M)) << P << " of " << M;
            // the last steps and the halves, where a stride would jump over them
            for (int Q : {M - P, M / 2, M / 2 + M % 2}) {
                ASSERT_EQ(ProgressModel::Percent(Q, M), EightyBit(Q, M)) << Q << " of " << M;
            }
        }
    }
    EXPECT_EQ(ProgressModel::Percent(5, 0), 0);
}

// A step works the percentage out only where it may change: the label must
// still be every position's own, and be told exactly when it changes, as the
// bar steps on, wraps, jumps back and forth and changes its maximum.
TEST_F(ProgressModelTest, EveryStepShowsItsPercentageAndToldOnlyWhenItChanges) {
    struct LabelCounter : ProgressObserver {
        void ElementChanged(ProgressElement Element) override { Told += Element == ProgressElement::PercentLabel ? 1 : 0; }
        int Told = 0;
    } counter;
    Model.SetObserver(&counter);
    Channel.StartRun(10);
    const auto step = [&](int Value, int Max) {
        const std::string before = Model.PercentLabel();
        const int told = counter.Told;
        Channel.StepProgress(Value);
        const std::string expected = std::to_string(ProgressModel::Percent(Model.BarPosition(), Max)) + " %";
        ASSERT_EQ(Model.PercentLabel(), expected) << "position " << Model.BarPosition() << " of " << Max;
        ASSERT_EQ(counter.Told - told, expected != before ? 1 : 0) << "position " << Model.BarPosition() << " of " << Max;
    };
    for (int max : {1, 3, 8, 99, 100, 101, 200, 997, 40000, 65532}) {
        Channel.SetProgressMax(max);
        Channel.BeginStage("Stage");
        for (int i = 0; i <= max; ++i) step(0, max);  // up to the end and over to 0
        for (int value : {max / 2, max / 3, max, 1, max / 2 + 1}) step(value, max);
        for (int i = 0; i < 5; ++i) step(0, max);
        // a larger bar under the position reached
        Channel.SetProgressMax(2 * max);
        for (int i = 0; i < 5; ++i) step(0, 2 * max);
        // a new stage from where the last one stood
        step(1, 2 * max);
        Channel.BeginStage("Next");
        step(0, 2 * max);
    }
    Model.SetObserver(nullptr);
}

TEST_F(ProgressModelTest, BarStartsOverPastItsMaximumAndHoldsSetPositions) {
    Channel.StartRun(3);
    Channel.BeginStage("Stage");
    Steps(3);
    EXPECT_EQ(Model.BarPosition(), 3);
    Channel.StepProgress();
    EXPECT_EQ(Model.BarPosition(), 0);
    EXPECT_EQ(Model.PercentLabel(), "0 %");
    Channel.StepProgress();
    EXPECT_EQ(Model.PercentLabel(), "33 %");
    // A position beyond the bar stays at its end, below it at its start.
    Channel.StepProgress(9);
    EXPECT_EQ(Model.BarPosition(), 3);
    EXPECT_EQ(Model.PercentLabel(), "100 %");
    Channel.StepProgress(-4);
    EXPECT_EQ(Model.BarPosition(), 0);
    // A lower maximum leaves the position; the next step starts over.
    Channel.StepProgress(3);
    Channel.SetProgressMax(2);
    EXPECT_EQ(Model.BarPosition(), 3);
    EXPECT_EQ(Model.PercentLabel(), "100 %");
    Channel.StepProgress();
    EXPECT_EQ(Model.BarPosition(), 0);
}

TEST_F(ProgressModelTest, StagesOfATickOrMoreAreLoggedUnderTheirLabel) {
    Channel.StartRun(4);
    Channel.BeginStage("Один");
    Channel.BeginStage("Два"); // no tick: no line
    Ticks(2);
    Channel.BeginStage("Три");
    Ticks(1);
    Channel.SetStageText("Итерация 5");
    EXPECT_EQ(Model.StageStart(), 2); // the text does not begin a stage
    Ticks(60);
    Channel.BeginStage("Четыре");
    EXPECT_EQ(Model.Log(), (std::vector<std::string>{"Два: 00:02", "Итерация 5: 01:01"}));
    EXPECT_EQ(Model.StageLabel(), "Четыре");
    EXPECT_EQ(Model.TimeLabel(), "01:03");
}

TEST_F(ProgressModelTest, FirstStageLineNamesTheLabelLeftBeforeTheRun) {
    Channel.StartRun(2);
    Channel.FinishRun("Расчет закончен");
    Channel.StartRun(2);
    Ticks(1);
    Channel.BeginStage("Прямой ход");
    ASSERT_EQ(Model.Log().size(), 1u);
    EXPECT_EQ(Model.Log()[0], "Расчет закончен: 00:01");
}

TEST_F(ProgressModelTest, CancelStopsTheNextStepBeforeTheBarMoves) {
    Channel.StartRun(10);
    Channel.BeginStage("Прямой ход");
    Steps(4);
    EXPECT_FALSE(Channel.CancelClick()); // "Прервать" cancels, the window stays
    EXPECT_FALSE(Model.Running);
    EXPECT_TRUE(Model.Visible());
    try {
        Channel.StepProgress();
        FAIL() << "no EBreakCalcule";
    } catch (const EBreakCalcule& E) {
        EXPECT_STREQ(E.what(), "Расчет прерван");
    }
    EXPECT_THROW(Channel.StepProgress(7), EBreakCalcule);
    EXPECT_EQ(Model.BarPosition(), 4);
    EXPECT_EQ(Model.PercentLabel(), "40 %");

    // A second click changes nothing: still cancelled, still shown, same caption.
    EXPECT_FALSE(Channel.CancelClick());
    EXPECT_FALSE(Model.Running);
    EXPECT_TRUE(Model.Visible());
    EXPECT_EQ(Model.ButtonCaption(), "Прервать");
    // The clock goes on and the other operations still work after a cancel.
    Ticks(1);
    EXPECT_EQ(Model.TimeLabel(), "00:01");
    EXPECT_NO_THROW(Channel.AddLine("Расчет преран"));
    EXPECT_EQ(Model.Log().back(), "Расчет преран");
}

TEST_F(ProgressModelTest, FinishRunLogsTheTotalAndTheRule) {
    RecordingObserver Observer(Model);
    Model.SetObserver(&Observer);
    Channel.StartRun(3);
    Channel.AddLine("Решение ZYNT: Метод Гауcса");
    Channel.BeginStage("Прямой ход");
    Ticks(3);
    Channel.FinishRun("Расчет закончен");
    const std::vector<std::string> Log{"Решение ZYNT: Метод Гауcса", "Прямой ход: 00:03",
                                       "Общее время расчета: 00:03", kRule};
    EXPECT_EQ(Model.Log(), Log);
    EXPECT_EQ(Observer.Events, (std::vector<std::string>{"show", "clear", "line " + Log[0], "line " + Log[1],
                                                         "line " + Log[2], "line " + Log[3]}));
    EXPECT_EQ(Model.StageLabel(), "Расчет закончен");
    EXPECT_EQ(Model.ButtonCaption(), "Закрыть");
    EXPECT_TRUE(Model.Running); // FinishRun leaves it
    EXPECT_FALSE(Model.ClockOn());
    Ticks(5);
    EXPECT_EQ(Model.TimeLabel(), "00:03");
    // "Закрыть" closes the window.
    EXPECT_TRUE(Channel.CancelClick());
    EXPECT_FALSE(Model.Visible());
    EXPECT_EQ(Observer.Events.back(), "hide");
    Model.SetObserver(nullptr);
}

TEST_F(ProgressModelTest, EndRunStopsTheClockAndTurnsTheButtonWithOnlyItsLine) {
    for (const std::string Closing : {"Расчет преран", "Недостаточно памяти", "Ошибка решения ZYNT"}) {
        SCOPED_TRACE(Closing);
        Channel.StartRun(10);
        Channel.AddLine("Решение ZYNT: Метод Гауcса");
        Channel.BeginStage("Прямой ход");
        Steps(4);
        Ticks(2);
        if (Closing == "Расчет преран") {
            EXPECT_FALSE(Channel.CancelClick());
        }
        Channel.EndRun(Closing);
        // the log ends with its one closing line: no stage line, no total, no rule
        EXPECT_EQ(Model.Log(), (std::vector<std::string>{"Решение ZYNT: Метод Гауcса", Closing}));
        EXPECT_FALSE(Model.ClockOn());
        EXPECT_EQ(Model.StageLabel(), Closing);
        EXPECT_EQ(Model.ButtonCaption(), "Закрыть");
        EXPECT_EQ(Model.PercentLabel(), "40 %"); // where it stopped
        Ticks(3);
        EXPECT_EQ(Model.TimeLabel(), "00:02");
        EXPECT_TRUE(Channel.CancelClick()); // the button closes the window now
        EXPECT_FALSE(Model.Visible());
    }
}

TEST_F(ProgressModelTest, EndRunBeforeTheRunStartedOnlyAddsItsLine) {
    // an order text that is no number fails before StartRun: the window stays as the last run left it
    Channel.StartRun(3);
    Channel.FinishRun("Расчет закончен");
    EXPECT_TRUE(Channel.CancelClick());
    Channel.EndRun("Ошибка решения ZYNT");
    EXPECT_EQ(Model.Log().back(), "Ошибка решения ZYNT");
    EXPECT_EQ(Model.StageLabel(), "Расчет закончен");
    EXPECT_FALSE(Model.Visible());
}

TEST_F(ProgressModelTest, ClearLogDuringARunKeepsLaterLines) {
    Channel.StartRun(3);
    Channel.AddLine("Решение ZYNT: Метод Гауcса");
    Model.ClearLog();
    Channel.AddLine("Порядок системы: 3");
    EXPECT_EQ(Model.Log(), (std::vector<std::string>{"Порядок системы: 3"}));
}

TEST(DirectProgressChannel, RealClockTicksOnceASecondWhileTheRunGoes) {
    ProgressModel Model;
    DirectProgressChannel Channel(Model);
    Channel.StartClock();
    Channel.StartRun(2);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto Seconds = [&] {
        std::lock_guard Lock(Channel.Mutex());
        return Model.Seconds();
    };
    while (Seconds() < 1 && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Channel.FinishRun("Расчет закончен");
    const std::int32_t Total = Seconds();
    EXPECT_GE(Total, 1);
    {
        std::lock_guard Lock(Channel.Mutex());
        EXPECT_EQ(Model.Log()[Model.Log().size() - 2], "Общее время расчета: " + FormatElapsed(Total));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(Seconds(), Total) << "the clock ticked after FinishRun";
    Channel.StopClock();
}

} // namespace
} // namespace zynt
