#include "progress/DirectProgressChannel.h"
#include "progress/QueuedProgressChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zynt {
namespace {

// The window's thread in miniature: posted functions wait in a queue until the
// test thread drains it.
class FakeExecutor {
public:
    QueuedProgressChannel::Executor Post() {
        return [this](std::function<void()> F) {
            std::lock_guard Lock(Mutex_);
            Queue_.push_back(std::move(F));
        };
    }
    // Runs at most Count queued functions; returns how many ran.
    int Drain(int Count = 1 << 30) {
        int Ran = 0;
        for (; Ran < Count; ++Ran) {
            std::function<void()> F;
            {
                std::lock_guard Lock(Mutex_);
                if (Queue_.empty()) break;
                F = std::move(Queue_.front());
                Queue_.pop_front();
            }
            F();
        }
        return Ran;
    }
    std::size_t Pending() {
        std::lock_guard Lock(Mutex_);
        return Queue_.size();
    }

private:
    std::mutex Mutex_;
    std::deque<std::function<void()>> Queue_;
};

// Every state a view could paint, one entry per notification.
class StateTrace : public ProgressObserver {
public:
    explicit StateTrace(const ProgressModel& Model) : Model_(Model) {}
    void ElementChanged(ProgressElement) override { Record(); }
    void LineAdded(const std::string&) override { Record(); }
    void LogCleared() override { Record(); }
    std::vector<std::string> States;

private:
    void Record() {
        std::string S = Model_.StageLabel() + "|" + Model_.PercentLabel() + "|" + std::to_string(Model_.BarPosition()) +
                        "/" + std::to_string(Model_.BarMax()) + "|" + Model_.ButtonCaption() + "|" +
                        std::to_string(Model_.Log().size());
        if (!Model_.Log().empty()) S += "|" + Model_.Log().back();
        if (States.empty() || States.back() != S) States.push_back(S);
    }
    const ProgressModel& Model_;
};

// One run as a solver makes it: stages, steps by one and to a position,
// a changed maximum, a stage text, lines.
void Script(TProgressChannel& C) {
    C.StartRun(4);
    C.AddLine("Решение ZYNT: Метод Гауcса");
    C.BeginStage("Прямой ход");
    for (int i = 0; i < 6; ++i) C.StepProgress();
    C.AddLine("после шагов");
    C.SetProgressMax(8);
    C.StepProgress();
    C.StepProgress(5);
    C.SetStageText("Итерация 1");
    C.StepProgress();
    C.BeginStage("Обратный ход");
    C.StepProgress(2);
    C.StepProgress();
    C.FinishRun("Расчет закончен");
}

// Forwards to a channel, now and then giving the other thread a turn first.
class YieldingChannel : public TProgressChannel {
public:
    YieldingChannel(TProgressChannel& Inner, unsigned Seed) : Inner_(Inner), Random_(Seed) {}
    void StartRun(std::uint16_t N) override { Turn(), Inner_.StartRun(N); }
    void BeginStage(const std::string& Name) override { Turn(), Inner_.BeginStage(Name); }
    void StepProgress(int Value) override { Turn(), Inner_.StepProgress(Value); }
    void SetProgressMax(int M) override { Turn(), Inner_.SetProgressMax(M); }
    void SetStageText(const std::string& Text) override { Turn(), Inner_.SetStageText(Text); }
    void AddLine(const std::string& Text) override { Turn(), Inner_.AddLine(Text); }
    void FinishRun(const std::string& Text) override { Turn(), Inner_.FinishRun(Text); }

private:
    void Turn() {
        if (Random_() % 3 == 0) std::this_thread::yield();
    }
    TProgressChannel& Inner_;
    std::mt19937 Random_;
};

bool IsSubsequence(const std::vector<std::string>& Part, const std::vector<std::string>& Whole) {
    std::size_t j = 0;
    for (const std::string& S : Part) {
        while (j < Whole.size() && Whole[j] != S) ++j;
        if (j == Whole.size()) return false;
        ++j;
    }
    return true;
}

// Work calls a queued channel over Model on a worker thread while this thread,
// the window, drains the queue and polls the bar at random moments; then the
// window catches up with everything.
void RunAgainstARandomWindow(ProgressModel& Model, std::mt19937& Random,
                             const std::function<void(TProgressChannel&)>& Work) {
    FakeExecutor Gui;
    QueuedProgressChannel Channel(Model, Gui.Post());
    std::atomic<bool> Done{false};
    std::thread Worker([&] {
        Work(Channel);
        Done = true;
    });
    while (!Done) {
        if (Random() % 2) Gui.Drain(1 + static_cast<int>(Random() % 3));
        if (Random() % 2) Channel.PollBar();
        if (Random() % 4 == 0) std::this_thread::yield();
    }
    Worker.join();
    Gui.Drain();
    Channel.PollBar();
}

TEST(QueuedProgressChannel, StartRunReturnsOnlyOnceTheWindowIsShown) {
    ProgressModel Model;
    FakeExecutor Gui;
    QueuedProgressChannel Channel(Model, Gui.Post());
    std::atomic<bool> Returned{false};
    std::thread Worker([&] {
        Channel.StartRun(5);
        Returned = true;
    });
    while (Gui.Pending() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(Returned) << "StartRun returned before its operation ran";
    EXPECT_FALSE(Model.Visible());
    EXPECT_FALSE(Model.Running);
    Gui.Drain();
    Worker.join();
    EXPECT_TRUE(Returned);
    EXPECT_TRUE(Model.Visible());
    EXPECT_TRUE(Model.Running);
    EXPECT_EQ(Model.BarMax(), 5);
}

// Worker and window on two threads, the window draining and polling at random
// moments: it passes only through states the direct channel passes through, in
// the same order, and ends where the direct channel ends.
TEST(QueuedProgressChannel, WindowSeesTheCallsInOrder) {
    ProgressModel Reference;
    StateTrace ReferenceTrace(Reference);
    Reference.SetObserver(&ReferenceTrace);
    DirectProgressChannel Direct(Reference);
    Script(Direct);

    std::mt19937 Random(7);
    for (int Round = 0; Round < 200; ++Round) {
        ProgressModel Model;
        StateTrace Trace(Model);
        Model.SetObserver(&Trace);
        RunAgainstARandomWindow(Model, Random, [Round](TProgressChannel& Channel) {
            YieldingChannel Yielding(Channel, static_cast<unsigned>(Round));
            Script(Yielding);
        });

        ASSERT_TRUE(IsSubsequence(Trace.States, ReferenceTrace.States)) << "round " << Round;
        EXPECT_EQ(Model.Log(), Reference.Log());
        EXPECT_EQ(Model.StageLabel(), Reference.StageLabel());
        EXPECT_EQ(Model.PercentLabel(), Reference.PercentLabel());
        EXPECT_EQ(Model.BarPosition(), Reference.BarPosition());
        EXPECT_EQ(Model.BarMax(), Reference.BarMax());
    }
}

class QueuedChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // StartRun waits for the window, so it runs on a worker of its own;
        // the other operations only post and may run on the test thread.
        std::thread Worker([this] { Channel.StartRun(3); });
        while (Gui.Pending() == 0) std::this_thread::yield();
        Gui.Drain();
        Worker.join();
    }

