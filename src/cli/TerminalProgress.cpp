/*
 * Shares one descriptor between permanent log lines and a status line that a second thread
 * repaints. The callbacks leave their values in atomics or, for the stage text, under Mutex_, and
 * PaintLocked builds the line from them. Shown_ records what is on the screen, so it can be erased
 * before other output. Methods ending in Locked expect the caller to hold Mutex_.
 */
#include "cli/TerminalProgress.h"

#include <cerrno>
#include <chrono>

#include <sys/ioctl.h>
#include <unistd.h>

#include "progress/ProgressChannel.h"

namespace zynt {

namespace {

constexpr auto kRepaintInterval = std::chrono::milliseconds(200);
constexpr const char* kEraseLine = "\r\x1b[K";

// Keeps at most Columns characters of a UTF-8 text, whole characters only.
std::string FitToColumns(const std::string& Text, std::size_t Columns) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(Text[i]);
        // Bytes of the form 10xxxxxx continue a character, so a two-byte letter counts once and
        // the cut falls before a lead byte.
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte
        if (characters == Columns) return Text.substr(0, i);
        ++characters;
    }
    return Text;
}

} // namespace

TerminalProgress::TerminalProgress(ProgressModel& Model, int Fd, bool Live)
    : Model_(Model), Fd_(Fd), Live_(Live), Stage_(Model.StageLabel()) {
    // Started in the body, when every member the loop uses has been initialised.
    if (Live_) Display_ = std::thread([this] { DisplayLoop(); });
}

TerminalProgress::~TerminalProgress() { Stop(); }

void TerminalProgress::Stop() {
    {
        std::lock_guard lock(Mutex_);
        if (Stopped_) return;
        Stopped_ = true;
        EraseLocked();
    }
    // The mutex is released by now: DisplayLoop must take it again to see Stopped_ and return, so
    // joining under the lock would deadlock.
    Wake_.notify_all();
    if (Display_.joinable()) Display_.join();
}

void TerminalProgress::ElementChanged(ProgressElement Element) {
    if (!Live_) return;
    switch (Element) {
    case ProgressElement::Bar:
    case ProgressElement::PercentLabel:
        // The bar is changed only by the calculating thread, which is the caller here.
        Position_.store(Model_.BarPosition(), std::memory_order_relaxed);
        Max_.store(Model_.BarMax(), std::memory_order_relaxed);
        break;
    case ProgressElement::StageLabel: {
        std::lock_guard lock(Mutex_);
        Stage_ = Model_.StageLabel();
        break;
    }
    case ProgressElement::TimeLabel:
        Seconds_.store(Model_.Seconds(), std::memory_order_relaxed);
        break;
    case ProgressElement::Clock:
        ClockOn_.store(Model_.ClockOn(), std::memory_order_relaxed);
        // The loop paints only while the clock is on, so the last line has to be removed here.
        if (!Model_.ClockOn()) {
            std::lock_guard lock(Mutex_);
            EraseLocked();
        }
        break;
    default:
        break;
    }
}

void TerminalProgress::LineAdded(const std::string& Line) {
    std::lock_guard lock(Mutex_);
    EraseLocked();
    WriteAll(Line + '\n');
    // Repainted at once, or the line would be missing until the next interval.
    if (Live_ && !Stopped_ && ClockOn_.load(std::memory_order_relaxed)) PaintLocked();
}

void TerminalProgress::DisplayLoop() {
    std::unique_lock lock(Mutex_);
    while (!Stopped_) {
        // Waiting releases the mutex, which lets log lines through; an early wake-up merely
        // repaints sooner.
        Wake_.wait_for(lock, kRepaintInterval);
        if (Stopped_) break;
        if (ClockOn_.load(std::memory_order_relaxed)) PaintLocked();
    }
}

void TerminalProgress::EraseLocked() {
    // Without a live line nothing was painted, so no escape sequence reaches a redirected log.
    if (Shown_.empty()) return;
    WriteAll(kEraseLine);
    Shown_.clear();
}

void TerminalProgress::PaintLocked() {
    const int percent = ProgressModel::Percent(Position_.load(std::memory_order_relaxed),
                                               Max_.load(std::memory_order_relaxed));
    const std::string status =
        "  " + std::to_string(percent) + " %  " + FormatElapsed(Seconds_.load(std::memory_order_relaxed));

    // The line must not wrap, or the carriage return could not erase it.
    std::size_t columns = 80;
    winsize size{};
    if (ioctl(Fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
    // One column stays free. Comparing first keeps the unsigned subtraction from wrapping on a
    // narrow terminal; 80 columns and a status of 14 leave 65.
    const std::size_t room = columns > status.size() + 1 ? columns - status.size() - 1 : 0;
    const std::string line = FitToColumns(Stage_, room) + status;
    if (line == Shown_) return;
    WriteAll(std::string(kEraseLine) + line);
    Shown_ = line;
}

void TerminalProgress::WriteAll(const std::string& Text) const {
    const char* data = Text.data();
    std::size_t left = Text.size();
    // write may accept only part of the text, so the rest is sent again.
    while (left > 0) {
        const ssize_t written = ::write(Fd_, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // a closed log must not stop the calculation
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace zynt
