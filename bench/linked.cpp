// The linked-row methods against their peers, measured in turns in one run:
//
//   dense   TDGaus and TDMainGaus (orders 500 and 1000) against the array
//           method TAGaus and the textbook array loop;
//   band    TBGaus on order 65,532 (half band 1, 5 and 10) against the
//           textbook loop on a compact array of 2w + 1 doubles per row;
//   pass    TBGaus's forward pass on one thread against two, on half bands
//           64 to 300 (order 65,532, or 20,000 from 150 on), DOUBLE.
//
// Every case is Prepare + Solve, rows read from the same supplier. Subject
// and peer alternate, each keeps its best wall time and its best CPU time of
// the calling thread; ratios use wall times (the array method may use more
// than one thread). On a busy machine give more turns:
//
//   bench_linked [turns] [dense|band|pass]     default: 5 turns, all groups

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

#include "progress/NullProgressChannel.h"
#include "progress/ProgressChannel.h"
#include "solvers/BandGauss.h"
#include "solvers/Framework.h"
#include "solvers/MethodRegistry.h"
#include "storage/FreeList.h"
#include "storage/Items.h"
#include "storage/Rows.h"
#include "text/Extended.h"

namespace {

using zynt::Extended;

using NullProgress = zynt::TNullProgressChannel;

/// Compressed rows, columns ascending; diagonal = Σ|off-diagonal| + 1 + u.
struct System {
    // N is the order, W the half band already cut to N - 1, so 2W + 1 can serve as a row width.
    int N = 0, W = 0;
    // Holds N + 1 offsets: the entries of row i sit at Start[i] up to but not including Start[i +
    // 1] in both Col and Val.
    std::vector<std::size_t> Start;
    std::vector<std::int32_t> Col;
    // B is on the same side as the coefficients: the system reads Σ Val·x + B = 0, which is why
    // the back substitutions below divide a negated sum.
    std::vector<double> Val, B;

