#pragma once
// The analysis of a system as one run, shared by the desktop program and
// zynt-solve --analyze: the counterpart of RunCalculation.

#include <memory>
#include <string>

#include "app/CalculationRunner.h"
#include "progress/ProgressChannel.h"
#include "solvers/SystemAnalysis.h"

namespace zynt {

class GridCopy;

inline constexpr const char* AnalysisFinishedText = "Анализ закончен";
inline constexpr const char* AnalysisCancelledText = "Анализ прерван";
inline constexpr const char* AnalysisFailedText = "Ошибка анализа системы";

/// AnalyzeSystem over Grid (its layout order) read with Separator; the
/// results are logged one "label: value" line each, then
/// FinishRun("Анализ закончен") and Result holds them. Any exception ends
/// the run with one log line: "Анализ прерван", "Недостаточно памяти" or
/// "Ошибка анализа системы", and Failure (when given) says why. Never throws.
RunOutcome RunAnalysis(std::shared_ptr<const GridCopy> Grid, char Separator, TProgressChannel& Progress,
                       TSystemAnalysis& Result, RunFailure* Failure = nullptr);

} // namespace zynt
