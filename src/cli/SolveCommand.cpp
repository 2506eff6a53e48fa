#include "cli/SolveCommand.h"

#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "app/CalculationRunner.h"
#include "app/FileCommands.h"
#include "app/GridCopy.h"
#include "app/ParallelRows.h"
#include "app/SystemGrid.h"
#include "cli/CliOptions.h"
#include "cli/TerminalProgress.h"
#include "progress/DirectProgressChannel.h"
#include "progress/ProgressModel.h"
#include "solvers/MethodRegistry.h"
#include "storage/Extended.h"
#include "storage/Items.h"

namespace zynt {

namespace {

std::atomic<bool> Interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the SIGINT handler needs a lock-free flag");

extern "C" void OnInterrupt(int) {
    // A second Ctrl+C while the first waits for the next step ends the program at once.
    if (Interrupted.exchange(true)) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}

/// The channel of a DirectProgressChannel that also hears Ctrl+C: a pending
/// interrupt is the cancel button's click, taken at the next step.
class InterruptibleChannel final : public TProgressChannel {
public:
    explicit InterruptibleChannel(DirectProgressChannel& Inner) : Inner_(Inner) {}

    void StartRun(std::uint16_t N) override { Inner_.StartRun(N); }
    void BeginStage(const std::string& Name) override { Inner_.BeginStage(Name); }
    void StepProgress(int Value) override {
        if (Interrupted.load(std::memory_order_relaxed)) [[unlikely]]
            Inner_.CancelClick();
        Inner_.StepProgress(Value);
    }
    void SetProgressMax(int M) override { Inner_.SetProgressMax(M); }
    void SetStageText(const std::string& Text) override { Inner_.SetStageText(Text); }
    void AddLine(const std::string& Text) override { Inner_.AddLine(Text); }
    void FinishRun(const std::string& Text) override { Inner_.FinishRun(Text); }

private:
    DirectProgressChannel& Inner_;
};

char LocaleSeparator() {
    std::setlocale(LC_ALL, "");
    const char* point = std::localeconv()->decimal_point;
    // A separator of more than one byte cannot be typed into a cell; keep the point then.
    if (point == nullptr || point[0] == '\0' || point[1] != '\0') return '.';
    return point[0];
}

// The live line needs a terminal that understands the erase sequence.
bool LiveTerminal() {
    if (isatty(STDERR_FILENO) != 1) return false;
    const char* term = std::getenv("TERM");
    return term == nullptr || std::string_view(term) != "dumb";
}

void PrintError(const std::string& Text) { std::fprintf(stderr, "%s\n", Text.c_str()); }

int UsageError(const std::string& Reason) {
    std::fprintf(stderr, "zynt-solve: %s\nTry 'zynt-solve --help'.\n", Reason.c_str());
    return kExitUsage;
}

// Converts the cells of every row once, on all cores, before the run, so that
// the run's first pass reads numbers only (rows read from a binary file know
// their numbers already). The grid keeps what it converted, a text that is no
// number included, which the run still meets when it asks for that row;
// nothing the run sees changes.
void ConvertRowsAhead(const GridCopy& Grid, std::int32_t Order, char Separator) {
    // Each row counts as a thousand cells: from 64 rows on the work is shared.
    ForEachRowInParallel(Order, std::uint64_t{1024} * static_cast<std::uint64_t>(std::max(Order, 0)),
                         [&](std::int32_t Row, unsigned) {
                             try {
                                 Grid.ConvertRow(Row, Separator);
                             } catch (...) {
                                 // out of memory: the run converts the row in its own time
                             }
                         });
}

int ExitStatusOf(RunOutcome Outcome) {
    switch (Outcome) {
    case RunOutcome::Finished: return kExitSolved;
    case RunOutcome::Cancelled: return kExitInterrupted;
    case RunOutcome::OutOfMemory: return kExitOutOfMemory;
    case RunOutcome::Failed: break;
    }
    return kExitSolutionFailed;
}

int SolveFile(const std::vector<std::string>& Args) {
    const char separator = LocaleSeparator();

    CliOptions options;
    std::string error;
    if (!ParseCliOptions(Args, options, error)) return UsageError(error);
    if (options.Help) {
        std::fputs(CliUsage().c_str(), stdout);
        return kExitSolved;
    }
    if (options.ListMethods) {
        for (int i = 0; i < MethodCount; ++i) std::printf("%d\t%s\n", i, MethodNames[static_cast<std::size_t>(i)].c_str());
        return kExitSolved;
    }

    // The file is read exactly as the desktop program opens it.
    FileFormat format;
    try {
        format = FileFormatOf(options.File);
    } catch (const EUnknownFormat& e) {
        PrintError(e.what());
        return kExitUsage;
    }
    std::shared_ptr<const GridCopy> grid;
    std::string orderText;
    try {
        SystemGrid system = ReadSystemFile(format, options.File, separator);
        grid = system.Copy();
        orderText = system.OrderText();
    } catch (const std::exception& e) {
        PrintError(std::string(ReadErrorText) + ": " + e.what());
        return kExitUsage;
    }
    const std::int32_t order = grid->ColCount() - 3;
    ConvertRowsAhead(*grid, order, separator);

    Precision.store(options.Precision);

    ProgressModel model;
    TerminalProgress view(model, STDERR_FILENO, LiveTerminal());
    model.SetObserver(&view);
    DirectProgressChannel direct(model);
    direct.StartClock();
    InterruptibleChannel channel(direct);

    std::vector<std::string> unknowns(static_cast<std::size_t>(order), "0");
    const XSink sink = [&unknowns](int Row, const std::string& Text) {
        unknowns.at(static_cast<std::size_t>(Row - 1)) = Text.empty() ? "0" : Text;  // an empty cell is 0
    };

    const CalculationInput input{options.MethodName, orderText, std::move(grid), separator};

    Interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    sigaction(SIGINT, &action, &previous);

    const RunOutcome outcome = RunCalculation(input, channel, sink);

    sigaction(SIGINT, &previous, nullptr);
    direct.StopClock();
    view.Stop();
    model.SetObserver(nullptr);

    if (outcome != RunOutcome::Finished) return ExitStatusOf(outcome);

    std::string text;
    std::size_t size = 0;
    for (const std::string& x : unknowns) size += x.size() + 1;
    text.reserve(size);
    for (const std::string& x : unknowns) {
        text += x;
        text += '\n';
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        PrintError("zynt-solve: the unknowns could not be written to the standard output");
        return kExitSolutionFailed;
    }
    return kExitSolved;
}

} // namespace

int RunSolveCommand(const std::vector<std::string>& Args) {
    // The run reports its own failures; this catches what fails around it.
    try {
        return SolveFile(Args);
    } catch (const std::bad_alloc&) {
        PrintError("Недостаточно памяти");
        return kExitOutOfMemory;
    } catch (const std::exception& e) {
        PrintError(std::string("zynt-solve: ") + e.what());
        return kExitSolutionFailed;
    }
}

} // namespace zynt
