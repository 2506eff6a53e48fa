#pragma once
// What the solver tests share: a progress channel that records every call and
// can cancel on cue, systems held in std::vectors with a row supplier over
// them, and a helper that runs a method end to end.
//
//   test::SolverSystem sys = test::RandomDominant(12, /*seed*/ 7);
//   test::RecordingProgress progress;
//   std::vector<Extended> x = test::SolveSystem(0, sys, progress, test::kDouble);
//
// SolveSystem lets every exception of the run through (EMathError,
// EBreakCalcule, std::bad_alloc, …), so a method that cannot be built fails
// the test that runs it.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include "progress/ProgressChannel.h"
#include "solvers/Framework.h"
#include "solvers/LinkedGauss.h"
#include "solvers/ListArrayGauss.h"
#include "solvers/MethodRegistry.h"
#include "storage/FreeList.h"
#include "storage/Items.h"
#include "storage/Rows.h"
#include "support/TempDir.h"
#include "text/Extended.h"

namespace zynt::test {

// ---------------------------------------------------------------------------
// Progress

/// A progress channel that records what a run reports. The log behaves as the
/// window's: StartRun empties it, AddLine appends; stages are fast in tests,
/// so BeginStage adds no duration lines. Stages and steps are kept for the
/// whole life of the object.
class RecordingProgress : public TProgressChannel {
public:
    enum class Call { StartRun, BeginStage, Step, SetMax, StageText, Line, Finish };
    struct Event {
        Call Kind;
        std::string Text;  // stage name, stage text, log line or finish text
        int Value = 0;     // StartRun's N, StepProgress's value, SetProgressMax's M
    };
    struct Stage {
        std::string Name;
        int Steps = 0;    // StepProgress calls that went through during the stage
        int MaxAtStart;   // bar maximum when the stage began
    };

    std::vector<Event> Events;
    std::vector<std::string> Log;   // the log as the window would show it
    std::vector<Stage> Stages;      // every BeginStage, in order
    std::vector<std::string> StageTexts;
    int Max = 100;
    int Position = 0;
    long TotalSteps = 0;            // steps that went through, over the object's life
    bool RecordSteps = true;        // false: steps are counted but kept out of Events (large runs)

    /// The next k steps go through; every step after them raises EBreakCalcule,
    /// as after a click on the cancel button.
    void CancelAfter(long k) { cancelAt_ = TotalSteps + k; }
    /// Stops cancelling.
    void Resume() { cancelAt_ = -1; }
    bool Cancelled() const { return cancelAt_ >= 0 && TotalSteps >= cancelAt_; }

    void StartRun(std::uint16_t N) override {
        Events.push_back({Call::StartRun, {}, N});
        Max = N;
        Log.clear();
    }
    void BeginStage(const std::string& Name) override {
        Events.push_back({Call::BeginStage, Name, 0});
        Stages.push_back({Name, 0, Max});
        Position = 0;
    }
    void StepProgress(int Value = 0) override {
        if (Cancelled()) throw EBreakCalcule();
        if (RecordSteps) Events.push_back({Call::Step, {}, Value});
        ++TotalSteps;
        if (!Stages.empty()) ++Stages.back().Steps;
        Position = Value == 0 ? Position + 1 : Value;
    }
    void SetProgressMax(int M) override {
        Events.push_back({Call::SetMax, {}, M});
        Max = M;
    }
    void SetStageText(const std::string& Text) override {
        Events.push_back({Call::StageText, Text, 0});
        StageTexts.push_back(Text);
    }
    void AddLine(const std::string& Text) override {
        Events.push_back({Call::Line, Text, 0});
        Log.push_back(Text);
    }
    void FinishRun(const std::string& Text) override {
        BeginStage(Text);
        Events.back().Kind = Call::Finish;
        AddLine("Общее время расчета: " + FormatElapsed(0));
        AddLine(std::string(47, '-'));
    }