    ProgressModel Model;
    FakeExecutor Gui;
    QueuedProgressChannel Channel{Model, Gui.Post()};
};

TEST_F(QueuedChannelTest, StepsAreCoalescedAndPolledWithoutPosting) {
    Channel.BeginStage("Прямой ход");
    Gui.Drain();
    Channel.StepProgress();
    Channel.StepProgress();
    EXPECT_EQ(Gui.Pending(), 0u) << "a step posted a message";
    EXPECT_EQ(Model.BarPosition(), 0);
    EXPECT_TRUE(Channel.PollBar());
    EXPECT_EQ(Model.BarPosition(), 2);
    EXPECT_EQ(Model.PercentLabel(), "67 %");
    EXPECT_FALSE(Channel.PollBar()) << "nothing new to show";
}

TEST_F(QueuedChannelTest, PollWaitsForAQueuedStage) {
    Channel.BeginStage("Прямой ход");
    Gui.Drain();
    Channel.StepProgress();
    Channel.StepProgress();
    Channel.BeginStage("Обратный ход");
    Channel.StepProgress();
    // The step after the queued stage must not reach the bar of the old stage.
    EXPECT_FALSE(Channel.PollBar());
    EXPECT_EQ(Model.StageLabel(), "Прямой ход");
    EXPECT_EQ(Model.BarPosition(), 0);
    Gui.Drain();
    EXPECT_EQ(Model.StageLabel(), "Обратный ход");
    EXPECT_EQ(Model.BarPosition(), 0);
    EXPECT_EQ(Model.PercentLabel(), "0 %");
    EXPECT_TRUE(Channel.PollBar());
    EXPECT_EQ(Model.BarPosition(), 1);
    EXPECT_EQ(Model.PercentLabel(), "33 %");
}

