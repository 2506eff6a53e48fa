#include "app/CalculationRunner.h"

#include <cstdint>
#include <new>
#include <stdexcept>

#include "app/GridCopy.h"
#include "app/NumberText.h"
#include "solvers/Framework.h"
#include "solvers/IterativeMethods.h"
#include "solvers/ListArrayOptimalGauss.h"
#include "solvers/MethodRegistry.h"
#include "storage/Rows.h"

namespace zynt {

namespace {

constexpr const char* kFinished = "Расчет закончен";
constexpr const char* kCancelled = "Расчет преран";
constexpr const char* kOutOfMemory = "Недостаточно памяти";
constexpr const char* kFailed = "Ошибка решения ZYNT";

// The solvers count rows in 16 bits and the grid needs n + 3 columns in 16 bits.
constexpr std::int32_t kMinOrder = 2;
constexpr std::int32_t kMaxOrder = 65532;

} // namespace

RunOutcome RunCalculation(const CalculationInput& Input, TProgressChannel& Progress, const XSink& Sink) {
    std::unique_ptr<TZYNT> solver;
    RunOutcome outcome = RunOutcome::Failed;
    const char* closing = kFailed;
    try {
        // 1.
        const std::int32_t n = StrToInt(Input.OrderText);
        if (n < kMinOrder || n > kMaxOrder) throw std::out_of_range("order outside 2…65532");
        if (!Input.Grid) throw std::invalid_argument("no grid");
        // A grid laid out wider than n would hand the solver columns beyond
        // its matrix and take a coefficient column for the free terms.
        if (n < Input.Grid->ColCount() - 3) throw std::invalid_argument("order below the grid's layout");
        const auto order = static_cast<std::uint16_t>(n);
        // 2.
        solver = CreateSolver(Input.MethodName, order, MakeRowSupplier(Input.Grid, order, Input.Separator),
                              Progress);
        // The dumps of the list-array optimal method are read by people, in their own notation.
        if (auto* dumping = dynamic_cast<TDAOGaus*>(solver.get())) dumping->DumpSeparator = Input.Separator;
        // The iterative methods show each sweep's residual in the stage label.
        if (auto* iterative = dynamic_cast<TZejdel*>(solver.get())) iterative->Separator = Input.Separator;
        // 3.
        solver->Prepare();
        // 4.
        solver->Solve();
        // 5.
        ReportResidual(*solver, Input.Separator);
        // 6. Unknowns equal to 0 leave their cells as they are.
        for (std::int32_t i = 0; i < n; ++i) {
            const Extended x = solver->Vector->GetValue(static_cast<std::uint16_t>(i));
            if (x != 0) Sink(i + 1, FormatGeneral(x, Input.Separator));
        }
        // 7.
        solver->Release();
        solver.reset();
        // 8.
        Progress.FinishRun(kFinished);
        return RunOutcome::Finished;
    } catch (const EBreakCalcule&) {
        outcome = RunOutcome::Cancelled;
        closing = kCancelled;
    } catch (const std::bad_alloc&) {
        outcome = RunOutcome::OutOfMemory;
        closing = kOutOfMemory;
    } catch (...) {
    }
    // The destructor frees what is left without the progress channel, whose
    // cancel check would raise again; the memory is back before the run is seen to end.
    solver.reset();
    try {
        Progress.AddLine(closing);
    } catch (...) {
        // The log could not take the line; the outcome still tells the caller.
    }
    return outcome;
}

} // namespace zynt