    /// Names of the stages begun so far, in order.
    std::vector<std::string> StageNames() const {
        std::vector<std::string> names;
        for (const Stage& s : Stages) names.push_back(s.Name);
        return names;
    }
    /// The last stage called Name; nullptr when there is none.
    const Stage* FindStage(const std::string& Name) const {
        for (auto it = Stages.rbegin(); it != Stages.rend(); ++it)
            if (it->Name == Name) return &*it;
        return nullptr;
    }
    /// Steps of the last stage called Name; −1 when there is none.
    int StepsIn(const std::string& Name) const {
        const Stage* s = FindStage(Name);
        return s == nullptr ? -1 : s->Steps;
    }
    /// The first log line that begins with Prefix, without the prefix; "" when none.
    std::string LineAfter(const std::string& Prefix) const {
        for (const std::string& line : Log)
            if (line.compare(0, Prefix.size(), Prefix) == 0) return line.substr(Prefix.size());
        return {};
    }
    bool HasLine(const std::string& Line) const { return std::find(Log.begin(), Log.end(), Line) != Log.end(); }

private:
    long cancelAt_ = -1;
};

// ---------------------------------------------------------------------------
// Systems

/// A system of order N: the present coefficients of each row in ascending
/// column order (a present coefficient may be 0) and the free terms.
/// Row i stands for Σ_j a_ij·x_j + b_i = 0.
struct SolverSystem {
    std::string Name;
    int N = 0;
    std::vector<std::vector<TListItem>> Rows;
    std::vector<Extended> B;