TEST_F(QueuedChannelTest, AStagesLastStepIsShownBeforeTheNextOperation) {
    Channel.BeginStage("Прямой ход");
    Channel.StepProgress();
    Channel.StepProgress();
    Channel.StepProgress();
    Channel.AddLine("строка");
    std::vector<int> PositionAtLine;
    struct : ProgressObserver {
        const ProgressModel* Model;
        std::vector<int>* Out;
        void LineAdded(const std::string&) override { Out->push_back(Model->BarPosition()); }
    } Observer;
    Observer.Model = &Model;
    Observer.Out = &PositionAtLine;
    Model.SetObserver(&Observer);
    Gui.Drain();
    Model.SetObserver(nullptr);
    EXPECT_EQ(PositionAtLine, std::vector<int>{3});
    EXPECT_EQ(Model.PercentLabel(), "100 %");
}

TEST_F(QueuedChannelTest, CancelRaisesOnlyFromTheNextStep) {
    Channel.BeginStage("Прямой ход");
    Channel.StepProgress();
    Gui.Drain();
    Channel.PollBar();
    EXPECT_FALSE(Model.CancelClick());
    EXPECT_THROW(Channel.StepProgress(), EBreakCalcule);
    EXPECT_FALSE(Channel.PollBar()) << "the bar moved after the cancel";
    EXPECT_EQ(Model.BarPosition(), 1);
    // Nothing but StepProgress raises.
    EXPECT_NO_THROW(Channel.BeginStage("Освобождение памяти"));
    EXPECT_NO_THROW(Channel.SetProgressMax(10));
    EXPECT_NO_THROW(Channel.SetStageText("x"));
    EXPECT_NO_THROW(Channel.AddLine("Расчет преран"));
    EXPECT_NO_THROW(Channel.FinishRun("Расчет закончен"));
    Gui.Drain();
    EXPECT_EQ(Model.Log()[0], "Расчет преран");
}

TEST_F(QueuedChannelTest, NextRunContinuesFromThePositionTheWindowShows) {
    Channel.BeginStage("Прямой ход");
    Channel.StepProgress();
    Channel.StepProgress();
    Gui.Drain();
    std::thread Worker([this] { Channel.StartRun(10); });
    while (Gui.Pending() == 0) std::this_thread::yield();
    Gui.Drain();
    Worker.join();
    EXPECT_EQ(Model.BarPosition(), 2); // the last stage's steps reach the window before the new run
    Channel.StepProgress();
    Channel.PollBar();
    EXPECT_EQ(Model.BarPosition(), 3);
    EXPECT_EQ(Model.PercentLabel(), "30 %");
}

