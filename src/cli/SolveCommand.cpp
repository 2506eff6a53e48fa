#include "cli/SolveCommand.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "app/AnalysisRunner.h"
#include "app/CalculationRunner.h"
#include "app/FileCommands.h"
#include "cli/CliOptions.h"
#include "cli/TerminalProgress.h"
#include "model/GridCopy.h"
#include "model/SystemGrid.h"
#include "progress/DirectProgressChannel.h"
#include "progress/ProgressModel.h"
#include "solvers/MethodRegistry.h"
#include "storage/Items.h"
#include "storage/PageBlocks.h"
#include "text/Extended.h"
#include "text/NumberText.h"

namespace zynt {

namespace {

// The signals that end a run the way the cancel button does: Ctrl+C, the
// polite stop of `timeout`, `kill` and service managers, and a hang-up.
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

/// The cancelling signal that arrived during the run; 0 while none has.
std::atomic<int> Interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnInterrupt(int Signal) {
    // A second signal while the first waits for the next step ends the program at once.
    int none = 0;
    if (!Interrupted.compare_exchange_strong(none, Signal)) {
        std::signal(Signal, SIG_DFL);
        std::raise(Signal);
    }
}

/// Catches the cancelling signals for as long as it lives, then puts back
/// what was there before.
class CancelSignals {
public:
    CancelSignals() {
        Interrupted.store(0);
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        for (int s : kCancelSignals) sigaddset(&action.sa_mask, s);
        for (std::size_t i = 0; i < std::size(kCancelSignals); ++i) sigaction(kCancelSignals[i], &action, &previous_[i]);
    }
    ~CancelSignals() {
        for (std::size_t i = 0; i < std::size(kCancelSignals); ++i) sigaction(kCancelSignals[i], &previous_[i], nullptr);
    }
    CancelSignals(const CancelSignals&) = delete;
    CancelSignals& operator=(const CancelSignals&) = delete;

private:
    struct sigaction previous_[std::size(kCancelSignals)] {};
};

/// The channel of a DirectProgressChannel that also hears the cancelling
/// signals: a pending one is the cancel button's click, taken at the next step.
class InterruptibleChannel final : public TProgressChannel {
public:
    explicit InterruptibleChannel(DirectProgressChannel& Inner) : Inner_(Inner) {}