    Extended At(int i, int j) const {
        for (const TListItem& e : Rows[static_cast<std::size_t>(i)])
            if (e.Col == j) return e.Value;
        return 0;
    }
    /// max |i − j| over the present coefficients, as BandWidth finds it.
    int HalfBand() const {
        int w = 0;
        for (int i = 0; i < N; ++i)
            for (const TListItem& e : Rows[static_cast<std::size_t>(i)]) w = std::max(w, std::abs(e.Col - i));
        return w;
    }
};

/// A system from a dense matrix; entries equal to 0 are left out (structural
/// zeros) unless KeepZeros, which delivers every cell.
inline SolverSystem FromDense(std::string Name, const std::vector<std::vector<Extended>>& A,
                              std::vector<Extended> B, bool KeepZeros = false) {
    SolverSystem s;
    s.Name = std::move(Name);
    s.N = static_cast<int>(A.size());
    s.B = std::move(B);
    s.Rows.resize(A.size());
    for (std::size_t i = 0; i < A.size(); ++i)
        for (std::size_t j = 0; j < A[i].size(); ++j)
            if (KeepZeros || A[i][j] != 0) s.Rows[i].push_back(TListItem{static_cast<std::int32_t>(j), A[i][j]});
    return s;
}

/// A system given row by row as (column, value) pairs; the columns of a row
/// are kept in the order given (tests of the supplier contract rely on that).
inline SolverSystem FromRows(std::string Name, std::vector<std::vector<std::pair<int, Extended>>> Rows,
                             std::vector<Extended> B) {
    SolverSystem s;
    s.Name = std::move(Name);
    s.N = static_cast<int>(Rows.size());
    s.B = std::move(B);
    s.Rows.resize(Rows.size());
    for (std::size_t i = 0; i < Rows.size(); ++i)
        for (const auto& [col, value] : Rows[i]) s.Rows[i].push_back(TListItem{col, value});
    return s;
}

/// Uniform doubles in [-1, 1) from a fixed generator, the same on every platform.
class TestRandom {
public:
    explicit TestRandom(std::uint64_t Seed) : engine_(Seed) {}
    double Next() { return static_cast<double>(engine_() >> 11) * 0x1p-52 - 1.0; }

private:
    std::mt19937_64 engine_;
};

/// A band system of half band width M with random coefficients whose diagonal
/// outweighs both its row and its column (so pivoting never exchanges rows and
/// the iterative methods converge). M ≥ N − 1 gives a dense matrix.
inline SolverSystem RandomBand(int N, int M, std::uint64_t Seed, std::string Name = {}) {
    TestRandom rnd(Seed);
    SolverSystem s;
    s.N = N;
    s.Rows.resize(static_cast<std::size_t>(N));
    s.B.resize(static_cast<std::size_t>(N));
    std::vector<double> rowSum(static_cast<std::size_t>(N), 0.0), colSum(static_cast<std::size_t>(N), 0.0);
    std::vector<std::size_t> diagonal(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i) {
        auto& row = s.Rows[static_cast<std::size_t>(i)];
        for (int j = std::max(0, i - M); j <= std::min(N - 1, i + M); ++j) {
            if (j == i) {
                diagonal[static_cast<std::size_t>(i)] = row.size();
                row.push_back(TListItem{j, 0});
                continue;
            }
            const double v = rnd.Next();
            if (v == 0) continue;
            row.push_back(TListItem{j, v});
            rowSum[static_cast<std::size_t>(i)] += std::fabs(v);
            colSum[static_cast<std::size_t>(j)] += std::fabs(v);
        }
        s.B[static_cast<std::size_t>(i)] = rnd.Next() * 10;
    }
    for (int i = 0; i < N; ++i) {
        const auto k = static_cast<std::size_t>(i);
        s.Rows[k][diagonal[k]].Value = std::max(rowSum[k], colSum[k]) + 1.0 + std::fabs(rnd.Next());
    }
    s.Name = Name.empty() ? "band n=" + std::to_string(N) + " m=" + std::to_string(M) : std::move(Name);
    return s;
}

inline SolverSystem RandomDominant(int N, std::uint64_t Seed) {
    return RandomBand(N, N - 1, Seed, "dense n=" + std::to_string(N));
}

/// −x_{i−1} + 4·x_i − x_{i+1} + b_i = 0 with b_i = i + 1.
inline SolverSystem Tridiagonal(int N) {
    std::vector<std::vector<std::pair<int, Extended>>> rows(static_cast<std::size_t>(N));
    std::vector<Extended> b(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i) {
        if (i > 0) rows[i].push_back({i - 1, -1});
        rows[i].push_back({i, 4});
        if (i + 1 < N) rows[i].push_back({i + 1, -1});
        b[i] = i + 1;
    }
    return FromRows("tridiagonal n=" + std::to_string(N), std::move(rows), std::move(b));
}

/// 2·x0 + 4 = 0, x1 − 3 = 0: x = (−2, 3), residual exactly 0.
inline SolverSystem Worked2x2() { return FromRows("worked 2x2", {{{0, 2}}, {{1, 1}}}, {4, -3}); }

/// Band systems that exercise the window: every half band width from a single
/// row in memory up to the whole system, bands wider on one side, zeros inside
/// the band (skipped steps) and a coefficient present with the value 0 at the
/// band's edge.
inline std::vector<SolverSystem> WindowSystems() {
    std::vector<SolverSystem> systems;
    for (int n : {2, 5, 13})
        for (int w : std::set<int>{0, 1, 3, n - 2, n - 1})
            if (w >= 0 && w <= n - 1) systems.push_back(RandomBand(n, w, static_cast<std::uint64_t>(100 * n + w)));
    systems.push_back(Tridiagonal(30));
    {
        // Upper band 3, lower band 1, with holes.
        SolverSystem s = RandomBand(16, 3, 77, "skewed band with holes n=16");
        for (int i = 0; i < s.N; ++i) {
            auto& row = s.Rows[static_cast<std::size_t>(i)];
            std::erase_if(row, [i](const TListItem& e) { return e.Col < i - 1 || (e.Col != i && (e.Col + i) % 3 == 0); });
        }
        systems.push_back(std::move(s));
    }
    {
        // The band's edge is a present zero: it widens the band but adds nothing.
        SolverSystem s = RandomBand(9, 1, 5, "present zero at the edge n=9");
        s.Rows[4].push_back(TListItem{7, 0});
        systems.push_back(std::move(s));
    }
    return systems;
}

inline std::string SystemTestName(const SolverSystem& S) {
    std::string name;
    for (char c : S.Name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

/// Counts the supplier's calls per row.
struct SupplierCalls {
    std::vector<int> PerRow;
    std::vector<int> Order;  // rows in the order they were asked for
};

/// A row supplier over a copy of the system, keeping the contract: the list is
/// emptied first, the present coefficients appended in the stored order, b set.
inline TRowSupplier MakeSupplier(const SolverSystem& System, std::shared_ptr<SupplierCalls> Calls = nullptr) {
    auto sys = std::make_shared<const SolverSystem>(System);
    if (Calls) Calls->PerRow.assign(static_cast<std::size_t>(System.N), 0);
    return [sys, Calls](std::int32_t Row, TFreeList& List, Extended& B) {
        ClearAndFree(List);
        const auto r = static_cast<std::size_t>(Row);
        for (const TListItem& e : sys->Rows.at(r)) List.Add(e.Col, e.Value);
        B = sys->B.at(r);
        if (Calls) {
            ++Calls->PerRow.at(r);
            Calls->Order.push_back(Row);
        }
    };
}

/// Σ_j a_ij·x_j + b_i for each row, in 80 bits, in the supplied order.
inline std::vector<Extended> Residuals(const SolverSystem& System, const std::vector<Extended>& X) {
    std::vector<Extended> r(static_cast<std::size_t>(System.N));
    for (int i = 0; i < System.N; ++i) {
        Extended s = System.B[static_cast<std::size_t>(i)];
        for (const TListItem& e : System.Rows[static_cast<std::size_t>(i)]) s += e.Value * X.at(static_cast<std::size_t>(e.Col));
        r[static_cast<std::size_t>(i)] = s;
    }
    return r;
}

/// √(Σ r_i² / n), as ReportResidual forms it.
inline Extended RmsResidual(const SolverSystem& System, const std::vector<Extended>& X) {
    Extended sum = 0;
    for (Extended r : Residuals(System, X)) sum += r * r;
    return std::sqrt(sum / System.N);
}

// ---------------------------------------------------------------------------
// Running a method

inline constexpr std::uint16_t kReal = 0;
inline constexpr std::uint16_t kDouble = 1;
inline constexpr std::uint16_t kExtended = 2;
inline const char* PrecisionName(std::uint16_t P) { return P == 0 ? "REAL" : P == 1 ? "DOUBLE" : "EXTENDED"; }

/// Sets the global Precision for a scope.
class ScopedPrecision {
public:
    explicit ScopedPrecision(std::uint16_t P) : saved_(Precision.load()) { Precision.store(P); }
    ~ScopedPrecision() { Precision.store(saved_); }
    ScopedPrecision(const ScopedPrecision&) = delete;
    ScopedPrecision& operator=(const ScopedPrecision&) = delete;

private:
    std::uint16_t saved_;
};

/// The unknowns of a solver as it stores them.
inline std::vector<Extended> ReadVector(TZYNT& Solver) {
    std::vector<Extended> x(Solver.Order);
    for (int i = 0; i < Solver.Order; ++i) x[static_cast<std::size_t>(i)] = Solver.Vector->GetValue(static_cast<std::uint16_t>(i));
    return x;
}

/// What SolveSystem should do besides Prepare and Solve.
struct RunOptions {
    bool Residual = true;  // ReportResidual after Solve
    bool Release = true;   // the logged freeing after reading Vector
};

/// CreateSolver → Prepare → Solve → [ReportResidual] → read Vector → [Release],
/// at precision P, with the progress channel given. Exceptions pass through.
inline std::vector<Extended> SolveSystem(int Method, const SolverSystem& System, TProgressChannel& Progress,
                                         std::uint16_t P, RunOptions Options = {}) {
    ScopedPrecision precision(P);
    std::unique_ptr<TZYNT> solver = CreateSolver(MethodNames[static_cast<std::size_t>(Method)],
                                                 static_cast<std::uint16_t>(System.N), MakeSupplier(System), Progress);
    solver->Prepare();
    solver->Solve();
    if (Options.Residual) ReportResidual(*solver);
    std::vector<Extended> x = ReadVector(*solver);
    if (Options.Release) solver->Release();
    return x;
}

/// Method's solver over System, its shared steps on Threads threads (the
/// linked methods, the band method among them, and the list-array method; 1
/// none), prepared. The caller sets the precision.
inline std::unique_ptr<TZYNT> PreparedSolver(int Method, const SolverSystem& System, TProgressChannel& Progress,
                                             unsigned Threads) {
    std::unique_ptr<TZYNT> solver = CreateSolver(MethodNames[static_cast<std::size_t>(Method)],
                                                 static_cast<std::uint16_t>(System.N), MakeSupplier(System), Progress);
    if (auto* linked = dynamic_cast<TDGaus*>(solver.get()))
        linked->SetThreads(Threads);
    else
        dynamic_cast<TDAGaus&>(*solver).SetThreads(Threads);
    solver->Prepare();
    return solver;
}

/// A value as an entry of precision P stores it: rounded to a double for REAL
/// and DOUBLE, unchanged for EXTENDED; out of range raises as the entries do.
inline Extended StoreAs(std::uint16_t P, Extended V) { return P == kExtended ? CheckExtended(V) : StoreDouble(V); }

/// The textbook Gauss elimination on a dense array that the linked methods
/// reproduce bit for bit: every stored value rounded as an entry of precision
/// P, every multiplier, product and sum in 80 bits; with Pivoting, the row of
/// strictly largest |a_ik| (topmost among equals) is exchanged to row k for
/// k = 0 … n − 2. A zero divisor raises EMathError (Divide).
inline std::vector<Extended> ReferenceGauss(const SolverSystem& S, std::uint16_t P, bool Pivoting = false) {
    const int n = S.N;
    std::vector<std::vector<Extended>> a(static_cast<std::size_t>(n), std::vector<Extended>(static_cast<std::size_t>(n), 0));
    std::vector<Extended> b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        for (const TListItem& e : S.Rows[static_cast<std::size_t>(i)]) a[i][static_cast<std::size_t>(e.Col)] = StoreAs(P, e.Value);
        b[i] = StoreAs(P, S.B[static_cast<std::size_t>(i)]);
    }
    for (int k = 0; k + 1 < n; ++k) {
        if (Pivoting) {
            int best = k;
            for (int i = k + 1; i < n; ++i)
                if (std::fabs(a[i][k]) > std::fabs(a[best][k])) best = i;
            std::swap(a[k], a[best]);
            std::swap(b[k], b[best]);
        }
        const Extended p = a[k][k], bk = b[k];
        for (int i = k + 1; i < n; ++i) {
            const Extended e = a[i][k];
            if (e == 0) continue;
            const Extended m = Divide(e, p);
            b[i] = StoreAs(P, b[i] - m * bk);
            for (int j = k + 1; j < n; ++j) a[i][j] = StoreAs(P, a[i][j] - m * a[k][j]);
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        Extended s = b[i];
        for (int j = i + 1; j < n; ++j) s = s + a[i][j] * b[j];
        b[i] = StoreAs(P, Divide(-s, a[i][i]));
    }
    return b;
}

/// Whether two 80-bit values are the same number (+0 and −0 count as equal;
/// every other difference, in the last bit too, does not).
inline bool SameNumber(Extended a, Extended b) { return a == b || (std::isnan(a) && std::isnan(b)); }

/// The index of the first unknown where two solutions differ, or −1.
inline int FirstDifference(std::span<const Extended> a, std::span<const Extended> b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameNumber(a[i], b[i])) return static_cast<int>(i);
    return -1;
}

} // namespace zynt::test