TEST_F(QueuedChannelTest, SweepsReachTheWindowAsCopiesInCallOrderAndStayUntilTheNextRun) {
    // what the view reads when it hears of a change: the stage text and the history's last point
    struct : ProgressObserver {
        const ProgressModel* Model;
        std::vector<std::string> Seen;
        void ElementChanged(ProgressElement E) override {
            if (E == ProgressElement::StageLabel) Seen.push_back(Model->StageLabel());
        }
        void SweepsChanged() override {
            const auto& S = Model->Sweeps();
            Seen.push_back(S.empty() ? "cleared" : std::to_string(S.back().Sweep) + ":" + std::to_string(static_cast<double>(S.back().Rms)));
        }
    } Observer;
    Observer.Model = &Model;
    Model.SetObserver(&Observer);
    Channel.BeginStage("Итерационный процесс");
    Extended Rms = 0.5L;
    Gui.Drain();
    for (std::uint64_t k = 1; k <= 3; ++k) {
        Channel.ReportSweep(k, Rms);
        Rms = 0.25L;  // the worker's variable changes; the copy must not
        Channel.SetStageText("sweep " + std::to_string(k));
        Channel.StepProgress(static_cast<int>(k));
        EXPECT_EQ(Gui.Pending(), 1u) << "a sweep posted a message of its own";
        EXPECT_EQ(Model.Sweeps().size(), k - 1) << "applied before the window's thread ran the queue";
        // the window takes up each text in time: every one is shown, after its sweep
        Gui.Drain();
    }
    Channel.ReportSweep(4, 0.125L);
    EXPECT_EQ(Observer.Seen, (std::vector<std::string>{"Итерационный процесс", "1:0.500000", "sweep 1", "2:0.250000",
                                                       "sweep 2", "3:0.250000", "sweep 3"}));
    // the last sweep rides with the run's closing operation
    Channel.EndRun("Ошибка решения ZYNT");
    Gui.Drain();
    EXPECT_EQ(Observer.Seen.end()[-2], "4:0.125000");
    EXPECT_EQ(Observer.Seen.back(), "Ошибка решения ZYNT");
    EXPECT_EQ(Model.Sweeps().size(), 4u) << "the plot keeps the history after the run";
    Observer.Seen.clear();
    std::thread Worker([this] { Channel.StartRun(10); });
    while (Gui.Pending() == 0) std::this_thread::yield();
    Gui.Drain();
    Worker.join();
    Model.SetObserver(nullptr);
    EXPECT_TRUE(Model.Sweeps().empty());
    EXPECT_EQ(std::count(Observer.Seen.begin(), Observer.Seen.end(), "cleared"), 1);
}

