/*
 * Runs the analysis of one grid's system and reports how it ended. Rows pass from the grid through
 * a supplier to AnalyzeSystem, and its results go to Progress as lines. An exception only picks
 * the outcome and closing line; EndUnfinishedRun then logs that line and has Describe word the
 * cause.
 */
#include "app/AnalysisRunner.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#include "model/GridCopy.h"
#include "storage/MemoryGuard.h"

namespace zynt {

namespace {

// Rethrowing sorts the stored exception by type; bad_alloc must come before its base
// std::exception.
RunFailure Describe(std::exception_ptr Error, std::int32_t Order) {
    try {
        std::rethrow_exception(Error);
    } catch (const ECellValueError& error) {
        // Column Order + 1 holds the free term: at order 3, column 4 reads "B" and column 2 stays
        // "2".
        const std::string column = error.Col == Order + 1 ? std::string("B") : std::to_string(error.Col);
        return {"Строка " + std::to_string(error.Row) + ", столбец " + column + ": «" + error.Text + "» — не число",
                error.Row, error.Col};
    } catch (const std::bad_alloc&) {
        return {"Не хватает памяти для анализа системы порядка " + std::to_string(Order)};
    } catch (const std::exception& error) {
        return {error.what()};
    } catch (...) {
        return {"Неизвестная ошибка"};
    }
}

} // namespace

RunOutcome RunAnalysis(std::shared_ptr<const GridCopy> Grid, char Separator, TProgressChannel& Progress,
                       TSystemAnalysis& Result, RunFailure* Failure) {
    // Eight columns give n = 5; a null Grid gives 0, rejected below. Set outside the try because
    // the closing lambda captures it.
    const std::int32_t n = Grid ? Grid->ColCount() - 3 : 0;
    RunOutcome outcome = RunOutcome::Failed;
    const char* closing = AnalysisFailedText;
    std::exception_ptr error;
    try {
        if (!Grid || n < 1) throw std::invalid_argument("no system");
        const TRowSupplier supplier = MakeRowSupplier(Grid, static_cast<std::uint16_t>(n), Separator);
        // If AnalyzeSystem throws, Result keeps the caller's contents.
        Result = AnalyzeSystem(n, supplier, Progress);
        for (const TAnalysisLine& line : AnalysisLines(Result, Separator)) {
            // the order and the band are logged as the analysis found them; the method goes by its name
            if (line.Key == "order" || line.Key == "band_width" || line.Key == "method_index") continue;
            Progress.AddLine(line.Label + ": " + line.Value);
        }
        Progress.FinishRun(AnalysisFinishedText);
        return RunOutcome::Finished;
    } catch (const EBreakCalcule&) {
        // error stays null here, so Failure is left untouched.
        outcome = RunOutcome::Cancelled;
        closing = AnalysisCancelledText;
    } catch (const std::bad_alloc&) {
        outcome = RunOutcome::OutOfMemory;
        closing = OutOfMemoryText;
        error = std::current_exception();
    } catch (...) {
        error = std::current_exception();
    }
    return EndUnfinishedRun(Progress, outcome, closing, error, Failure,
                            [n](std::exception_ptr Error) { return Describe(Error, n); });
}

} // namespace zynt
