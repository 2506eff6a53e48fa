// Every method at every precision under libFuzzer, on small systems built from
// the input: order 2–12, cells drawn from zeros of both signs, small integers,
// numbers near the ends of the double and 80-bit ranges and exact repeats of
// other cells. What must always hold:
//   - a run through the calculation runner ends with a solution or with exactly
//     one closing line, never a crash or a sanitizer report;
//   - the methods that promise the same numbers give them, bit for bit;
//   - a solution's logged residual is the one an independent 80-bit
//     recomputation from the system and the unknowns gives.
// A violation aborts, so libFuzzer keeps the input.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "app/CalculationRunner.h"
#include "model/GridCopy.h"
#include "model/SystemGrid.h"
#include "progress/NullProgressChannel.h"
#include "solvers/Framework.h"
#include "solvers/MethodRegistry.h"
#include "storage/Items.h"
#include "storage/Rows.h"
#include "text/NumberText.h"

namespace {

using namespace zynt;

constexpr std::uint16_t kReal = 0, kDouble = 1, kExtended = 2;
constexpr const char* kResidualPrefix = "Среднеквадратичная погрешность ";
// The iterations of a system they cannot solve would go on for ever: a run is
// cancelled after this many steps.
constexpr long kStepBudget = 5000;

[[noreturn]] void Finding(const std::string& What) {
    std::fprintf(stderr, "FINDING: %s\n", What.c_str());
    std::abort();
}

/// Shows nothing; keeps what a check needs and cancels a run that goes on too long.
class WatchingChannel final : public TNullProgressChannel {
public:
    void StepProgress(int) override {
        if (++steps_ > kStepBudget) throw EBreakCalcule();
    }
    void AddLine(const std::string& Text) override {
        if (Text.rfind(kResidualPrefix, 0) == 0) Residual.push_back(Text.substr(std::string(kResidualPrefix).size()));
    }
    void FinishRun(const std::string& Text) override { Finished.push_back(Text); }
    void EndRun(const std::string& Text) override { Ended.push_back(Text); }

