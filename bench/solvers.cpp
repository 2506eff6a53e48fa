// Solver benchmark: every method that CreateSolver builds, on dense diagonally
// dominant systems and on long band systems, against reference loops measured
// in the same run, so that the closing table prints ratios.
//
//   bench_solvers                         everything (a few minutes)
//   bench_solvers --benchmark_filter=x87  any Google Benchmark option works
//
// A solver run is Prepare + Solve (the residual and the freeing are left out).
// Times are the fastest of the repetitions: other work on the machine only
// ever adds time, so the minimum is the figure that compares.
//
// References:
//   textbook   the array method's loop: flat array of doubles filled from the
//              supplier, no panels, no threads, the same 80-bit arithmetic;
//   band loop  the same loop on a compact array of 2w + 1 doubles per row;
//   Eigen      PartialPivLU on long double (when built with Eigen);
//   x87        y[c] := y[c] − f·x[c] on an in-cache array, 80-bit, stored as a
//              double: the rate no elimination can beat, one and two threads.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BandLoop.h"
#include "progress/NullProgressChannel.h"
#include "progress/ProgressChannel.h"
#include "solvers/Framework.h"
#include "solvers/IterativeMethods.h"
#include "solvers/MethodRegistry.h"
#include "storage/FreeList.h"
#include "storage/Items.h"
#include "storage/Rows.h"
#include "text/Extended.h"

#ifdef ZYNT_HAVE_EIGEN
#include <Eigen/Dense>
#endif

namespace {

using zynt::Extended;

using NullProgress = zynt::TNullProgressChannel;

/// A system in compressed rows; columns ascend within a row.
struct System {
    int N = 0;
    // Cut to N - 1, so the width 2 · HalfBand + 1 stays meaningful for dense systems too.
    int HalfBand = 0;
    std::vector<std::size_t> Start;  // N + 1 offsets
    std::vector<std::int32_t> Col;
    std::vector<double> Val;
    // Free terms stand on the left: row · x + B = 0. Code that expects a right-hand side has to
    // negate them.
    std::vector<double> B;

