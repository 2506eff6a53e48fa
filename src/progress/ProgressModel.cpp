#include "progress/ProgressModel.h"

#include <algorithm>
#include <cmath>

#include "text/Extended.h"

namespace zynt {

int ProgressModel::Percent(int Position, int Max) {
    if (Max < 1) return 0; // callers never step a bar without a maximum; no 0/0
    // Position / Max · 100 in 80 bits, rounded to nearest, ties to even. The
    // 80-bit quotient lies within 1e-16 of the exact one, which is either a
    // half or at least 1 / (2 · Max) away from every half: away from a half
    // both round alike, so integers decide and the steps stay cheap.
    if (Position >= 0) {
        const std::int64_t Hundred = std::int64_t{100} * Position;
        const std::int64_t Whole = Hundred / Max;
        const std::int64_t Beyond = 2 * (Hundred - Whole * Max) - Max;  // sign of fraction − ½
        if (Beyond < 0) return static_cast<int>(Whole);
        if (Beyond > 0) return static_cast<int>(Whole + 1);
    }
    const Extended P = static_cast<Extended>(Position) / static_cast<Extended>(Max) * 100;
    return static_cast<int>(std::nearbyint(P)); // the default rounding: nearest, ties to even
}

void ProgressModel::AddLine(const std::string& Text) {
    Log_.push_back(Text);
    if (Observer_) Observer_->LineAdded(Log_.back());
}

void ProgressModel::BeginStage(const std::string& Name) {
    // A stage that lasted a tick or more is logged under the label it shows now.
    if (Seconds_ != StageStart_) AddLine(StageLabel_ + ": " + FormatElapsed(Seconds_ - StageStart_));
    StageStart_ = Seconds_;
    StageLabel_ = Name;
    Notify(ProgressElement::StageLabel);
    PercentLabel_ = kPercentLabelInitial;
    ShownPercent_ = 0;
    PercentMax_ = -1;
    Notify(ProgressElement::PercentLabel);
    BarPosition_ = 0;
    Notify(ProgressElement::Bar);
}

void ProgressModel::StartRun(std::uint16_t N) {
    // the clock from zero, the button cancels
    TimeLabel_ = kTimeLabelInitial;
    Notify(ProgressElement::TimeLabel);
    Seconds_ = 0;
    StageStart_ = 0;
    ClockOn_ = true;
    Notify(ProgressElement::Clock);
    ButtonCaption_ = kCaptionBreak;
    Notify(ProgressElement::Button);
    // The position and the labels keep what the previous run left.
    BarMax_ = N;
    Notify(ProgressElement::Bar);
    // Shown before Running is set, so a cancel is only possible once it is visible.
    SetVisible(true);
    Running.store(true);
    ClearLog();
    // a new run draws a new history
    if (!Sweeps_.empty()) {
        Sweeps_.clear();
        if (Observer_) Observer_->SweepsChanged();
    }
}

void ProgressModel::ReportSweep(std::uint64_t Sweep, Extended Rms) {
    Sweeps_.push_back({Sweep, Rms});
    if (Observer_) Observer_->SweepsChanged();
}

bool ProgressModel::PercentAt(int Position) {
    const int Shown = Percent(Position, BarMax_);
    // The percentage grows with the position and changes first where 100·P/Max
    // reaches Shown + ½: from just below there on, the first position that
    // makes another one.
    const std::int64_t half = (std::int64_t{2} * Shown + 1) * BarMax_ / 200;
    std::int64_t next = std::max<std::int64_t>(std::int64_t{Position} + 1, half - 1);
    while (next <= BarMax_ && Percent(static_cast<int>(next), BarMax_) == Shown) ++next;
    PercentFrom_ = Position;
    PercentTo_ = static_cast<int>(std::min<std::int64_t>(next, std::int64_t{BarMax_} + 1));
    PercentMax_ = BarMax_;
    if (Shown == ShownPercent_) return false;
    ShownPercent_ = Shown;
    PercentLabel_ = std::to_string(Shown);
    PercentLabel_ += " %";
    return true;
}

void ProgressModel::SetProgressMax(int M) {
    BarMax_ = M;
    Notify(ProgressElement::Bar);
}

void ProgressModel::SetStageText(const std::string& Text) {
    StageLabel_ = Text;
    Notify(ProgressElement::StageLabel);
}

void ProgressModel::FinishRun(const std::string& Text) {
    // the last stage is logged if it lasted a tick; then the clock stops and the total is logged
    BeginStage(Text);
    ClockOn_ = false;
    Notify(ProgressElement::Clock);
    AddLine(std::string(kTotalTimePrefix) + FormatElapsed(Seconds_));
    AddLine(std::string(kClosingRule));
    // Running stays as it is.
    ButtonCaption_ = kCaptionClose;
    Notify(ProgressElement::Button);
}

void ProgressModel::EndRun(const std::string& Text) {
    AddLine(Text);
    // An error before the run started leaves the window as the last run left it.
    if (!ClockOn_) return;
    ClockOn_ = false;
    Notify(ProgressElement::Clock);
    StageLabel_ = Text;
    Notify(ProgressElement::StageLabel);
    ButtonCaption_ = kCaptionClose;
    Notify(ProgressElement::Button);
}

void ProgressModel::Tick() {
    if (!ClockOn_) return;
    ++Seconds_;
    TimeLabel_ = FormatElapsed(Seconds_);
    Notify(ProgressElement::TimeLabel);
}

bool ProgressModel::CancelClick() {
    // The exact caption decides: only "Прервать" cancels, anything else closes.
    if (ButtonCaption_ == kCaptionBreak) {
        Running.store(false);
        return false;
    }
    SetVisible(false);
    return true;
}

void ProgressModel::ClearLog() {
    Log_.clear();
    if (Observer_) Observer_->LogCleared();
}

void ProgressModel::SetVisible(bool Visible) {
    // Always told: the view may have been hidden by its close box meanwhile.
    Visible_ = Visible;
    Notify(ProgressElement::Visible);
}

} // namespace zynt