    std::vector<std::string> Residual, Finished, Ended;

private:
    long steps_ = 0;
};

// The cell texts the input chooses from. The repeats make equal rows and
// columns (singular systems) likely.
const char* const kPalette[] = {
    "",        "0",        "-0",      "1",       "-1",       "2",      "3",       "-7",
    "0.5",     "0.1",      "1e-300",  "-1e-300", "4.9e-324", "1e-4000", "-1e-4900", "1e300",
    "-1e300",  "1.7976931348623157e308", "1e4000", "-1e4932", "123456789012345678", "3.14159265358979",
};
constexpr std::size_t kPaletteSize = sizeof kPalette / sizeof kPalette[0];

/// The system an input describes: the first byte the order, then one byte a
/// cell (coefficients then free term, row by row); missing bytes are empty cells.
SystemGrid SystemOf(const std::uint8_t* Data, std::size_t Size, std::int32_t& Order) {
    Order = Size > 0 ? 2 + Data[0] % 11 : 2;
    SystemGrid grid(Order);
    std::size_t at = 1;
    std::vector<std::string> previousRow(static_cast<std::size_t>(Order + 1));
    std::string previous;
    for (std::int32_t r = 1; r <= Order; ++r) {
        for (std::int32_t c = 1; c <= Order + 1; ++c) {
            std::string text;
            if (at < Size) {
                const std::uint8_t b = Data[at++];
                const std::size_t pick = b % (kPaletteSize + 2);
                if (pick < kPaletteSize) text = kPalette[pick];
                else if (pick == kPaletteSize) text = previous;              // the cell before
                else text = previousRow[static_cast<std::size_t>(c - 1)];    // the cell above
            }
            if (!text.empty()) grid.SetCell(r, c, text);
            previous = text;
            previousRow[static_cast<std::size_t>(c - 1)] = text;
        }
    }
    return grid;
}

/// The unknowns of one method at one precision, run directly on the runner's
/// row supplier; empty when the run did not finish.
struct DirectRun {
    std::optional<std::vector<Extended>> X;
    std::string LoggedResidual;
};

DirectRun SolveDirectly(int Method, std::uint16_t P, const std::shared_ptr<const GridCopy>& Grid, std::int32_t Order) {
    Precision.store(P);
    WatchingChannel channel;
    DirectRun run;
    try {
        std::unique_ptr<TZYNT> solver = CreateSolver(MethodNames[static_cast<std::size_t>(Method)],
                                                     static_cast<std::uint16_t>(Order),
                                                     MakeRowSupplier(Grid, static_cast<std::uint16_t>(Order)), channel);
        solver->Prepare();
        solver->Solve();
        ReportResidual(*solver);
        std::vector<Extended> x(static_cast<std::size_t>(Order));
        for (std::int32_t i = 0; i < Order; ++i) x[static_cast<std::size_t>(i)] = solver->Vector->GetValue(static_cast<std::uint16_t>(i));
        solver->Release();
        run.X = std::move(x);
        if (channel.Residual.size() != 1) Finding(MethodNames[static_cast<std::size_t>(Method)] + ": residual lines " + std::to_string(channel.Residual.size()));
        run.LoggedResidual = channel.Residual.front();
    } catch (const std::exception&) {
        // a failure is an answer too; the runner's contract is checked below
    }
    return run;
}

/// √(Σ r_i² / n) with r_i = b_i + Σ a_ij·x_j, every step in 80 bits, the
/// columns in ascending order; nothing when a sum leaves the 80-bit range.
std::optional<Extended> Residual(const GridCopy& Grid, std::int32_t Order, const std::vector<Extended>& X) {
    const TRowSupplier supply = MakeRowSupplier(std::shared_ptr<const GridCopy>(&Grid, [](const GridCopy*) {}),
                                                static_cast<std::uint16_t>(Order));
    TFreeList list;
    Extended sum = 0;
    for (std::int32_t i = 0; i < Order; ++i) {
        Extended r = 0;
        supply(i, list, r);
        for (const TListItem& e : list) r = r + e.Value * X[static_cast<std::size_t>(e.Col)];
        sum = sum + r * r;
        if (!std::isfinite(sum)) return std::nullopt;
    }
    ClearAndFree(list);
    return std::sqrt(sum / static_cast<Extended>(Order));
}

bool SameNumbers(const std::vector<Extended>& A, const std::vector<Extended>& B) {
    for (std::size_t i = 0; i < A.size(); ++i)
        if (!(A[i] == B[i])) return false;  // +0 and −0 are the same number
    return true;
}

/// Pairs of (method, precision) that promise the same numbers.
struct Identity {
    int MethodA;
    std::uint16_t PrecisionA;
    int MethodB;
    std::uint16_t PrecisionB;
};

const Identity kIdentities[] = {
    // REAL and DOUBLE store the same 64-bit numbers in every method.
    {0, kReal, 0, kDouble}, {1, kReal, 1, kDouble}, {2, kReal, 2, kDouble}, {3, kReal, 3, kDouble},
    {4, kReal, 4, kDouble}, {5, kReal, 5, kDouble}, {6, kReal, 6, kDouble}, {7, kReal, 7, kDouble},
    {8, kReal, 8, kDouble}, {9, kReal, 9, kDouble},
    // the array methods store 64-bit numbers at every precision
    {5, kReal, 5, kExtended}, {6, kReal, 6, kExtended}, {7, kReal, 7, kExtended},
    // the same elimination on other storage
    {0, kDouble, 2, kDouble}, {0, kExtended, 2, kExtended}, {0, kDouble, 3, kDouble}, {0, kExtended, 3, kExtended},
    {0, kDouble, 5, kDouble}, {0, kDouble, 7, kDouble}, {5, kExtended, 7, kExtended}, {4, kDouble, 6, kDouble},
};

std::string RunName(int Method, std::uint16_t P) {
    static const char* const names[] = {"REAL", "DOUBLE", "EXTENDED"};
    return "method " + std::to_string(Method) + " at " + names[P];
}

void CheckRunner(int Method, std::uint16_t P, const SystemGrid& System, const std::shared_ptr<const GridCopy>& Grid,
                 const DirectRun& Direct) {
    Precision.store(P);
    WatchingChannel channel;
    RunFailure failure;
    const CalculationInput input{MethodNames[static_cast<std::size_t>(Method)], System.OrderText(), Grid, '.'};
    std::vector<std::string> x(static_cast<std::size_t>(System.LayoutOrder()));
    const RunOutcome outcome = RunCalculation(input, channel, [&x](int Row, std::string_view Text) {
        x.at(static_cast<std::size_t>(Row - 1)).assign(Text);
    }, &failure);
    const std::string name = RunName(Method, P);
    if (outcome == RunOutcome::Finished) {
        if (channel.Finished.size() != 1 || !channel.Ended.empty()) Finding(name + ": a finished run closed more than once");
        if (!Direct.X) Finding(name + ": the runner finished, the method alone did not");
        for (std::size_t i = 0; i < x.size(); ++i) {
            const Extended v = (*Direct.X)[i];
            if (x[i] != (v == 0 ? std::string() : FormatGeneral(v))) Finding(name + ": unknown " + std::to_string(i + 1) + " differs");
        }
        return;
    }
    if (!channel.Finished.empty() || channel.Ended.size() != 1) Finding(name + ": not exactly one closing line");
    const std::string& closing = channel.Ended.front();
    const bool expected = (outcome == RunOutcome::Cancelled && closing == "Расчет преран") ||
                          (outcome == RunOutcome::OutOfMemory && closing == "Недостаточно памяти") ||
                          (outcome == RunOutcome::Failed && closing == "Ошибка решения ZYNT");
    if (!expected) Finding(name + ": the closing line \"" + closing + "\" does not match the outcome");
    if (outcome == RunOutcome::Failed && failure.Cause.empty()) Finding(name + ": a failed run without a cause");
    if (outcome != RunOutcome::Cancelled && Direct.X) Finding(name + ": the method alone finished, the runner did not");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The swap-file methods and method 6's dumps write into the current
    // folder: a fresh one, in memory where there is such a file system.
    char folder[] = "/dev/shm/zynt-fuzz-XXXXXX";
    char fallback[] = "/tmp/zynt-fuzz-XXXXXX";
    const char* made = ::mkdtemp(folder);
    if (made == nullptr) made = ::mkdtemp(fallback);
    if (made == nullptr || ::chdir(made) != 0) {
        std::perror("zynt fuzz folder");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::int32_t order = 0;
    const SystemGrid system = SystemOf(Data, Size, order);
    const std::shared_ptr<const GridCopy> grid = system.Copy();

    DirectRun runs[MethodCount][3];
    for (int m = 0; m < MethodCount; ++m)
        for (std::uint16_t p = kReal; p <= kExtended; ++p) {
            runs[m][p] = SolveDirectly(m, p, grid, order);
            const DirectRun& run = runs[m][p];
            if (run.X) {
                const std::optional<Extended> rms = Residual(*grid, order, *run.X);
                // ReportResidual checks every sum: a finished run's residual is finite
                if (!rms) Finding(RunName(m, p) + ": logged a residual the recomputation overflows");
                if (FormatGeneral(*rms) != run.LoggedResidual)
                    Finding(RunName(m, p) + ": residual " + run.LoggedResidual + " against " + FormatGeneral(*rms));
            }
            CheckRunner(m, p, system, grid, run);
        }

    for (const Identity& id : kIdentities) {
        const DirectRun& a = runs[id.MethodA][id.PrecisionA];
        const DirectRun& b = runs[id.MethodB][id.PrecisionB];
        if (a.X.has_value() != b.X.has_value())
            Finding(RunName(id.MethodA, id.PrecisionA) + " and " + RunName(id.MethodB, id.PrecisionB) +
                    ": only one of them finished");
        if (a.X && !SameNumbers(*a.X, *b.X))
            Finding(RunName(id.MethodA, id.PrecisionA) + " and " + RunName(id.MethodB, id.PrecisionB) +
                    " give different numbers");
    }
    return 0;
}