    void StartRun(std::uint16_t N) override { Inner_.StartRun(N); }
    void BeginStage(const std::string& Name) override { Inner_.BeginStage(Name); }
    void StepProgress(int Value) override {
        if (Interrupted.load(std::memory_order_relaxed) != 0) [[unlikely]]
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

int ExitStatusOf(RunOutcome Outcome) {
    switch (Outcome) {
    case RunOutcome::Finished: return kExitSolved;
    case RunOutcome::Cancelled: {
        const int signal = Interrupted.load();
        return signal != 0 ? 128 + signal : kExitInterrupted;
    }
    case RunOutcome::OutOfMemory: return kExitOutOfMemory;
    case RunOutcome::Failed: break;
    }
    return kExitSolutionFailed;
}

/// Writes Text to the standard output; a failure (a full disk, a closed pipe)
/// is reported on stderr.
bool WriteOut(std::string_view Text) {
    errno = 0;
    if (std::fwrite(Text.data(), 1, Text.size(), stdout) == Text.size() && std::fflush(stdout) == 0) return true;
    const int error = errno != 0 ? errno : EIO;
    PrintError("zynt-solve: cannot write to the standard output: " + std::generic_category().message(error));
    return false;
}

int SolveFile(const std::vector<std::string>& Args) {
    const char separator = LocaleSeparator();

    CliOptions options;
    std::string error;
    if (!ParseCliOptions(Args, options, error)) return UsageError(error);
    if (options.Help) return WriteOut(CliUsage()) ? kExitSolved : kExitSolutionFailed;
    if (options.Version) return WriteOut(CliVersion()) ? kExitSolved : kExitSolutionFailed;
    if (options.ListMethods) {
        std::string list;
        for (int i = 0; i < MethodCount; ++i) list += std::to_string(i) + '\t' + MethodNames[static_cast<std::size_t>(i)] + '\n';
        return WriteOut(list) ? kExitSolved : kExitSolutionFailed;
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
        orderText = system.OrderText();
        grid = std::move(system).Copy();
    } catch (const std::bad_alloc&) {
        // the system does not fit: refused before the read or run out of during it
        PrintError(OutOfMemoryText);
        return kExitOutOfMemory;
    } catch (const std::exception& e) {
        PrintError(std::string(ReadErrorText) + ": " + e.what());
        return kExitUsage;
    }
    const std::int32_t order = grid->ColCount() - 3;

    Precision.store(options.Precision);

    ProgressModel model;
    TerminalProgress view(model, STDERR_FILENO, LiveTerminal());
    model.SetObserver(&view);
    DirectProgressChannel direct(model);
    direct.StartClock();
    InterruptibleChannel channel(direct);

    // Runs Job under the cancelling signals and ends the live display; after any
    // ending but a finished run the cause follows the log's closing line, and
    // the exit status comes back (none when the run finished).
    const auto RunUnderSignals = [&](const auto& Job) -> std::optional<int> {
        RunFailure failure;
        RunOutcome outcome;
        {
            CancelSignals signals;
            outcome = Job(failure);
        }
        direct.StopClock();
        view.Stop();
        model.SetObserver(nullptr);
        if (outcome == RunOutcome::Finished) return std::nullopt;
        if (!failure.Cause.empty() && (outcome == RunOutcome::Failed || outcome == RunOutcome::OutOfMemory))
            PrintError("zynt-solve: " + failure.Cause);
        return ExitStatusOf(outcome);
    };

    if (options.Analyze) {
        TSystemAnalysis analysis;
        if (const auto status = RunUnderSignals([&](RunFailure& Failure) {
                return RunAnalysis(std::move(grid), separator, channel, analysis, &Failure);
            }))
            return *status;
        std::string text;
        for (const TAnalysisLine& line : AnalysisLines(analysis, separator)) text += line.Key + ": " + line.Value + '\n';
        return WriteOut(text) ? kExitSolved : kExitSolutionFailed;
    }

    // The unknowns come in row order, each once (XSink), and go straight into
    // the output, one line each, a general or exact text at most.
    const auto rows = static_cast<std::size_t>(std::max(order, 0));
    const LargeArray<char> text = MakeLargeArray<char>(rows * (kGeneralTextMax + 1));
    std::size_t used = 0;
    int next = 1;
    const XSink sink = [&text, &used, &next, order](int Row, std::string_view Text) {
        if (Row != next || Row > order) throw std::logic_error("unknown " + std::to_string(Row) + " out of order");
        if (Text.size() > kGeneralTextMax) throw std::logic_error("unknown " + std::to_string(Row) + " too long");
        ++next;
        if (Text.empty()) Text = "0";  // an empty cell is 0
        std::memcpy(&text[used], Text.data(), Text.size());
        used += Text.size();
        text[used++] = '\n';
    };

    // the cells' values worked out on all cores before the run, so that its
    // first pass reads numbers only
    const CalculationInput input{.MethodName = options.MethodName,
                                 .OrderText = orderText,
                                 .Grid = std::move(grid),
                                 .Separator = separator,
                                 .Iterations = options.Iterations,
                                 .ValuesAhead = true,
                                 .ExactUnknowns = options.Exact};

    if (const auto status =
            RunUnderSignals([&](RunFailure& Failure) { return RunCalculation(input, channel, sink, &Failure); }))
        return *status;

    // The process ends with the output: the grid's memory goes back with it,
    // not row by row (a few milliseconds for a large system).
    static auto* const leftToTheEnd = new std::shared_ptr<const GridCopy>;
    *leftToTheEnd = input.Grid;
    return WriteOut(std::string_view(text.get(), used)) ? kExitSolved : kExitSolutionFailed;
}

} // namespace

int RunSolveCommand(const std::vector<std::string>& Args) {
    // A closed pipe is a failed write to report, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    // The run reports its own failures; this catches what fails around it.
    try {
        return SolveFile(Args);
    } catch (const std::bad_alloc&) {
        PrintError(OutOfMemoryText);
        return kExitOutOfMemory;
    } catch (const std::exception& e) {
        PrintError(std::string("zynt-solve: ") + e.what());
        return kExitSolutionFailed;
    }
}

} // namespace zynt
