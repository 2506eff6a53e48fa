// The swap-file methods against the in-memory band method on one large band
// system.
//
// A band system of order 65,532 with half band width 50 is generated row by
// row (nothing of it is stored). Each method runs in a forked child: TBGaus
// (index 2), TLGaus (3), TOGaus (4) and TDAOGaus (6). The harness prints, per
// method and precision, the time of Prepare + Solve and of each pass, the
// ratio to TBGaus at the same precision, the peak resident memory the run
// added (VmHWM after the peak was reset at the child's start, minus its
// resident memory then) beside the bytes of the n-entry Vector, the swap
// file's size and the system calls that wrote and read it, and the residual.
//
// Then the dumps of TDAOGaus: what they cost as written (only their final
// contents), and what rewriting "b.txt" and "l.txt" at every step would cost,
// measured on a smaller order and scaled by the number of lines.
//
// Usage: bench_swap [ORDER [HALF-BAND]]   (run it in a scratch folder: the
// methods write their swap file and dumps into the current directory)

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "progress/NullProgressChannel.h"
#include "solvers/Framework.h"
#include "solvers/ListArrayOptimalGauss.h"
#include "solvers/MethodRegistry.h"
#include "solvers/SwapBand.h"
#include "solvers/SwapGauss.h"
#include "storage/Items.h"
#include "storage/Rows.h"

using namespace zynt;
using Clock = std::chrono::steady_clock;

namespace {

class QuietProgress : public TNullProgressChannel {
public:
    void StepProgress(int) override { ++Steps; }
    void AddLine(const std::string& Text) override { LastLine = Text; }
    long Steps = 0;
    std::string LastLine;
};

/// A coefficient in [-1, 1) from the cell's position, the same every time.
double Cell(std::int64_t i, std::int64_t j) {
    std::uint64_t x = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(j) * 0xC2B2AE3D27D4EB4Full;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return static_cast<double>(x >> 11) * 0x1p-52 - 1.0;
}

/// Band rows i − w … i + w with a dominant diagonal, built on demand.
TRowSupplier BandSupplier(int N, int W) {
    return [N, W](std::int32_t i, TFreeList& List, Extended& B) {
        ClearAndFree(List);
        for (std::int32_t j = std::max(0, i - W); j <= std::min(N - 1, i + W); ++j)
            List.Add(j, j == i ? 2.0 * W + 1.5 + Cell(i, i) : Cell(i, j));
        B = 10 * Cell(i, -1);
    };
}

long ProcStatusKiB(const char* Key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(Key);
    while (std::getline(status, line))
        if (line.compare(0, length, Key) == 0) return std::atol(line.c_str() + length + 1);
    return -1;
}

double Since(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

struct Result {
    double Total = 0, Prepare = 0, Form = 0, Forward = 0, Back = 0;
    long PeakAddedKiB = 0;
    bool PeakReset = false;
    std::uint64_t SwapBytes = 0, WriteCalls = 0, ReadCalls = 0;
    double Residual = 0;
    char Error[160] = {};
};

TSwapFile* SwapOf(TZYNT& Solver) {
    auto* band = dynamic_cast<TSwapBand*>(&Solver);
    return band != nullptr ? band->SwapFile.get() : nullptr;
}

/// One run of Method in this process: the passes that Solve makes, timed one by one.
Result RunMethod(int Method, int N, int W, std::uint16_t Prec, bool LiteralDumps = false) {
    Result r;
    Precision.store(Prec);
    QuietProgress progress;
    try {
        const auto start = Clock::now();
        std::unique_ptr<TZYNT> solver = CreateSolver(MethodNames[static_cast<std::size_t>(Method)],
                                                     static_cast<std::uint16_t>(N), BandSupplier(N, W), progress);
        if (auto* d = dynamic_cast<TDAOGaus*>(solver.get())) d->LiteralDumps = LiteralDumps;
        auto& gauss = dynamic_cast<TGaus&>(*solver);
        auto t = Clock::now();
        solver->Prepare();
        r.Prepare = Since(t);
        t = Clock::now();
        gauss.FormMatrix();
        r.Form = Since(t);
        t = Clock::now();
        gauss.ForwardPass();
        r.Forward = Since(t);
        if (TSwapFile* file = SwapOf(*solver)) {
            r.SwapBytes = file->RecordCount() * kSwapRecordBytes;
            r.WriteCalls = file->WriteCalls();
        }
        t = Clock::now();
        gauss.BackPass();
        r.Back = Since(t);
        if (TSwapFile* file = SwapOf(*solver)) {
            r.ReadCalls = file->ReadCalls();
            file->Erase();
        }
        r.Total = Since(start);
        ReportResidual(*solver);
        r.Residual = std::strtod(progress.LastLine.substr(progress.LastLine.rfind(' ') + 1).c_str(), nullptr);
        solver->Release();
    } catch (const std::exception& e) {
        std::snprintf(r.Error, sizeof r.Error, "%s", e.what());
    }
    return r;
}

/// RunMethod in a forked child, with the child's peak memory measured from its start.
Result RunForked(int Method, int N, int W, std::uint16_t Prec, bool LiteralDumps = false) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // "5" resets the peak resident size to the current one.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5" << std::flush;
        const bool reset = static_cast<bool>(clear);
        clear.close();
        const long base = ProcStatusKiB("VmRSS:");
        Result r = RunMethod(Method, N, W, Prec, LiteralDumps);
        r.PeakAddedKiB = ProcStatusKiB("VmHWM:") - base;
        r.PeakReset = reset;
        const ssize_t written = ::write(fds[1], &r, sizeof r);
        ::_exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    ::close(fds[1]);
    Result r;
    const ssize_t got = ::read(fds[0], &r, sizeof r);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof r)) std::snprintf(r.Error, sizeof r.Error, "child failed (status %d)", status);
    return r;
}

