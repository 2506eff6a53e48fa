#pragma once
// The body of one calculation, shared by the desktop program and zynt-solve.

#include <functional>
#include <memory>
#include <string>

#include "progress/ProgressChannel.h"

namespace zynt {

class GridCopy;

/// What a calculation takes on the GUI side when it starts.
struct CalculationInput {
    std::string MethodName;                 // the text of the method box
    std::string OrderText;                  // the text of the order field
    std::shared_ptr<const GridCopy> Grid;   // the snapshot of the cells
    char Separator = '.';                   // decimal separator for cells and "X" texts
};

/// Receives one "X" value: grid row Row (1 … n) and its text in the general format.
using XSink = std::function<void(int Row, const std::string& Text)>;

enum class RunOutcome { Finished, Cancelled, OutOfMemory, Failed };

/// CreateSolver → Prepare → Solve → ReportResidual → the nonzero unknowns to
/// Sink in ascending row → Release → FinishRun("Расчет закончен"). Any
/// exception ends the run with exactly one log line: "Расчет преран",
/// "Недостаточно памяти" or "Ошибка решения ZYNT". Never throws.
RunOutcome RunCalculation(const CalculationInput& Input, TProgressChannel& Progress, const XSink& Sink);

} // namespace zynt