    // Counts the stored entries, diagonals included. Order 65532 with half band 1 has 3 · 65532 -
    // 2 = 196594.
    std::size_t Entries() const { return Val.size(); }
    zynt::TRowSupplier Supplier() const {
        // Captures the address of this System, so it must neither move nor die while a solver
        // still holds the supplier.
        return [this](std::int32_t Row, zynt::TFreeList& List, Extended& Free) {
            // Callers reuse one list from row to row; without clearing, earlier rows would remain
            // in it.
            zynt::ClearAndFree(List);
            for (std::size_t e = Start[Row]; e < Start[Row + 1]; ++e) List.Add(Col[e], Val[e]);
            Free = B[Row];
        };
    }
};

/// Half band W (W ≥ N − 1: dense); diagonal = Σ|off-diagonal| + 1 + u, so
/// elimination never meets a small pivot and Gauss-Seidel converges.
System MakeSystem(int N, int W, std::uint64_t Seed) {
    std::mt19937_64 rng(Seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    System s;
    s.N = N;
    s.HalfBand = std::min(W, N - 1);
    s.Start.reserve(N + 1);
    s.Start.push_back(0);
    for (int i = 0; i < N; ++i) {
        const int lo = std::max(0, i - W), hi = std::min(N - 1, i + W);
        double sum = 0;
        std::size_t diag = 0;
        for (int j = lo; j <= hi; ++j) {
            s.Col.push_back(j);
            if (j == i) {
                diag = s.Val.size();
                // Holds the diagonal's place in column order until the sum over the whole row is
                // known.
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

// Inner-loop updates of a full elimination, the sum of k² for k = 1 … n - 1. Order 3 gives 2 · 3 ·
// 5 / 6 = 5, that is 4 + 1. Free terms are not counted. Working in double avoids integer overflow
// at large orders.
double DenseUpdates(int n) { return (n - 1.0) * n * (2.0 * n - 1) / 6; }

// ---- References ----

void TextbookDense(const System& s, std::vector<double>& a, std::vector<double>& v) {
    const int n = s.N;
    // assign sizes and zeroes the caller's buffers, so old contents do not matter and columns the
    // supplier omits read as zero.
    a.assign(static_cast<std::size_t>(n) * n, 0.0);
    v.assign(n, 0.0);
    zynt::TFreeList list;
    const zynt::TRowSupplier supply = s.Supplier();
    for (int i = 0; i < n; ++i) {
        Extended b = 0;
        supply(i, list, b);
        for (const zynt::TListItem& e : list) a[static_cast<std::size_t>(i) * n + e.Col] = zynt::StoreDouble(e.Value);
        v[i] = zynt::StoreDouble(b);
    }
    // No row exchanges: the dominant diagonal that MakeSystem builds keeps the pivots away from
    // zero. The last row has nothing below it, hence k + 1 < n.
    for (int k = 0; k + 1 < n; ++k) {
        const double* pk = &a[static_cast<std::size_t>(k) * n];
        const Extended p = pk[k], bk = v[k];
        for (int r = k + 1; r < n; ++r) {
            double* row = &a[static_cast<std::size_t>(r) * n];
            const Extended e = row[k];
            // A row that already has a zero in column k needs no change.
            if (e == 0) continue;
            const Extended f = zynt::Divide(e, p);
            v[r] = zynt::StoreDouble(v[r] - f * bk);
            for (int c = k + 1; c < n; ++c) row[c] = static_cast<double>(row[c] - f * static_cast<Extended>(pk[c]));
        }
    }
    // From the last row up, each v[i] turns from free term into unknown, using only unknowns
    // already found and entries right of the diagonal.
    for (int i = n - 1; i >= 0; --i) {
        const double* row = &a[static_cast<std::size_t>(i) * n];
        Extended sum = v[i];
        for (int j = i + 1; j < n; ++j) sum += row[j] * static_cast<Extended>(v[j]);
        v[i] = zynt::StoreDouble(zynt::Divide(-sum, row[i]));
    }
}

// Row i holds columns i − w … i + w at positions 0 … 2w.
void TextbookBand(const System& s, std::vector<double>& a, std::vector<double>& v) {
    // Only the band is stored. Half band 5 needs 11 doubles a row, about 5.8 MB at order 65532,
    // where a full array would take some 34 GB.
    const int n = s.N, w = s.HalfBand, width = 2 * w + 1;
    a.assign(static_cast<std::size_t>(n) * width, 0.0);
    v.assign(n, 0.0);
    zynt::TFreeList list;
    const zynt::TRowSupplier supply = s.Supplier();
    for (int i = 0; i < n; ++i) {
        Extended b = 0;
        supply(i, list, b);
        for (const zynt::TListItem& e : list)
            a[static_cast<std::size_t>(i) * width + (e.Col - i + w)] = zynt::StoreDouble(e.Value);
        v[i] = zynt::StoreDouble(b);
    }
    // Expects exactly this layout, with the diagonal at position w of each row and the free terms
    // in v.
    zynt::bench::EliminateBand(n, w, a, v);
}

// Kept out of line so the loop is not specialised for its constant arguments. __restrict promises
// that y and x do not overlap.
__attribute__((noinline)) void X87Row(double* __restrict y, const double* __restrict x, Extended f, int n) {
    for (int c = 0; c < n; ++c) y[c] = static_cast<double>(y[c] - f * static_cast<Extended>(x[c]));
}

constexpr int kX87Length = 256;   // 2 KiB per array: first-level cache
constexpr int kX87Sweeps = 100000;  // 15 ms a thread, so starting the helper costs nothing

// Each call owns its arrays, so two threads running it share no data. An element loses 1e-12 per
// sweep, about 1e-7 over the whole run, so the values stay close to 1 and the speed does not
// drift.
void X87Work() {
    std::vector<double> y(kX87Length, 1.0), x(kX87Length, 1e-3);
    for (int r = 0; r < kX87Sweeps; ++r) X87Row(y.data(), x.data(), 1e-9L, kX87Length);
    benchmark::DoNotOptimize(y.data());
}

// ---- Cases ----

std::map<std::string, std::unique_ptr<System>> systems;

// Builds a system on first use and returns the stored one afterwards. N and W are ignored once Key
// exists, so a key must stand for one shape. The map holds pointers, so the returned references
// and the suppliers made from them stay valid as it grows.
const System& GetSystem(const std::string& Key, int N, int W) {
    auto& slot = systems[Key];
    if (!slot) slot = std::make_unique<System>(MakeSystem(N, W, 20240601u + static_cast<unsigned>(N) + W));
    return *slot;
}

// The same spelling appears in the benchmark names, which the summary looks up as text.
std::string DenseKey(int n) { return "dense" + std::to_string(n); }

// Finds out by trying: the solver is created on a system of order 2 and dropped at once. A
// logic_error counts as "not built"; any other exception passes through.
bool MethodBuilt(int m) {
    // Static, so the small system is made on the first call only.
    static const System tiny = MakeSystem(2, 1, 1);
    NullProgress progress;
    try {
        zynt::CreateSolver(zynt::MethodNames[m], 2, tiny.Supplier(), progress);
        return true;
    } catch (const std::logic_error&) {
        return false;
    }
}

void RunSolver(benchmark::State& State, int Method, const System& S) {
    NullProgress progress;
    // Stays 0 for solvers that are not TZejdel, and then no counters are reported.
    std::uint64_t sweeps = 0;
    for (auto _ : State) {
        // The cast holds orders up to 65535; the largest registered is 65532.
        auto solver = zynt::CreateSolver(zynt::MethodNames[Method], static_cast<std::uint16_t>(S.N), S.Supplier(), progress);
        solver->Prepare();
        solver->Solve();
        if (auto* it = dynamic_cast<zynt::TZejdel*>(solver.get())) sweeps = it->Sweeps;
        // Reading one unknown marks the result as used.
        benchmark::DoNotOptimize(solver->Vector->GetValue(0));
        // Freeing the solver here, with the clock stopped, keeps its destructor out of the time.
        // Left to the end of the scope it would be counted.
        State.PauseTiming();
        solver.reset();
        State.ResumeTiming();
    }
    if (sweeps != 0) {
        State.counters["sweeps"] = static_cast<double>(sweeps);
        State.counters["entries"] = static_cast<double>(S.Entries());
    }
}

// Passed to ComputeStatistics, which hands it one time per repetition. The list must not be empty.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Fastest times by benchmark name ("solve/7/dense2000" …), in seconds, and counters.
struct Result {
    double Seconds = 0;
    std::map<std::string, double> Counters;
};
std::map<std::string, Result> results;

// Stores the figures the summary needs, then lets the console reporter print as usual.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& run : Runs) {
            // A case run once delivers a plain iteration run, a repeated one delivers aggregates.
            // Taking the first or the "min" aggregate leaves one figure per case and skips mean,
            // median and deviation.
            const bool single = run.repetitions <= 1 && run.run_type == Run::RT_Iteration;
            const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (!single && !fastest) continue;
            // function_name lacks suffixes such as the iteration and repetition settings, so the
            // key is exactly the registered name.
            Result& r = results[run.run_name.function_name];
            // The adjusted time is per iteration in the run's own unit; the multiplier is units
            // per second. 250 in milliseconds becomes 250 / 1000 = 0.25 s.
            r.Seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [name, counter] : run.counters) r.Counters[name] = counter.value;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

// Returns null for a case that did not run, for example one excluded by a filter.
const Result* Find(const std::string& Name) {
    auto it = results.find(Name);
    return it == results.end() ? nullptr : &it->second;
}

void Ratio(const char* What, const std::string& A, const std::string& B, double Target) {
    const Result* a = Find(A);
    const Result* b = Find(B);
    // After a filtered run either side may be absent; the line is still printed, so the table
    // keeps its shape.
    if (a == nullptr || b == nullptr) {
        std::printf("  %-58s   (not measured)\n", What);
        return;
    }
    const double ratio = a->Seconds / b->Seconds;
    // Zero as Target means there is no limit to judge against.
    if (Target > 0)
        std::printf("  %-58s %7.3f   target <= %.2f  %s\n", What, ratio, Target, ratio <= Target ? "met" : "MISSED");
    else
        std::printf("  %-58s %7.3f\n", What, ratio);
}

void Register() {
    const int repetitions = 3;
    // Systems are made before anything is timed.
    for (int n : {500, 1000, 2000}) GetSystem(DenseKey(n), n, n);
    for (int w : {1, 5}) GetSystem("band65532w" + std::to_string(w), 65532, w);
    // Registers one solver case. The name built here is the one PrintSummary searches for, so the
    // two must change together.
    auto solve = [&](int m, const std::string& key, int n, int w, int reps) {
        const std::string name = "solve/" + std::to_string(m) + "/" + key;
        // The inner function copies its values because it runs after Register has returned. With
        // one iteration per repetition, each repetition is a complete run. Aggregates alone are
        // reported only for several repetitions; a single one must still deliver its plain run to
        // the reporter.
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) { RunSolver(st, m, GetSystem(key, n, w)); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(reps)
            ->ComputeStatistics("min", Fastest)
            ->ReportAggregatesOnly(reps > 1);
    };
    // Registers a reference loop with the same settings as a solver case, so their fastest times
    // are comparable. The body is copied for the later run.
    auto reference = [&](const std::string& name, std::function<void()> body, int reps) {
        benchmark::RegisterBenchmark(name.c_str(),
                                     [body](benchmark::State& st) {
                                         for (auto _ : st) body();
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(reps)
            ->ComputeStatistics("min", Fastest)
            ->ReportAggregatesOnly(reps > 1);
    };

    benchmark::RegisterBenchmark("x87/1thread", [](benchmark::State& st) {
        for (auto _ : st) X87Work();
        // kIsRate divides by the elapsed seconds, and the 1e9 turns that into updates per
        // nanosecond. One iteration makes 256 · 100000 = 25.6 million updates; at 15 ms that is
        // about 1.7 per nanosecond.
        st.counters["updates/ns"] = benchmark::Counter(double(kX87Length) * kX87Sweeps * st.iterations() / 1e9,
                                                       benchmark::Counter::kIsRate);
    })->UseRealTime();
    benchmark::RegisterBenchmark("x87/2threads", [](benchmark::State& st) {
        for (auto _ : st) {
            // The calling thread does the same work as the helper, so an iteration makes twice the
            // updates. Starting and joining the helper fall inside the time, and real time is used
            // so that the rate reflects both threads.
            std::thread helper(X87Work);
            X87Work();
            helper.join();
        }
        st.counters["updates/ns"] = benchmark::Counter(2.0 * kX87Length * kX87Sweeps * st.iterations() / 1e9,
                                                       benchmark::Counter::kIsRate);
    })->UseRealTime();

    for (int n : {500, 1000, 2000}) {
        const std::string key = DenseKey(n);
        const int reps = n >= 2000 ? 4 : repetitions;
        reference("textbook/" + key, [key, n] {
            // The buffers are created inside the body, so allocating and filling them is timed,
            // just as a solver's Prepare is.
            std::vector<double> a, v;
            TextbookDense(GetSystem(key, n, n), a, v);
            benchmark::DoNotOptimize(v.data());
        }, reps);
#ifdef ZYNT_HAVE_EIGEN
        reference("eigen/" + key, [key, n] {
            const System& s = GetSystem(key, n, n);
            using Matrix = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
            using Vector = Eigen::Matrix<long double, Eigen::Dynamic, 1>;
            Matrix a = Matrix::Zero(n, n);
            Vector b(n);
            for (int i = 0; i < n; ++i) {
                for (std::size_t e = s.Start[i]; e < s.Start[i + 1]; ++e) a(i, s.Col[e]) = s.Val[e];
                // Eigen solves a · x = b while the stored rows mean a · x + B = 0, hence the minus
                // sign.
                b(i) = -s.B[i];
            }
            // Assigning to a Vector forces the solution to be computed here.
            Vector x = a.partialPivLu().solve(b);
            benchmark::DoNotOptimize(x.data());
        }, n >= 2000 ? 1 : reps);
#endif
        for (int m = 0; m < zynt::MethodCount; ++m) {
            if (!MethodBuilt(m)) continue;
            // Methods 0, 1 and 5 stop at order 1000, which is why the summary compares them at
            // that order and the others at 2000.
            if (n > 1000 && (m == 0 || m == 1 || m == 5)) continue;
            // Method 7 is the denominator of most ratios, so it gets more repetitions: 5, or 4 at
            // order 2000. The others get 2, or 1 at order 2000.
            solve(m, key, n, n, m == 7 ? (n >= 2000 ? 4 : 5) : (n >= 2000 ? 1 : 2));
        }
    }

    // Long band systems: tridiagonal (w = 1) and m = 10 read as half band w = 5
    // (eleven coefficients a row).
    for (int w : {1, 5}) {
        const std::string key = "band65532w" + std::to_string(w);
        reference("bandloop/" + key, [key, w] {
            std::vector<double> a, v;
            TextbookBand(GetSystem(key, 65532, w), a, v);
            benchmark::DoNotOptimize(v.data());
        }, repetitions);
        // Only methods 2 and 8 are run on the long band systems.
        for (int m : {2, 8})
            if (MethodBuilt(m)) solve(m, key, 65532, w, repetitions);
    }
}

void PrintSummary() {
    std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&now));
    // Stays at zero if the load average cannot be read.
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("\nZYNT solver ratios, %s, %u hardware threads, load average %.2f %.2f %.2f\n", date,
                std::thread::hardware_concurrency(), load[0], load[1], load[2]);

    // Each line appears only if its case was run, so a filtered run prints a shorter list.
    if (const Result* r = Find("x87/1thread")) std::printf("  x87 in cache, 1 thread: %.2f updates/ns\n", r->Counters.at("updates/ns"));
    if (const Result* r = Find("x87/2threads")) std::printf("  x87 in cache, 2 threads: %.2f updates/ns\n", r->Counters.at("updates/ns"));
    for (int n : {500, 1000, 2000}) {
        const std::string key = DenseKey(n);
        // Order 2000 makes about 2.66e9 updates, so 2 s would print as 1.33 updates/ns.
        if (const Result* t = Find("textbook/" + key))
            std::printf("  textbook loop, order %d: %.3f s, %.2f updates/ns\n", n, t->Seconds, DenseUpdates(n) / t->Seconds / 1e9);
        if (const Result* a = Find("solve/7/" + key))
            std::printf("  array method,  order %d: %.3f s, %.2f updates/ns\n", n, a->Seconds, DenseUpdates(n) / a->Seconds / 1e9);
    }
    std::printf("\n");
    Ratio("array method / textbook loop, order 2000", "solve/7/dense2000", "textbook/dense2000", 0.45);
    Ratio("array method / textbook loop, order 1000", "solve/7/dense1000", "textbook/dense1000", 0);
    Ratio("array method / textbook loop, order 500", "solve/7/dense500", "textbook/dense500", 0);
    Ratio("Eigen long double LU / textbook loop, order 2000", "eigen/dense2000", "textbook/dense2000", 0);
    Ratio("Eigen long double LU / textbook loop, order 1000", "eigen/dense1000", "textbook/dense1000", 0);
    // Methods 0 and 1 are held to 4 times the array method's time; method 5 is shown without a
    // target.
    for (int m : {0, 1, 5}) {
        const std::string what = "method " + std::to_string(m) + " / array method, order 1000";
        Ratio(what.c_str(), "solve/" + std::to_string(m) + "/dense1000", "solve/7/dense1000", m == 5 ? 0 : 4.0);
    }
    for (int m : {2, 3, 4, 6, 8, 9}) {
        const std::string what = "method " + std::to_string(m) + " / array method, order 2000";
        Ratio(what.c_str(), "solve/" + std::to_string(m) + "/dense2000", "solve/7/dense2000", 0);
    }
    Ratio("band method / band loop, order 65532, w = 5", "solve/2/band65532w5", "bandloop/band65532w5", 2.0);
    Ratio("band method / band loop, order 65532, w = 1", "solve/2/band65532w1", "bandloop/band65532w1", 2.0);

    std::printf("\n  Gauss-Seidel, time per sweep and supplied entry:\n");
    for (const std::string key : {"band65532w1", "band65532w5", "dense1000", "dense2000"}) {
        const Result* r = Find("solve/8/" + key);
        // Skips cases that were not run or left no sweep count, which would otherwise make the
        // lookups below throw.
        if (r == nullptr || r->Counters.count("sweeps") == 0) continue;
        // The whole Prepare + Solve time is spread over the sweeps, so setup is included. A run of
        // 0.2 s with 20 sweeps over 1,000,000 entries gives 10 ms a sweep and 10 ns an entry.
        const double sweeps = r->Counters.at("sweeps"), entries = r->Counters.at("entries");
        std::printf("    %-12s %4.0f sweeps, %9.0f entries: %.3f ms a sweep, %.2f ns an entry\n", key.c_str(), sweeps,
                    entries, r->Seconds / sweeps * 1e3, r->Seconds / sweeps / entries * 1e9);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Removes the library's own options from argv, so whatever is left on the next line is unknown
    // and ends the program before the large systems are built.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Register();
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, since the reporter fills results while the benchmarks finish.
    PrintSummary();
    benchmark::Shutdown();
    return 0;
}