// A solver that sets a text on every sweep while the window is busy: the
// texts the window had no time for are replaced in the one queued operation,
// which shows the last text after every sweep reported before it and the last
// step made before it; the window's queue never grows.
TEST_F(QueuedChannelTest, StageTextsTheWindowHasNotTakenUpAreReplacedNotQueued) {
    struct : ProgressObserver {
        const ProgressModel* Model;
        std::vector<std::string> Seen;
        void ElementChanged(ProgressElement E) override {
            if (E == ProgressElement::StageLabel)
                Seen.push_back(Model->StageLabel() + " at " + std::to_string(Model->BarPosition()) + " after " +
                               std::to_string(Model->Sweeps().size()));
        }
    } Observer;
    Observer.Model = &Model;
    Model.SetObserver(&Observer);
    Channel.BeginStage("Итерационный процесс");
    Channel.SetProgressMax(100);
    Gui.Drain();
    Observer.Seen.clear();
    for (std::uint64_t k = 1; k <= 1000; ++k) {
        Channel.ReportSweep(k, 1.0L / static_cast<Extended>(k));
        Channel.SetStageText("sweep " + std::to_string(k));
        Channel.StepProgress(static_cast<int>(k % 100 + 1));
    }
    Channel.ReportSweep(1001, 0.5L);  // rides with the next operation
    EXPECT_EQ(Gui.Pending(), 1u);
    Gui.Drain();
    // the steps after the last text wait for the poll, as after any operation
    EXPECT_EQ(Observer.Seen, std::vector<std::string>{"sweep 1000 at 100 after 1000"});
    EXPECT_TRUE(Channel.PollBar());
    EXPECT_EQ(Model.BarPosition(), 1);
    ASSERT_EQ(Model.Sweeps().size(), 1000u);
    for (std::size_t i = 0; i < Model.Sweeps().size(); ++i) {
        ASSERT_EQ(Model.Sweeps()[i].Sweep, i + 1);
        ASSERT_EQ(Model.Sweeps()[i].Rms, 1.0L / static_cast<Extended>(i + 1));
    }

    // Once taken up, the operation is spent: the next text is posted anew,
    // and any other operation closes a queued text, keeping call order.
    Observer.Seen.clear();
    std::vector<std::string> Lines;
    struct : ProgressObserver {
        const ProgressModel* Model;
        std::vector<std::string>* Out;
        void ElementChanged(ProgressElement E) override {
            if (E == ProgressElement::StageLabel) Out->push_back(Model->StageLabel());
        }
        void LineAdded(const std::string& Line) override { Out->push_back("line " + Line); }
    } Ordered;
    Ordered.Model = &Model;
    Ordered.Out = &Lines;
    Model.SetObserver(&Ordered);
    Channel.SetStageText("a");
    Channel.AddLine("x");
    Channel.SetStageText("b");
    Channel.SetStageText("c");
    Channel.AddLine("y");
    EXPECT_EQ(Gui.Pending(), 4u);
    Gui.Drain();
    Model.SetObserver(nullptr);
    EXPECT_EQ(Lines, (std::vector<std::string>{"a", "line x", "c", "line y"}));
    EXPECT_EQ(Model.Sweeps().size(), 1001u);
}

// Sweeps with a text each and a line between them, the window draining and
// polling at random moments on its own thread: it shows texts only in call
// order, skips none of the sweeps or lines, and ends where the direct channel ends.
TEST(QueuedProgressChannel, TextsOfEverySweepReachTheWindowInOrder) {
    const auto Sweeps = [](TProgressChannel& C) {
        C.StartRun(100);
        C.BeginStage("Итерационный процесс");
        for (std::uint64_t k = 1; k <= 300; ++k) {
            C.ReportSweep(k, 1.0L / static_cast<Extended>(k));
            C.SetStageText("sweep " + std::to_string(k));
            C.StepProgress(static_cast<int>(k % 100));
            if (k == 150) C.AddLine("half way");
        }
        C.FinishRun("Расчет закончен");
    };
    struct Labels : ProgressObserver {
        const ProgressModel* Model = nullptr;
        std::vector<std::string> Seen;
        void ElementChanged(ProgressElement E) override {
            if (E == ProgressElement::StageLabel && (Seen.empty() || Seen.back() != Model->StageLabel()))
                Seen.push_back(Model->StageLabel());
        }
        void LineAdded(const std::string& Line) override { Seen.push_back("line " + Line); }
    };
    ProgressModel Reference;
    Labels ReferenceLabels;
    ReferenceLabels.Model = &Reference;
    Reference.SetObserver(&ReferenceLabels);
    DirectProgressChannel Direct(Reference);
    Sweeps(Direct);

    std::mt19937 Random(11);
    for (int Round = 0; Round < 50; ++Round) {
        ProgressModel Model;
        Labels Seen;
        Seen.Model = &Model;
        Model.SetObserver(&Seen);
        RunAgainstARandomWindow(Model, Random, Sweeps);
        ASSERT_TRUE(IsSubsequence(Seen.Seen, ReferenceLabels.Seen)) << "round " << Round;
        ASSERT_EQ(Model.Sweeps().size(), 300u) << "round " << Round;
        EXPECT_EQ(Model.Sweeps().back().Sweep, 300u);
        EXPECT_EQ(Model.Log(), Reference.Log());
        EXPECT_EQ(Model.StageLabel(), Reference.StageLabel());
        EXPECT_EQ(Model.BarPosition(), Reference.BarPosition());
    }
}

} // namespace
} // namespace zynt
