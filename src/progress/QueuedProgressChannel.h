#pragma once
// The progress channel of a window that lives on another thread.
//
// The worker calls the channel; every operation except StepProgress is posted,
// in call order, to the window's thread through Post and applied there to the
// ProgressModel (the stage timing therefore never races with the clock).
// StartRun waits until its operation has been applied, so it returns only once
// the window is shown and Running is set.
//
// StepProgress posts nothing. The worker keeps its own copy of the bar
// (position and maximum, updated by its own StartRun, BeginStage and
// SetProgressMax) and publishes the stepped position in one atomic word
// together with an epoch: the number of operations posted so far. The window's
// thread picks the position up in two ways:
//   - every posted operation carries the last position stepped before it and
//     applies it first, so the bar and the percentage reach the state they had
//     at that call before the operation acts (a stage's last step is shown
//     before the next BeginStage resets the bar);
//   - PollBar, called by the view on a short timer, shows the published
//     position only when its epoch equals that of the last applied operation;
//     a position stepped after an operation still in the queue waits for it.
// So the window sees the calls in their order, only with intermediate steps
// skipped. A StepProgress costs a flag test, a few integer operations and one
// atomic store: no lock, no allocation, no message.
//
// SetStageText posts at most one operation at a time. While the window has not
// yet taken up the last posted operation and that operation is a stage text,
// a further SetStageText replaces its text instead of posting: the operation
// then shows the position stepped last and the sweeps reported before the new
// text, then the new text. Any other operation closes it, so a later text is
// posted after that operation. A solver that sets a text on every sweep (the
// iterative methods do, thousands of times a second) thus sends the window
// one text per turn of its event loop, and the window's clock, its input and
// the cancel button are never starved. The window skips the texts it had no
// time for, as it skips steps; the last one always arrives.
//
// One channel serves one window for the window's lifetime; runs reuse it, one
// at a time. The worker must not be the thread that runs the posted functions
// (StartRun would wait for itself), unless Post runs them at once. An executor
// that drops a function instead of running it makes StartRun raise
// std::future_error rather than wait for ever.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "progress/ProgressChannel.h"
#include "progress/ProgressModel.h"

namespace zynt {

class QueuedProgressChannel final : public TProgressChannel {
public:
    /// Post runs a function on the window's thread, later, in the order of the posts.
    using Executor = std::function<void(std::function<void()>)>;

    /// Constructed on the window's thread (it reads the model's bar).
    QueuedProgressChannel(ProgressModel& Model, Executor Post);
    QueuedProgressChannel(const QueuedProgressChannel&) = delete;
    QueuedProgressChannel& operator=(const QueuedProgressChannel&) = delete;

    // Worker thread.
    void StartRun(std::uint16_t N) override;
    void BeginStage(const std::string& Name) override;
    void StepProgress(int Value = 0) override;
    void SetProgressMax(int M) override;
    void SetStageText(const std::string& Text) override;
    void AddLine(const std::string& Text) override;
    void FinishRun(const std::string& Text) override;
    void EndRun(const std::string& Text) override;
    /// Posts nothing: the point is kept and rides, as a copy, with the next
    /// posted operation, which applies the sweeps reported before it first
    /// (as it does the bar's steps). Every run ends with a posted operation,
    /// so no point is lost, and a sweep costs no message of its own.
    void ReportSweep(std::uint64_t Sweep, Extended Rms) override;

    /// Window's thread: shows the latest stepped position when no posted
    /// operation is ahead of it. Returns whether the bar changed.
    bool PollBar();

    ProgressModel& Model() { return Model_; }

private:
    // Apply, preceded by the steps made since the previous operation; moves to the next epoch.
    std::function<void()> Wrap(std::function<void(ProgressModel&)> Apply);
    void ApplySteps(std::uint64_t Word);
    // Posts Apply (Wrap) and closes the open stage text.
    void PostOperation(std::function<void(ProgressModel&)> Apply);

    // A posted stage text that later texts may still replace; shared by the
    // worker and the posted operation, which takes it when it runs.
    struct OpenText {
        std::mutex Mutex;
        bool Taken = false;
        std::string Text;
        std::uint64_t Word = 0;           // the last step made before Text, to show first
        bool Stepped = false;             // whether Word is to be shown
        std::vector<SweepPoint> Sweeps;   // reported before Text, after the post
    };

    ProgressModel& Model_;
    Executor Post_;

    // Worker side.
    int Position_ = 0;
    int Max_ = 100;
    std::uint32_t Epoch_ = 1;
    std::vector<SweepPoint> Sweeps_;  // reported since the last posted operation
    std::shared_ptr<OpenText> OpenText_;  // the last posted operation while it is a stage text

    // Shared: epoch in the high half, position in the low half.
    std::atomic<std::uint64_t> Published_{0};

    // Window side.
    std::uint32_t AppliedEpoch_ = 1;
    std::uint64_t ShownWord_ = 0;
};

} // namespace zynt
