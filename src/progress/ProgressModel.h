#pragma once
// The progress window's elements and the channel's arithmetic, without a display.
//
// One ProgressModel stands for one progress window and lives as long as it.
// Every operation here runs on the thread that owns the window (the GUI
// thread, or the caller of a DirectProgressChannel under its lock); only
// Running is shared with the worker. The Qt window, zynt-solve and the tests
// drive the same model, so the texts, the percentage and the stage timing are
// computed in one place. A view learns of changes through ProgressObserver and
// reads the elements back through the accessors.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "progress/ProgressChannel.h"
#include "text/Extended.h"

namespace zynt {

inline constexpr std::string_view kStageLabelInitial = "Этап расчета";
inline constexpr std::string_view kPercentLabelInitial = "0 %";
inline constexpr std::string_view kTimeLabelInitial = "00:00";
inline constexpr std::string_view kCaptionCancel = "Отмена";
inline constexpr std::string_view kCaptionBreak = "Прервать";
inline constexpr std::string_view kCaptionClose = "Закрыть";
inline constexpr std::string_view kTotalTimePrefix = "Общее время расчета: ";
inline constexpr std::string_view kClosingRule = "-----------------------------------------------";

/// What changed; a view repaints that element from the model.
enum class ProgressElement {
    StageLabel,
    PercentLabel,
    TimeLabel,
    Bar,     // minimum, maximum or position
    Button,  // caption
    Clock,   // on or off
    Visible, // shown or hidden
};

/// Receives the model's changes on the thread that changes the model.
/// An observer must not call back into the model or its channel.
class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;
    virtual void ElementChanged(ProgressElement /*Element*/) {}
    /// Line has just become the last line of the log.
    virtual void LineAdded(const std::string& /*Line*/) {}
    virtual void LogCleared() {}
    /// The convergence history has a new last point, or was emptied by StartRun.
    virtual void SweepsChanged() {}
};

/// One point of an iteration's convergence history: the sweep and its rms residual.
struct SweepPoint {
    std::uint64_t Sweep = 0;
    Extended Rms = 0;
};

class ProgressModel {
public:
    ProgressModel() = default;
    ProgressModel(const ProgressModel&) = delete;
    ProgressModel& operator=(const ProgressModel&) = delete;

    /// true from StartRun until the user cancels. Written on the owning
    /// thread, read by the worker's StepProgress.
    std::atomic<bool> Running{false};

    // The channel's operations, on the owning thread.
    void StartRun(std::uint16_t N);
    void BeginStage(const std::string& Name);
    /// Raises EBreakCalcule, changing nothing, when Running is false.
    void StepProgress(int Value = 0) {
        // Nothing moves after a cancel.
        if (!Running.load()) throw EBreakCalcule();
        // one step, or a new position, and the percentage it makes
        ShowPosition(NextPosition(BarPosition_, BarMax_, Value));
    }
    void SetProgressMax(int M);
    void SetStageText(const std::string& Text);
    void AddLine(const std::string& Text);
    void FinishRun(const std::string& Text);
    /// A run that stopped without finishing: Text becomes the last log line;
    /// if the run had started (its clock is on), the clock stops, the stage
    /// label shows Text and the button reads "Закрыть". Nothing else is logged.
    void EndRun(const std::string& Text);
    /// Appends a point to the convergence history, which StartRun empties and
    /// which stays after the run for its plot.
    void ReportSweep(std::uint64_t Sweep, Extended Rms);

    /// The run clock's tick: one more second. Ignored while the clock is off.
    void Tick();
    /// The button's click. "Прервать" clears Running and returns false;
    /// any other caption hides the window and returns true.
    bool CancelClick();
    /// Empties the log (the log menu's "Очистить"); allowed during a run.
    void ClearLog();
    /// The window shown or hidden by other means (its close box).
    void SetVisible(bool Visible);

    /// The bar position Position (already within the bar) and its percentage,
    /// without the cancel check: how a queued channel replays the worker's steps.
    /// Both change before either is told, so a view never paints a bar and a
    /// percentage that disagree; the percentage is told when it changes.
    void ShowPosition(int Position) {
        BarPosition_ = Position;
        // a step within the positions that keep the percentage costs no division
        const bool newPercent = (Position < PercentFrom_ || Position >= PercentTo_ || BarMax_ != PercentMax_) &&
                                PercentAt(Position);
        Notify(ProgressElement::Bar);
        if (newPercent) Notify(ProgressElement::PercentLabel);
    }

    /// One observer at a time; nullptr detaches.
    void SetObserver(ProgressObserver* Observer) { Observer_ = Observer; }

    const std::string& StageLabel() const { return StageLabel_; }
    const std::string& PercentLabel() const { return PercentLabel_; }
    const std::string& TimeLabel() const { return TimeLabel_; }
    int BarMin() const { return 0; }
    int BarMax() const { return BarMax_; }
    int BarPosition() const { return BarPosition_; }
    const std::string& ButtonCaption() const { return ButtonCaption_; }
    const std::vector<std::string>& Log() const { return Log_; }
    /// The sweeps of the last (or current) run's iteration, in order; empty for the elimination methods.
    const std::vector<SweepPoint>& Sweeps() const { return Sweeps_; }
    bool ClockOn() const { return ClockOn_; }
    bool Visible() const { return Visible_; }
    std::int32_t Seconds() const { return Seconds_; }
    std::int32_t StageStart() const { return StageStart_; }

    /// The bar position after a step: Value 0 advances by one and starts over
    /// from the minimum when that passes Max; any other Value is the new
    /// position, held within 0 … Max as the bar control holds it.
    static int NextPosition(int Position, int Max, int Value) {
        if (Value == 0) return Position >= Max ? 0 : Position + 1;
        if (Value > Max) Value = Max;
        return Value < 0 ? 0 : Value;
    }

    /// Position of Max as a whole percentage, rounded to nearest, ties to even,
    /// computed in 80 bits; 0 for a maximum below 1.
    static int Percent(int Position, int Max);

private:
    void Notify(ProgressElement Element) {
        if (Observer_) Observer_->ElementChanged(Element);
    }
    /// Works out the percentage of Position and the positions from it on that
    /// keep it; whether the label changed.
    bool PercentAt(int Position);

    std::string StageLabel_{kStageLabelInitial};
    std::string PercentLabel_{kPercentLabelInitial};
    int ShownPercent_ = 0;  // the number PercentLabel_ shows
    std::string TimeLabel_{kTimeLabelInitial};
    int BarMax_ = 100;
    int BarPosition_ = 0;
    // ShownPercent_ holds for the positions PercentFrom_ … PercentTo_ − 1 of a bar of PercentMax_
    int PercentFrom_ = 0;
    int PercentTo_ = 0;
    int PercentMax_ = -1;
    std::string ButtonCaption_{kCaptionCancel};
    std::vector<std::string> Log_;
    std::vector<SweepPoint> Sweeps_;
    bool ClockOn_ = false;
    bool Visible_ = false;
    std::int32_t Seconds_ = 0;
    std::int32_t StageStart_ = 0;
    ProgressObserver* Observer_ = nullptr;
};

} // namespace zynt
