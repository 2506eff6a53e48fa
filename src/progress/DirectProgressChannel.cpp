/*
 * Forwards each progress call to one ProgressModel and can drive that model's seconds from a
 * background thread. Calls that switch the run clock on or off change the model under the mutex,
 * then wake the thread, which rereads the state and either sleeps or waits for its next deadline.
 */
#include "progress/DirectProgressChannel.h"

namespace zynt {

DirectProgressChannel::DirectProgressChannel(ProgressModel& Model) : Model_(Model) {}

DirectProgressChannel::~DirectProgressChannel() { StopClock(); }

void DirectProgressChannel::StartRun(std::uint16_t N) {
    {
        std::lock_guard Lock(Mutex_);
        Model_.StartRun(N);
        // A restart can leave the clock on throughout, so the changed count is what makes
        // ClockLoop drop the old run's deadline.
        ++ClockRun_;
        RunStart_ = std::chrono::steady_clock::now();
    }
    ClockWake_.notify_all();
}

void DirectProgressChannel::BeginStage(const std::string& Name) {
    std::lock_guard Lock(Mutex_);
    Model_.BeginStage(Name);
}

void DirectProgressChannel::StepProgress(int Value) { Model_.StepProgress(Value); }

void DirectProgressChannel::SetProgressMax(int M) {
    std::lock_guard Lock(Mutex_);
    Model_.SetProgressMax(M);
}

void DirectProgressChannel::SetStageText(const std::string& Text) {
    std::lock_guard Lock(Mutex_);
    Model_.SetStageText(Text);
}

void DirectProgressChannel::AddLine(const std::string& Text) {
    std::lock_guard Lock(Mutex_);
    Model_.AddLine(Text);
}

void DirectProgressChannel::FinishRun(const std::string& Text) {
    {
        std::lock_guard Lock(Mutex_);
        Model_.FinishRun(Text);
    }
    ClockWake_.notify_all();
}

void DirectProgressChannel::EndRun(const std::string& Text) {
    {
        std::lock_guard Lock(Mutex_);
        Model_.EndRun(Text);
    }
    ClockWake_.notify_all();
}

void DirectProgressChannel::Tick() {
    std::lock_guard Lock(Mutex_);
    Model_.Tick();
}

bool DirectProgressChannel::CancelClick() {
    std::lock_guard Lock(Mutex_);
    return Model_.CancelClick();
}

void DirectProgressChannel::StartClock() {
    std::lock_guard Lock(Mutex_);
    if (ClockThread_.joinable()) return;
    // Cleared here so that the clock can be started again after StopClock.
    ClockStop_ = false;
    ClockThread_ = std::thread([this] { ClockLoop(); });
}

void DirectProgressChannel::StopClock() {
    {
        std::lock_guard Lock(Mutex_);
        if (!ClockThread_.joinable()) return;
        ClockStop_ = true;
    }
    ClockWake_.notify_all();
    // Joined with the mutex released: ClockLoop must retake it to return from its wait and see
    // ClockStop_, so joining under the lock would deadlock.
    ClockThread_.join();
}

void DirectProgressChannel::ClockLoop() {
    std::unique_lock Lock(Mutex_);
    while (!ClockStop_) {
        if (!Model_.ClockOn()) {
            ClockWake_.wait(Lock);
            continue;
        }
        // Seconds count from StartRun; a new run starts the count over.
        const std::uint64_t Run = ClockRun_;
        // With Seconds() at 5, the next tick is due 6 seconds after RunStart_.
        auto Next = RunStart_ + std::chrono::seconds(1 + Model_.Seconds());
        while (!ClockStop_ && Model_.ClockOn() && ClockRun_ == Run) {
            // An early wake, by notification or spurious, adds no tick; the loop conditions are
            // simply tested again.
            if (ClockWake_.wait_until(Lock, Next) == std::cv_status::timeout) {
                Model_.Tick();
                // Advancing the deadline rather than reading the time again keeps late wakes from
                // adding up.
                Next += std::chrono::seconds(1);
            }
        }
    }
}

} // namespace zynt
