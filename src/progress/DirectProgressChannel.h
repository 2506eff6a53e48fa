#pragma once
// The progress channel applied at once, on the calling thread.
//
// For zynt-solve and the tests: every operation changes the ProgressModel
// before it returns, and the observer hears of it on the same thread. The
// clock ticks from outside: Tick() on demand (a test's clock), or a real
// one-second clock thread started with StartClock(), as zynt-solve uses.
// Changes to the model are serialised by one mutex shared with the clock
// thread and with CancelClick; StepProgress takes no lock, because only the
// calling thread touches the bar and the percentage (read them only there).
// So an observer hears of bar and percentage changes on the stepping thread
// without the lock, and of everything else under it; with a clock thread it
// must expect both threads. Use QueuedProgressChannel
// when the model belongs to a GUI thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "progress/ProgressChannel.h"
#include "progress/ProgressModel.h"

namespace zynt {

class DirectProgressChannel final : public TProgressChannel {
public:
    explicit DirectProgressChannel(ProgressModel& Model);
    ~DirectProgressChannel() override;
    DirectProgressChannel(const DirectProgressChannel&) = delete;
    DirectProgressChannel& operator=(const DirectProgressChannel&) = delete;

    void StartRun(std::uint16_t N) override;
    void BeginStage(const std::string& Name) override;
    void StepProgress(int Value = 0) override;
    void SetProgressMax(int M) override;
    void SetStageText(const std::string& Text) override;
    void AddLine(const std::string& Text) override;
    void FinishRun(const std::string& Text) override;
    void EndRun(const std::string& Text) override;

    /// One tick of the run clock (ignored while the clock is off).
    void Tick();
    /// The cancel button's click, from any thread; see ProgressModel::CancelClick.
    bool CancelClick();

    /// Starts a thread that ticks once a second while the clock is on, the
    /// first tick one second after StartRun. Stopped by StopClock or the destructor.
    void StartClock();
    void StopClock();

    ProgressModel& Model() { return Model_; }
    /// Held while the model changes; hold it to read the model from another thread.
    std::mutex& Mutex() { return Mutex_; }

private:
    void ClockLoop();

    ProgressModel& Model_;
    std::mutex Mutex_;
    std::condition_variable ClockWake_;
    std::thread ClockThread_;
    bool ClockStop_ = false;
    std::chrono::steady_clock::time_point RunStart_{};
    std::uint64_t ClockRun_ = 0; // counts StartRun calls, so a new run restarts the second
};

} // namespace zynt