    // The returned function keeps a pointer to this System, so the System must stay alive and in
    // place for as long as a solver may ask for rows.
    zynt::TRowSupplier Supplier() const {
        return [this](std::int32_t Row, zynt::TFreeList& List, Extended& Free) {
            // The peers pass one list for all their rows, so it must be emptied here or the
            // entries of earlier rows would pile up.
            zynt::ClearAndFree(List);
            for (std::size_t e = Start[Row]; e < Start[Row + 1]; ++e) List.Add(Col[e], Val[e]);
            Free = B[Row];
        };
    }
};

// The same N, W and Seed give the same system. A W of N - 1 or more fills every row.
System MakeSystem(int N, int W, std::uint64_t Seed) {
    std::mt19937_64 rng(Seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    System s;
    s.N = N;
    s.W = std::min(W, N - 1);
    s.Start.push_back(0);
    for (int i = 0; i < N; ++i) {
        double sum = 0;
        std::size_t diag = 0;
        for (int j = std::max(0, i - W); j <= std::min(N - 1, i + W); ++j) {
            s.Col.push_back(j);
            if (j == i) {
                diag = s.Val.size();
                // A placeholder keeps the columns ascending. The diagonal depends on the whole
                // row's sum, which is not known yet, so its position is kept in diag.
                s.Val.push_back(0);
            } else {
                s.Val.push_back(u(rng));
                sum += std::fabs(s.Val.back());
            }
        }
        // Off-diagonal values 0.5 and -0.25 with a draw of 0.4 give 0.75 + 1 + 0.4 = 2.15. Such
        // strict dominance survives elimination, so the loops below can do without row exchanges.
        s.Val[diag] = sum + 1 + std::fabs(u(rng));
        s.B.push_back(10 * u(rng));
        s.Start.push_back(s.Val.size());
    }
    return s;
}

// ---- Peers ----

void TextbookDense(const System& s) {
    // Plain elimination on a flat row-major array, followed by back substitution. v starts as the
    // free terms and ends as the solution.
    const int n = s.N;
    std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0), v(static_cast<std::size_t>(n));
    zynt::TFreeList list;
    const auto supply = s.Supplier();
    for (int i = 0; i < n; ++i) {
        Extended b = 0;
        supply(i, list, b);
        // Columns the supplier does not name keep the zero the array was made with.
        for (const zynt::TListItem& e : list) a[static_cast<std::size_t>(i) * n + e.Col] = zynt::StoreDouble(e.Value);
        v[i] = zynt::StoreDouble(b);
    }
    for (int k = 0; k + 1 < n; ++k) {
        const double* pk = &a[static_cast<std::size_t>(k) * n];
        // Row k does not change during stage k, so its pivot and free term are read once for all
        // the rows below.
        const Extended p = pk[k], bk = v[k];
        for (int r = k + 1; r < n; ++r) {
            double* row = &a[static_cast<std::size_t>(r) * n];
            const Extended e = row[k];
            if (e == 0) continue;
            const Extended f = zynt::Divide(e, p);
            // The arithmetic runs in Extended, and each result is rounded to double when it is
            // stored.
            v[r] = zynt::StoreDouble(v[r] - f * bk);
            // Starts at k + 1: the eliminated entry in column k keeps its old value, which is
            // harmless because back substitution reads only columns right of the diagonal.
            for (int c = k + 1; c < n; ++c) row[c] = zynt::StoreDouble(row[c] - f * static_cast<Extended>(pk[c]));
        }
    }
    // Goes upwards because x[i] needs every later unknown. For one row 2x - 6 = 0, sum is -6 and
    // the result is 6 / 2 = 3.
    for (int i = n - 1; i >= 0; --i) {
        const double* row = &a[static_cast<std::size_t>(i) * n];
        Extended sum = v[i];
        for (int j = i + 1; j < n; ++j) sum = sum + row[j] * static_cast<Extended>(v[j]);
        v[i] = zynt::StoreDouble(zynt::Divide(-sum, row[i]));
    }
    // v[0] is computed last. Testing it makes use of the result and stops the run if it is
    // infinite or not a number.
    if (!std::isfinite(v[0])) std::abort();
}

void TextbookBand(const System& s) {
    const int n = s.N, w = s.W, width = 2 * w + 1;
    std::vector<double> a(static_cast<std::size_t>(n) * width, 0.0), v(static_cast<std::size_t>(n));
    // Maps column c of row r to position c - r + w. With w = 1, entries (5,4), (5,5) and (5,6) lie
    // at 15, 16 and 17. Valid only for |c - r| <= w.
    auto at = [&](int r, int c) -> double& { return a[static_cast<std::size_t>(r) * width + (c - r + w)]; };
    zynt::TFreeList list;
    const auto supply = s.Supplier();
    for (int i = 0; i < n; ++i) {
        Extended b = 0;
        supply(i, list, b);
        for (const zynt::TListItem& e : list) at(i, e.Col) = zynt::StoreDouble(e.Value);
        v[i] = zynt::StoreDouble(b);
    }
    for (int k = 0; k + 1 < n; ++k) {
        const Extended p = at(k, k), bk = v[k];
        // Rows below k + w have no entry in column k, and without row exchanges elimination
        // creates none outside the band, so the stage ends here.
        const int last = std::min(n - 1, k + w);
        for (int r = k + 1; r <= last; ++r) {
            const Extended e = at(r, k);
            if (e == 0) continue;
            const Extended f = zynt::Divide(e, p);
            v[r] = zynt::StoreDouble(v[r] - f * bk);
            // Neighbouring columns are adjacent within a row, so both pointers can start at column
            // k + 1 and advance together over last - k entries.
            double* row = &at(r, k + 1);
            const double* pk = &at(k, k + 1);
            for (int c = 0; c < last - k; ++c) row[c] = zynt::StoreDouble(row[c] - f * static_cast<Extended>(pk[c]));
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        Extended sum = v[i];
        const int last = std::min(n - 1, i + w);
        for (int j = i + 1; j <= last; ++j) sum = sum + at(i, j) * static_cast<Extended>(v[j]);
        v[i] = zynt::StoreDouble(zynt::Divide(-sum, at(i, i)));
    }
    if (!std::isfinite(v[0])) std::abort();
}

void Solve(int Method, const System& s, std::uint16_t Precision) {
    // Set before the solver is created, so one run has one setting throughout. The callers pass 1
    // for DOUBLE and 2 for EXTENDED.
    zynt::Precision = Precision;
    NullProgress progress;
    // The order must fit 16 bits; the largest used here, 65532, does.
    auto solver = zynt::CreateSolver(zynt::MethodNames[Method], static_cast<std::uint16_t>(s.N), s.Supplier(), progress);
    solver->Prepare();
    solver->Solve();
    if (!std::isfinite(static_cast<double>(solver->Vector->GetValue(0)))) std::abort();
}

/// The forward pass alone of TBGaus on Threads threads, DOUBLE: its seconds.
double ForwardPass(const System& s, unsigned Threads) {
    zynt::Precision = 1;
    NullProgress progress;
    zynt::TBGaus solver(static_cast<std::uint16_t>(s.N), s.Supplier(), progress);
    solver.SetThreads(Threads);
    solver.Prepare();
    // The matrix is formed before the clock starts, which leaves reading the rows out of the
    // measured time.
    solver.FormMatrix();
    const auto w0 = std::chrono::steady_clock::now();
    solver.ForwardPass();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
}

// ---- Timing ----

double ThreadCpu() {
    // Counts the calling thread alone, so work done on helper threads shows in the wall time but
    // not here.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Best {
    // Starts far above any real time, so the first turn always replaces it.
    double Wall = 1e30, Cpu = 1e30;
};

/// Runs the bodies in turns, Turns times, and keeps the best times of each.
std::vector<Best> Alternate(const std::vector<std::function<void()>>& Bodies, int Turns) {
    std::vector<Best> best(Bodies.size());
    for (int t = 0; t < Turns; ++t)
        for (std::size_t i = 0; i < Bodies.size(); ++i) {
            // The wall clock is read first and last, so the CPU interval lies inside the wall
            // interval. Three bodies run as 0 1 2, 0 1 2, which spreads a slow spell over all of
            // them.
            const auto w0 = std::chrono::steady_clock::now();
            const double c0 = ThreadCpu();
            Bodies[i]();
            const double cpu = ThreadCpu() - c0;
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
            // The two minima are independent and may come from different turns.
            best[i].Wall = std::min(best[i].Wall, wall);
            best[i].Cpu = std::min(best[i].Cpu, cpu);
        }
    return best;
}

void Line(const char* What, const Best& b) { std::printf("  %-44s %9.1f ms wall %9.1f ms cpu\n", What, b.Wall * 1e3, b.Cpu * 1e3); }

void Ratio(const char* What, double a, double b, double Target) {
    // A Target of 0 prints the ratio alone. With a = 0.3, b = 0.1 and a Target of 4.0 the line
    // shows 3.00 and "met".
    std::printf("  %-60s %6.2f", What, a / b);
    if (Target > 0) std::printf("   target <= %.1f  %s", Target, a / b <= Target ? "met" : "MISSED");
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    // At least one turn is needed, or the times would stay at their 1e30 start. Text that is not a
    // number reads as 0 and becomes 1.
    const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("Linked-row methods, %u hardware threads, load average %.2f, best of %d turns\n",
                std::thread::hardware_concurrency(), load[0], turns);

    for (int n : {500, 1000}) {
        if (only == "band" || only == "pass") break;
        const System s = MakeSystem(n, n, 1000u + n);
        // The bodies hold s by reference and run before Alternate returns. Their order here fixes
        // the indices of best used below.
        const auto best = Alternate({[&] { Solve(0, s, 1); }, [&] { Solve(1, s, 1); }, [&] { Solve(0, s, 2); },
                                     [&] { Solve(7, s, 1); }, [&] { TextbookDense(s); }},
                                    turns);
        std::printf("\ndense order %d\n", n);
        Line("TDGaus, DOUBLE", best[0]);
        Line("TDMainGaus, DOUBLE", best[1]);
        Line("TDGaus, EXTENDED", best[2]);
        Line("TAGaus (array method)", best[3]);
        Line("textbook array loop", best[4]);
        // Only order 1000 is held to a target; at order 500 the ratios are just shown.
        const double target = n == 1000 ? 4.0 : 0;
        Ratio("TDGaus / array method (wall)", best[0].Wall, best[3].Wall, target);
        Ratio("TDMainGaus / array method (wall)", best[1].Wall, best[3].Wall, target);
        Ratio("TDGaus / textbook loop (cpu)", best[0].Cpu, best[4].Cpu, 0);
    }

    for (int w : {1, 5, 10}) {
        if (only == "dense" || only == "pass") break;
        const System s = MakeSystem(65532, w, 2000u + w);
        const auto best = Alternate({[&] { Solve(2, s, 1); }, [&] { Solve(2, s, 2); }, [&] { TextbookBand(s); }}, turns);
        std::printf("\nband order 65532, half band %d\n", w);
        Line("TBGaus, DOUBLE", best[0]);
        Line("TBGaus, EXTENDED", best[1]);
        Line("textbook band loop", best[2]);
        Ratio("TBGaus / band loop (wall)", best[0].Wall, best[2].Wall, 2.0);
        Ratio("TBGaus / band loop (cpu)", best[0].Cpu, best[2].Cpu, 0);
    }

    if (only.empty() || only == "pass") std::printf("\nband method's forward pass, DOUBLE, best of %d turns each\n", turns);
    for (int w : {64, 80, 100, 150, 300}) {
        if (!only.empty() && only != "pass") break;
        // Half band 300 means up to 601 entries a row: about 12 million at order 20000, against 39
        // million at 65532.
        const int n = w < 150 ? 65532 : 20000;
        const System s = MakeSystem(n, w, 3000u + w);
        double one = 1e30, two = 1e30;
        // ForwardPass times itself, so the turns are taken here rather than through Alternate.
        for (int t = 0; t < turns; ++t) {
            one = std::min(one, ForwardPass(s, 1));
            two = std::min(two, ForwardPass(s, 2));
        }
        // A quotient above 1 means two threads were faster: 800 ms against 500 ms prints 1.60.
        std::printf("  order %5d, half band %3d: one thread %8.1f ms, two %8.1f ms: one / two %5.2f\n", n, w,
                    one * 1e3, two * 1e3, one / two);
    }
    return 0;
}
