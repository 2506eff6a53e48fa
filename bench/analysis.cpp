// Analysis benchmark: the analysis of a system against the method that would
// solve it, both measured in this run on the same system and supplier, and the
// sparsity portrait of the largest band grid against a plain walk over its cells.
//
//   bench_analysis            everything (about a minute)
//   bench_analysis --quick    one repetition each
//
// A solver run is Prepare + Solve, as in bench_solvers; the analysis is
// AnalyzeSystem whole (both passes over the rows, the factorisation with
// pivoting, the condition estimate). Times are the fastest of the
// repetitions: other work on the machine only ever adds time.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/SparsityPortrait.h"
#include "model/SystemGrid.h"
#include "progress/NullProgressChannel.h"
#include "solvers/Framework.h"
#include "solvers/MethodRegistry.h"
#include "solvers/SystemAnalysis.h"
#include "storage/FreeList.h"
#include "storage/Items.h"
#include "text/Extended.h"

namespace {

using zynt::Extended;

/// A system in compressed rows: half band W (dense when W ≥ N − 1), a
/// diagonal that outweighs its row, so the band method never meets a small pivot.
struct System {
    int N = 0;
    std::vector<std::size_t> Start;
    std::vector<std::int32_t> Col;
    std::vector<double> Val;
    std::vector<double> B;

    zynt::TRowSupplier Supplier() const {
        return [this](std::int32_t Row, zynt::TFreeList& List, Extended& Free) {
            zynt::ClearAndFree(List);
            for (std::size_t e = Start[Row]; e < Start[Row + 1]; ++e) List.Add(Col[e], Val[e]);
            Free = B[Row];
        };
    }
};

System MakeSystem(int N, int W, std::uint64_t Seed) {
    std::mt19937_64 rng(Seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    System s;
    s.N = N;
    s.Start.push_back(0);
    for (int i = 0; i < N; ++i) {
        const int lo = std::max(0, i - W), hi = std::min(N - 1, i + W);
        double sum = 0;
        std::size_t diag = 0;
        for (int j = lo; j <= hi; ++j) {
            s.Col.push_back(j);
            if (j == i) {
                diag = s.Val.size();
                s.Val.push_back(0);
            } else {
                const double v = u(rng);
                sum += std::fabs(v);
                s.Val.push_back(v);
            }
        }
        s.Val[diag] = sum + 1.0 + std::fabs(u(rng));
        s.B.push_back(10 * u(rng));
        s.Start.push_back(s.Val.size());
    }
    return s;
}

double Seconds(const std::function<void()>& Work, int Repetitions) {
    double best = 1e300;
    for (int r = 0; r < Repetitions; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        Work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

double SolveSeconds(const System& s, int Method, int Repetitions) {
    zynt::Precision.store(2);
    return Seconds(
        [&] {
            zynt::TNullProgressChannel progress;
            auto solver = zynt::CreateSolver(zynt::MethodNames[static_cast<std::size_t>(Method)],
                                             static_cast<std::uint16_t>(s.N), s.Supplier(), progress);
            solver->Prepare();
            solver->Solve();
        },
        Repetitions);
}

double AnalysisSeconds(const System& s, int Repetitions, zynt::TSystemAnalysis& Result) {
    return Seconds(
        [&] {
            zynt::TNullProgressChannel progress;
            Result = zynt::AnalyzeSystem(s.N, s.Supplier(), progress);
        },
        Repetitions);
}

void Ratio(const char* What, double A, double B, double Target) {
    const double ratio = A / B;
    std::printf("  %-52s %8.3f s / %8.3f s = %6.3f   target <= %.2f  %s\n", What, A, B, ratio, Target,
                ratio <= Target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const int reps = quick ? 1 : 3;
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    double load[3] = {0, 0, 0};
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = 0;
        std::fclose(f);
    }
    std::printf("ZYNT analysis ratios, %s, %u hardware threads, load average %.2f %.2f %.2f\n", date,
                std::thread::hardware_concurrency(), load[0], load[1], load[2]);

    zynt::TSystemAnalysis a;
    {
        const System dense = MakeSystem(2000, 1999, 11);
        const double analysis = AnalysisSeconds(dense, reps, a);
        const double method = SolveSeconds(dense, 7, reps);
        Ratio("analysis / method 7, dense order 2000", analysis, method, 1.5);
        std::printf("    condition estimate %.3Lg, suggested method %d\n", a.Condition, a.SuggestedMethod);
    }
    {
        const System band = MakeSystem(65532, 10, 12);
        const double analysis = AnalysisSeconds(band, reps, a);
        const double method = SolveSeconds(band, 2, reps);
        Ratio("analysis / method 2, band order 65532, w = 10", analysis, method, 1.0);
        std::printf("    condition estimate %.3Lg, suggested method %d\n", a.Condition, a.SuggestedMethod);
    }
    {
        // the tridiagonal band of order 65,532 and scattered cells up to 200,000 nonzeros
        constexpr std::int32_t n = zynt::SystemGrid::MaxOrder;
        zynt::SystemGrid grid(n);
        std::mt19937_64 rng(13);
        std::uniform_int_distribution<std::int32_t> cell(1, n);
        std::vector<std::vector<std::int32_t>> extra(static_cast<std::size_t>(n) + 1);
        for (int k = 0; k < 200000 - (3 * n - 2); ++k) extra[static_cast<std::size_t>(cell(rng))].push_back(cell(rng));
        for (std::int32_t r = 1; r <= n; ++r) {
            std::vector<std::int32_t>& cols = extra[static_cast<std::size_t>(r)];
            for (std::int32_t c = std::max(1, r - 1); c <= std::min(n, r + 1); ++c) cols.push_back(c);
            std::sort(cols.begin(), cols.end());
            cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
            for (const std::int32_t c : cols) grid.SetCell(r, c, "1.25");
        }
        zynt::TSparsityPortrait p;
        const double portrait = Seconds([&] { p = zynt::CountSparsity(grid, 1000); }, reps * 3);
        std::size_t sink = 0;
        const double walk = Seconds(
            [&] {
                for (std::int32_t r = 1; r <= n; ++r)
                    for (const zynt::CellRef c : grid.Row(r)) sink += c.Text.size() + static_cast<std::size_t>(c.Col);
            },
            reps * 3);
        std::printf("  portrait of order %d, %llu nonzeros, 1000 x 1000 pixels: %.4f s (target < 0.3 s: %s); "
                    "%.2f x a plain walk over the cells (%.4f s)\n",
                    n, static_cast<unsigned long long>(p.Nonzeros), portrait, portrait < 0.3 ? "met" : "MISSED",
                    portrait / walk, walk + static_cast<double>(sink % 2) * 0);
    }
    return 0;
}
