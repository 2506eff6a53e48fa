#pragma once
// The progress channel through which every stage of a calculation reports.
//
// Solvers receive a channel; they never reach a window. The desktop program's
// progress window, zynt-solve and the tests each implement it. The
// operations are called on the worker thread. StepProgress is on every
// solver's hot path: implementations keep it to a flag test and a counter.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "text/Extended.h"

namespace zynt {

/// Raised by StepProgress after the user has cancelled the run.
class EBreakCalcule : public std::runtime_error {
public:
    EBreakCalcule() : std::runtime_error("Расчет прерван") {}
};

class TProgressChannel {
public:
    virtual ~TProgressChannel() = default;

    /// Begins a run whose stages count up to N steps.
    virtual void StartRun(std::uint16_t N) = 0;
    /// Closes the current stage (logging it when it lasted a tick or more) and begins Name.
    virtual void BeginStage(const std::string& Name) = 0;
    /// 0: one more step; any other value: the new bar position.
    /// Raises EBreakCalcule once the run has been cancelled, before the bar moves.
    virtual void StepProgress(int Value = 0) = 0;
    /// Changes the bar maximum during a run.
    virtual void SetProgressMax(int M) = 0;
    /// Shows Text in the stage label without closing the stage.
    virtual void SetStageText(const std::string& Text) = 0;
    /// Appends one line to the log.
    virtual void AddLine(const std::string& Text) = 0;
    /// Closes the last stage, stops the clock, logs the total time and the closing rule.
    virtual void FinishRun(const std::string& Text) = 0;
    /// Ends a run that did not finish: Text (the one closing line) goes to
    /// the log; a run that had started stops its clock and its button closes
    /// the window. No total time, no closing rule. A channel that keeps no
    /// window state only needs the log line.
    virtual void EndRun(const std::string& Text) { AddLine(Text); }
    /// An iteration's sweep Sweep (1, 2, …) ended with the root-mean-square
    /// residual Rms, the value its stage text shows. Called once per sweep by
    /// the iterative methods only; a channel that draws no history ignores it.
    virtual void ReportSweep(std::uint64_t /*Sweep*/, Extended /*Rms*/) {}
};

/// S seconds as "mm:ss", or "h:mm:ss" when there are hours.
std::string FormatElapsed(std::int32_t S);

} // namespace zynt
