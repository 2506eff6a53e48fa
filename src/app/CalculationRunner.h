#pragma once
// The body of one calculation, shared by the desktop program and zynt-solve.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "progress/ProgressChannel.h"
#include "solvers/RunOptions.h"

namespace zynt {

class GridCopy;

/// What a calculation takes on the GUI side when it starts.
struct CalculationInput {
    std::string MethodName;                 // the text of the method box
    std::string OrderText;                  // the text of the order field
    std::shared_ptr<const GridCopy> Grid;   // the snapshot of the cells
    char Separator = '.';                   // decimal separator for cells and "X" texts
    TIterationSettings Iterations{};        // the stopping rule and ω of methods 8 and 9
    bool ValuesAhead = false;               // work the cells' values out on all cores before the run
    bool ExactUnknowns = false;             // the unknowns' texts with all their digits (FormatShortest)
};

/// Receives one "X" value: grid row Row (1 … n) and its text in the general
/// format, or with ExactUnknowns the shortest text that reads back to the
/// value the method computed, all its bits (at most kGeneralTextMax
/// characters either way; empty for an unknown of 0). A finished run hands
/// out every row once, in ascending order.
using XSink = std::function<void(int Row, std::string_view Text)>;

enum class RunOutcome { Finished, Cancelled, OutOfMemory, Failed };

/// Why a run failed, in the user's words, beside the log's one closing line
/// (which stays as it is). Where one cell of the system is to blame, Row and
/// Col name it in the grid's numbering (rows 1 … n; columns 1 … n for the
/// coefficients, n + 1 for the free term); 0 when no cell is.
struct RunFailure {
    std::string Cause;     // empty after a finished or cancelled run
    std::int32_t Row = 0;
    std::int32_t Col = 0;
};

/// The cells' values of a grid's rows (GridCopy::ConvertRow) are worked out
/// where the run first needs them, or on all cores before the run with
/// ValuesAhead. The band method at REAL and DOUBLE forms its rows from the
/// stored doubles and needs the values only for its residual: it has them
/// worked out on the core its one-thread passes leave idle, ahead or not.
/// What the run computes is the same either way.
///
/// CreateSolver → Prepare → Solve → ReportResidual → the nonzero unknowns to
/// Sink in ascending row → Release → FinishRun("Расчет закончен"). Any
/// exception ends the run with exactly one log line: "Расчет преран",
/// "Недостаточно памяти" or "Ошибка решения ZYNT". Never throws. After a
/// failure Failure (when given) says why.
RunOutcome RunCalculation(const CalculationInput& Input, TProgressChannel& Progress, const XSink& Sink,
                          RunFailure* Failure = nullptr);

/// The end of a run that did not finish, shared by the runners: the closing
/// line through EndRun (a log that cannot take it is left as it is) and, when
/// Failure is given and Error holds one, Failure := Describe(Error), emptied
/// when even the words find no memory. Returns Outcome.
RunOutcome EndUnfinishedRun(TProgressChannel& Progress, RunOutcome Outcome, const char* Closing,
                            std::exception_ptr Error, RunFailure* Failure,
                            const std::function<RunFailure(std::exception_ptr)>& Describe);

} // namespace zynt
