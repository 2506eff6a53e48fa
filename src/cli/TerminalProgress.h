#pragma once
// The progress window of zynt-solve: the log on stderr, line by line as it is
// written, and on a terminal a live line with the stage, the percentage and
// the elapsed time.
//
// It observes the ProgressModel behind a DirectProgressChannel. The bar
// changes on the calculating thread at every step, so those callbacks only
// store numbers; a display thread repaints the live line a few times a second.
// The live line is erased before every log line and when the display stops.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "progress/ProgressModel.h"

namespace zynt {

class TerminalProgress final : public ProgressObserver {
public:
    /// Writes to the descriptor Fd; Live turns the live line on.
    TerminalProgress(ProgressModel& Model, int Fd, bool Live);
    ~TerminalProgress() override;
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void ElementChanged(ProgressElement Element) override;
    void LineAdded(const std::string& Line) override;

    /// Erases the live line and stops repainting it. Idempotent.
    void Stop();

private:
    void DisplayLoop();
    void EraseLocked();
    void PaintLocked();
    void WriteAll(const std::string& Text) const;

    ProgressModel& Model_;
    const int Fd_;
    const bool Live_;

    // Stored by the model's callbacks.
    std::atomic<int> Position_{0};
    std::atomic<int> Max_{100};
    std::atomic<std::int32_t> Seconds_{0};
    std::atomic<bool> ClockOn_{false};

    std::mutex Mutex_;  // the descriptor, the stage text and the display state
    std::condition_variable Wake_;
    std::string Stage_;
    std::string Shown_;        // the live line as last painted; empty when erased
    bool Stopped_ = false;
    std::thread Display_;
};

} // namespace zynt