const char* PrecisionName(std::uint16_t P) { return P == 0 ? "REAL" : P == 1 ? "DOUBLE" : "EXTENDED"; }

} // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 65532;
    const int w = argc > 2 ? std::atoi(argv[2]) : 50;
    std::printf("Band system: order %d, half band width %d (band %d)\n", n, w, 2 * w + 1);
    std::printf("%-9s %-8s %8s %7s %7s %8s %7s %7s %10s %9s %10s %8s %8s %10s\n", "method", "prec", "total s",
                "ratio", "prep s", "form s", "fwd s", "back s", "peak+ KiB", "vect KiB", "swap MB", "writes",
                "reads", "residual");
    for (const std::uint16_t prec : {std::uint16_t{1}, std::uint16_t{2}}) {
        double band = 0;
        for (const int method : {2, 3, 4, 6}) {
            if (method == 6 && prec != 1) continue;  // every number it stores is a double
            const Result r = RunForked(method, n, w, prec);
            if (r.Error[0] != 0) {
                std::printf("%-9d %-8s error: %s\n", method, PrecisionName(prec), r.Error);
                continue;
            }
            if (method == 2) band = r.Total;
            const std::uint64_t entry = method == 6 ? sizeof(double) : prec == 2 ? sizeof(TExtendedItem) : sizeof(TDoubleItem);
            std::printf("%-9d %-8s %8.2f %7.2f %7.2f %8.2f %7.2f %7.2f %10ld %9llu %10.1f %8llu %8llu %10.3g%s\n",
                        method, PrecisionName(prec), r.Total, band > 0 ? r.Total / band : 0.0, r.Prepare, r.Form,
                        r.Forward, r.Back, r.PeakAddedKiB, static_cast<unsigned long long>(n * entry / 1024),
                        r.SwapBytes / 1e6, static_cast<unsigned long long>(r.WriteCalls),
                        static_cast<unsigned long long>(r.ReadCalls), r.Residual, r.PeakReset ? "" : " (peak not reset)");
        }
    }

    // The dumps of TDAOGaus. As written, only their final contents: "b.txt"
    // three times (after the filling pass, at the first step of the forward
    // pass, at its end), "l.txt" twice, "a.txt" once. Rewritten at every step
    // they would be: "b.txt" (w + 1) times and "l.txt" w times per row of the
    // forward pass; that is timed from single writes of each file and checked
    // against a whole run at a small order.
    {
        TALineItem vector(static_cast<std::uint16_t>(n), nullptr, 0.125);
        TALineItem work(static_cast<std::uint16_t>(2 * w + 1), nullptr, 0.125);
        auto average = [](int Times, const std::function<void()>& Write) {
            const auto t = Clock::now();
            for (int i = 0; i < Times; ++i) Write();
            return Since(t) / Times;
        };
        const double b = average(5, [&] { vector.SaveToFile("b-bench.txt"); });
        const double l = average(200, [&] { work.SaveToFile("l-bench.txt"); });
        std::filesystem::remove("b-bench.txt");
        std::filesystem::remove("l-bench.txt");
        const double rows = n - w - 1.0;
        const double written = 3 * b + 2 * l;
        const double everyStep = rows * ((w + 1.0) * b + w * l);
        const Result full = RunForked(6, n, w, 1, false);
        std::printf("\nTDAOGaus dumps: one \"b.txt\" (%d lines) %.2f ms, one \"l.txt\" (%d lines) %.3f ms\n", n,
                    b * 1e3, 2 * w + 1, l * 1e3);
        std::printf("  as written (final contents only): %.3f s; its forward pass in all %.2f s, back pass %.2f s\n",
                    written, full.Forward, full.Back);
        std::printf("  rewritten at every step: %.3g writes, about %.3g s (%.1f h), %.0f times the forward pass\n",
                    rows * (2.0 * w + 1), everyStep, everyStep / 3600, everyStep / full.Forward);

        const int small = std::min(n, 2 * w + 100);
        const Result literal = RunForked(6, small, w, 1, true);
        const Result deferred = RunForked(6, small, w, 1, false);
        TALineItem smallVector(static_cast<std::uint16_t>(small), nullptr, 0.125);
        const double bs = average(20, [&] { smallVector.SaveToFile("b-bench.txt"); });
        std::filesystem::remove("b-bench.txt");
        const double smallRows = small - w - 1.0;
        const double predicted = smallRows * ((w + 1.0) * bs + w * l);
        const double scale = (literal.Forward - deferred.Forward) / predicted;
        std::printf("  check at order %d: rewriting at every step took %.2f s against %.3f s, the writes timed alone "
                    "predict %.2f s;\n  scaled by that, order %d would take about %.3g s (%.1f h)\n",
                    small, literal.Forward, deferred.Forward, predicted, n, everyStep * scale, everyStep * scale / 3600);
    }
    return 0;
}
