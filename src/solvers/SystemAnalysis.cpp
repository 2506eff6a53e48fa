#include "solvers/SystemAnalysis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "progress/NullProgressChannel.h"
#include "solvers/Framework.h"
#include "solvers/MethodRegistry.h"
#include "solvers/WorkTeam.h"
#include "storage/FreeList.h"
#include "storage/MemoryGuard.h"
#include "text/NumberText.h"

namespace zynt {

namespace {

constexpr int kLinkedGaussPivot = 1;  // "Метод Гаусса с выбором гл. элемента"
constexpr int kBandGauss = 2;         // "Метод Гаусса. Ленточная матрица"
constexpr int kSwapGauss = 3;         // "Метод Гаусcа. Подгружаемая матрица"
constexpr int kArrayGauss = 7;        // "Метод Гаусcа, массив"
constexpr int kSeidel = 8;            // "Метод Гаусcа-Зейделя"

// The dense factorisation: pivot columns in panels, the trailing matrix
// updated by chunks of rows and tiles of columns that stay in the caches.
constexpr int kPanel = 48;
constexpr int kTile = 2048;
constexpr int kChunkRows = 8;
constexpr std::int32_t kThreadedOrder = 256;

/// A 64-bit mixer (splitmix64's finaliser).
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

/// The hash of a_ij = V for the pair {i, j}, the same for a_ij and a_ji of equal value.
std::uint64_t PairHash(std::int32_t Low, std::int32_t High, Extended V) {
    if (V == 0) V = 0;  // −0 and 0 are equal values
    unsigned char bytes[sizeof(Extended)] = {};
    std::memcpy(bytes, &V, 10);  // the 80 bits; the padding is not part of the value
    std::uint64_t mantissa = 0;
    std::uint16_t exponent = 0;
    std::memcpy(&mantissa, bytes, 8);
    std::memcpy(&exponent, bytes + 8, 2);
    const std::uint64_t cell = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(Low)) << 32) |
                               static_cast<std::uint32_t>(High);
    return Mix(Mix(Mix(cell) ^ mantissa) ^ exponent);
}

/// Zeroed doubles from calloc: a large block comes as fresh pages that are
/// zero already, so nothing writes them before the rows do.
struct TZeroedDoubles {
    struct Free {
        void operator()(double* P) const { std::free(P); }
    };
    explicit TZeroedDoubles(std::size_t Count) : Data(static_cast<double*>(std::calloc(Count ? Count : 1, sizeof(double)))) {
        if (!Data) throw std::bad_alloc();
    }
    std::unique_ptr<double[], Free> Data;
};

/// LU factors of A with partial pivoting, solving A·x = b and Aᵀ·x = b in place.
class TFactors {
public:
    virtual ~TFactors() = default;
    virtual void Solve(std::vector<Extended>& X) const = 0;
    virtual void SolveTransposed(std::vector<Extended>& X) const = 0;
};

/// What an elimination with pivoting found on its way.
struct TPivoting {
    bool Singular = false;
    Extended Ratio = 1;
    std::int32_t Exchanges = 0;

    /// Step bookkeeping: Diagonal is the entry on the diagonal before the
    /// exchange, Pivot the largest entry of the column.
    void Note(Extended Diagonal, Extended Pivot) {
        const Extended r = std::fabs(Diagonal) / Pivot;
        if (r < Ratio) Ratio = r;
    }
};

/// Elimination with row exchanges on a band of half width w: row i keeps the
/// columns First(i) … First(i) + 3w (fewer near the ends), which hold
/// everything an exchange can move into it, as LAPACK's band LU does. Values
/// are stored as doubles and computed in 80 bits, as the array method does.
/// The multipliers of step k are kept together, apart from the rows: later
/// exchanges move only the columns right of their step, so the multipliers
/// stay with their step, and the solves replay the steps in order reading
/// them one after the other.
class TBandLU final : public TFactors {
public:
    TBandLU(std::int32_t N, std::int32_t W)
        : n_(N), w_(W), stride_(std::min<std::int64_t>(N, 3 * std::int64_t{W} + 1)),
          rows_(static_cast<std::size_t>(N) * static_cast<std::size_t>(stride_)),
          lower_(static_cast<std::size_t>(N) * static_cast<std::size_t>(W)), pivots_(static_cast<std::size_t>(N)),
          ends_(static_cast<std::size_t>(N)) {
        for (std::int32_t i = 0; i < N; ++i) ends_[static_cast<std::size_t>(i)] = i;
    }

    std::int32_t HalfBand() const { return w_; }

    /// a_IJ := V, within the band.
    void Set(std::int32_t I, std::int32_t J, double V) {
        Row(I)[J] = V;
        ends_[static_cast<std::size_t>(I)] = std::max(ends_[static_cast<std::size_t>(I)], J);
    }

    /// Hands the nonzero entries of rows 0 … Rows − 1 (not yet factored) to Sink(i, j, value).
    template <class Sink>
    void CopyRows(std::int32_t Rows, Sink&& To) const {
        for (std::int32_t r = 0; r < Rows; ++r) {
            const double* row = Row(r);
            for (std::int32_t j = std::max(0, r - w_); j <= ends_[static_cast<std::size_t>(r)]; ++j)
                if (row[j] != 0) To(r, j, row[j]);
        }
    }

    static std::uint64_t Bytes(std::uint64_t N, std::uint64_t W) {
        return N * (std::min(N, 3 * W + 1) + W) * sizeof(double) + N * 8;
    }

    void SetRow(std::int32_t I, const TFreeList& List) {
        for (const TListItem& e : List)
            if (e.Value != 0) Set(I, e.Col, static_cast<double>(e.Value));
    }

    TPivoting Factor(TProgressChannel& Progress) {
        TPivoting pivoting;
        for (std::int32_t k = 0; k < n_; ++k) {
            const std::int32_t last = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{k} + w_, n_ - 1));
            // the largest entry of column k among the rows the band reaches
            std::int32_t p = k;
            double best = std::fabs(Row(k)[k]);
            for (std::int32_t i = k + 1; i <= last; ++i) {
                const double a = std::fabs(Row(i)[k]);
                if (a > best) {
                    best = a;
                    p = i;
                }
            }
            if (best == 0 || !std::isfinite(best)) {
                pivoting.Singular = true;
                return pivoting;
            }
            pivoting.Note(Row(k)[k], best);
            pivots_[static_cast<std::size_t>(k)] = p;
            if (p != k) {
                ++pivoting.Exchanges;
                const std::int32_t end = std::max(ends_[static_cast<std::size_t>(k)], ends_[static_cast<std::size_t>(p)]);
                std::swap_ranges(Row(k) + k, Row(k) + end + 1, Row(p) + k);
                std::swap(ends_[static_cast<std::size_t>(k)], ends_[static_cast<std::size_t>(p)]);
            }
            // eliminate below the pivot, row by row, over the pivot row's reach
            const double* pivotRow = Row(k);
            const Extended pivot = pivotRow[k];
            const std::int32_t end = ends_[static_cast<std::size_t>(k)];
            double* multipliers = Lower(k);
            for (std::int32_t i = k + 1; i <= last; ++i) {
                double* row = Row(i);
                if (row[k] == 0) continue;
                const double f = static_cast<double>(row[k] / pivot);
                multipliers[i - k - 1] = f;
                row[k] = 0;
                for (std::int32_t j = k + 1; j <= end; ++j)
                    row[j] = static_cast<double>(row[j] - static_cast<Extended>(f) * pivotRow[j]);
                ends_[static_cast<std::size_t>(i)] = std::max(ends_[static_cast<std::size_t>(i)], end);
            }
            Progress.StepProgress();
        }
        return pivoting;
    }

    void Solve(std::vector<Extended>& Values) const override {
        Extended* x = Values.data();
        // the steps of the elimination on the right-hand side
        for (std::int32_t k = 0; k < n_; ++k) {
            std::swap(x[k], x[pivots_[static_cast<std::size_t>(k)]]);
            const Extended xk = x[k];
            if (xk == 0) continue;
            const double* multipliers = Lower(k);
            const std::int32_t below = std::min(w_, n_ - 1 - k);
            for (std::int32_t t = 0; t < below; ++t) x[k + 1 + t] -= multipliers[t] * xk;
        }
        // back substitution with U
        for (std::int32_t k = n_ - 1; k >= 0; --k) {
            const double* row = Row(k);
            Extended s = x[k];
            const std::int32_t end = ends_[static_cast<std::size_t>(k)];
            for (std::int32_t j = k + 1; j <= end; ++j) s -= row[j] * x[j];
            x[k] = s / row[k];
        }
    }

    void SolveTransposed(std::vector<Extended>& Values) const override {
        Extended* x = Values.data();
        // Uᵀ forward, a row of U at a time
        for (std::int32_t k = 0; k < n_; ++k) {
            const double* row = Row(k);
            const Extended xk = x[k] / row[k];
            x[k] = xk;
            const std::int32_t end = ends_[static_cast<std::size_t>(k)];
            for (std::int32_t j = k + 1; j <= end; ++j) x[j] -= row[j] * xk;
        }
        // the transposed steps in reverse order
        for (std::int32_t k = n_ - 1; k >= 0; --k) {
            const double* multipliers = Lower(k);
            const std::int32_t below = std::min(w_, n_ - 1 - k);
            Extended s = x[k];
            for (std::int32_t t = 0; t < below; ++t) s -= multipliers[t] * x[k + 1 + t];
            x[k] = s;
            std::swap(x[k], x[pivots_[static_cast<std::size_t>(k)]]);
        }
    }

private:
    /// Row I, indexed by column: valid for the columns of its window.
    /// I·stride − First(I) ≥ 0, so the pointer stays inside the storage.
    std::size_t Base(std::int32_t I) const {
        const std::int64_t first = std::min<std::int64_t>(std::max(I - w_, 0), n_ - stride_);
        return static_cast<std::size_t>(std::int64_t{I} * stride_ - first);
    }
    double* Row(std::int32_t I) { return rows_.Data.get() + Base(I); }
    const double* Row(std::int32_t I) const { return rows_.Data.get() + Base(I); }
    double* Lower(std::int32_t K) { return lower_.Data.get() + static_cast<std::size_t>(K) * static_cast<std::size_t>(w_); }
    const double* Lower(std::int32_t K) const {
        return lower_.Data.get() + static_cast<std::size_t>(K) * static_cast<std::size_t>(w_);
    }

    std::int32_t n_;
    std::int32_t w_;
    std::int64_t stride_;
    TZeroedDoubles rows_;
    TZeroedDoubles lower_;             // step k's multipliers for rows k + 1 … k + w
    std::vector<std::int32_t> pivots_;
    std::vector<std::int32_t> ends_;  // the last column row i may hold a nonzero in
};

/// Elimination with row exchanges on the full matrix, stored as doubles and
/// computed in 80 bits (each update rounded once when stored, as the array
/// method does). Whole rows are exchanged, so P·A = L·U.
class TDenseLU final : public TFactors {
public:
    explicit TDenseLU(std::int32_t N)
        : n_(N), a_(static_cast<std::size_t>(N) * static_cast<std::size_t>(N)), pivots_(static_cast<std::size_t>(N)) {}

    static std::uint64_t Bytes(std::uint64_t N) { return N * N * sizeof(double) + N * 8; }

    void SetRow(std::int32_t I, const TFreeList& List) {
        double* row = Row(I);
        for (const TListItem& e : List) row[e.Col] = static_cast<double>(e.Value);
    }
    void Set(std::int32_t I, std::int32_t J, double V) { Row(I)[J] = V; }

    TPivoting Factor(TProgressChannel& Progress) {
        TPivoting pivoting;
        const unsigned threads = n_ >= kThreadedOrder ? DefaultSolverThreads() : 1;
        std::unique_ptr<TWorkTeam> team = threads > 1 ? std::make_unique<TWorkTeam>(threads - 1) : nullptr;
        std::atomic<bool> abort{false};
        std::vector<double> panel;
        for (std::int32_t k0 = 0; k0 < n_; k0 += kPanel) {
            const std::int32_t k1 = std::min(k0 + kPanel, n_);
            // The panel: its columns of every row below, one pivot at a time,
            // on a compact copy, where a column is read without a cache miss per row.
            const std::int32_t width = k1 - k0;
            const std::int32_t below = n_ - k0;
            panel.assign(static_cast<std::size_t>(below) * kPanel, 0.0);
            const auto Cell = [&](std::int32_t i, std::int32_t k) -> double& {
                return panel[static_cast<std::size_t>(i - k0) * kPanel + static_cast<std::size_t>(k - k0)];
            };
            for (std::int32_t i = k0; i < n_; ++i) std::copy(Row(i) + k0, Row(i) + k1, &Cell(i, k0));
            for (std::int32_t k = k0; k < k1; ++k) {
                std::int32_t p = k;
                double best = std::fabs(Cell(k, k));
                for (std::int32_t i = k + 1; i < n_; ++i) {
                    const double v = std::fabs(Cell(i, k));
                    if (v > best) {
                        best = v;
                        p = i;
                    }
                }
                if (best == 0 || !std::isfinite(best)) {
                    pivoting.Singular = true;
                    return pivoting;
                }
                pivoting.Note(Cell(k, k), best);
                pivots_[static_cast<std::size_t>(k)] = p;
                if (p != k) {
                    ++pivoting.Exchanges;
                    std::swap_ranges(&Cell(k, k0), &Cell(k, k0) + width, &Cell(p, k0));
                }
                const double* pivotRow = &Cell(k, k0);
                const Extended pivot = Cell(k, k);
                for (std::int32_t i = k + 1; i < n_; ++i) {
                    double* row = &Cell(i, k0);
                    const std::int32_t c = k - k0;
                    if (row[c] == 0) continue;
                    const double f = static_cast<double>(row[c] / pivot);
                    row[c] = f;
                    for (std::int32_t j = c + 1; j < width; ++j)
                        row[j] = static_cast<double>(row[j] - static_cast<Extended>(f) * pivotRow[j]);
                }
                Progress.StepProgress();
            }
            // the panel back in place, and its exchanges applied to the columns outside it
            for (std::int32_t i = k0; i < n_; ++i) std::copy(&Cell(i, k0), &Cell(i, k0) + width, Row(i) + k0);
            for (std::int32_t k = k0; k < k1; ++k) {
                const std::int32_t p = pivots_[static_cast<std::size_t>(k)];
                if (p == k) continue;
                std::swap_ranges(Row(k), Row(k) + k0, Row(p));
                std::swap_ranges(Row(k) + k1, Row(k) + n_, Row(p) + k1);
            }
            if (k1 >= n_) break;
            // the block rows right of the panel: U₁₂ := L₁₁⁻¹·A₁₂
            for (std::int32_t r = k0 + 1; r < k1; ++r) {
                double* row = Row(r);
                for (std::int32_t k = k0; k < r; ++k)
                    if (row[k] != 0) Subtract(row + k1, Row(k) + k1, row[k], n_ - k1);
            }
            // the rows below: A₂₂ −= L₂₁·U₁₂, by chunks of rows and tiles of columns
            const std::int32_t rows = n_ - k1;
            const int chunks = (rows + kChunkRows - 1) / kChunkRows;
            std::atomic<int> next{0};
            const auto update = [&](unsigned) {
                for (int c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
                    const std::int32_t r0 = k1 + c * kChunkRows;
                    const std::int32_t r1 = std::min(r0 + kChunkRows, n_);
                    for (std::int32_t c0 = k1; c0 < n_; c0 += kTile) {
                        const std::int32_t width = std::min(kTile, n_ - c0);
                        for (std::int32_t r = r0; r < r1; ++r) {
                            double* row = Row(r);
                            for (std::int32_t k = k0; k < k1; ++k)
                                if (row[k] != 0) Subtract(row + c0, Row(k) + c0, row[k], width);
                        }
                    }
                }
            };
            if (team && chunks > 1)
                team->Run(update, abort);
            else
                update(0);
        }
        return pivoting;
    }

    void Solve(std::vector<Extended>& X) const override {
        for (std::int32_t k = 0; k < n_; ++k)
            std::swap(X[static_cast<std::size_t>(k)], X[static_cast<std::size_t>(pivots_[static_cast<std::size_t>(k)])]);
        for (std::int32_t i = 1; i < n_; ++i) {
            const double* row = Row(i);
            Extended s = X[static_cast<std::size_t>(i)];
            for (std::int32_t j = 0; j < i; ++j) s -= row[j] * X[static_cast<std::size_t>(j)];
            X[static_cast<std::size_t>(i)] = s;
        }
        for (std::int32_t i = n_ - 1; i >= 0; --i) {
            const double* row = Row(i);
            Extended s = X[static_cast<std::size_t>(i)];
            for (std::int32_t j = i + 1; j < n_; ++j) s -= row[j] * X[static_cast<std::size_t>(j)];
            X[static_cast<std::size_t>(i)] = s / row[i];
        }
    }

    void SolveTransposed(std::vector<Extended>& X) const override {
        for (std::int32_t i = 0; i < n_; ++i) {
            const double* row = Row(i);
            const Extended xi = X[static_cast<std::size_t>(i)] / row[i];
            X[static_cast<std::size_t>(i)] = xi;
            for (std::int32_t j = i + 1; j < n_; ++j) X[static_cast<std::size_t>(j)] -= row[j] * xi;
        }
        for (std::int32_t i = n_ - 1; i > 0; --i) {
            const double* row = Row(i);
            const Extended xi = X[static_cast<std::size_t>(i)];
            for (std::int32_t j = 0; j < i; ++j) X[static_cast<std::size_t>(j)] -= row[j] * xi;
        }
        for (std::int32_t k = n_ - 1; k >= 0; --k)
            std::swap(X[static_cast<std::size_t>(k)], X[static_cast<std::size_t>(pivots_[static_cast<std::size_t>(k)])]);
    }

private:
    double* Row(std::int32_t I) { return a_.Data.get() + static_cast<std::size_t>(I) * static_cast<std::size_t>(n_); }
    const double* Row(std::int32_t I) const {
        return a_.Data.get() + static_cast<std::size_t>(I) * static_cast<std::size_t>(n_);
    }
    /// y := y − f·x over Count entries, in 80 bits, each rounded once when stored.
    static void Subtract(double* __restrict Y, const double* __restrict X, Extended F, std::int32_t Count) {
        for (std::int32_t c = 0; c < Count; ++c) Y[c] = static_cast<double>(Y[c] - F * X[c]);
    }

    std::int32_t n_;
    TZeroedDoubles a_;
    std::vector<std::int32_t> pivots_;
};

/// The matrix kept during the one pass over the rows, in the smaller of the
/// two storages for the band found so far. A row that reaches further widens
/// the band by half again at least, so the copies cost no more than the rows
/// themselves, or moves it to the full matrix; nothing is kept once the memory
/// runs out.
class TStoredSystem {
public:
    explicit TStoredSystem(std::int32_t N) : n_(N) {}

    /// Keeps row I; W is the half band of rows 0 … I.
    void Keep(std::int32_t I, std::int64_t W, const TFreeList& List) {
        if (Failed) return;
        try {
            if (!Dense && (!Band || W > Band->HalfBand())) Widen(I, W);
            if (Dense)
                Dense->SetRow(I, List);
            else
                Band->SetRow(I, List);
        } catch (const std::bad_alloc&) {
            Failed = true;
            Band.reset();
            Dense.reset();
        }
    }

    std::unique_ptr<TBandLU> Band;
    std::unique_ptr<TDenseLU> Dense;
    bool Failed = false;

private:
    void Widen(std::int32_t Rows, std::int64_t W) {
        const auto n = static_cast<std::uint64_t>(n_);
        std::int64_t wide = W;
        if (Band) wide = std::max<std::int64_t>(W, Band->HalfBand() + Band->HalfBand() / 2 + 1);
        wide = std::min<std::int64_t>(wide, n_ - 1);
        if (TDenseLU::Bytes(n) <= TBandLU::Bytes(n, static_cast<std::uint64_t>(wide))) {
            EnsureMemoryFor(TDenseLU::Bytes(n));
            auto dense = std::make_unique<TDenseLU>(n_);
            if (Band) Band->CopyRows(Rows, [&](std::int32_t i, std::int32_t j, double v) { dense->Set(i, j, v); });
            Band.reset();
            Dense = std::move(dense);
        } else {
            EnsureMemoryFor(TBandLU::Bytes(n, static_cast<std::uint64_t>(wide)));
            auto band = std::make_unique<TBandLU>(n_, static_cast<std::int32_t>(wide));
            if (Band) Band->CopyRows(Rows, [&](std::int32_t i, std::int32_t j, double v) { band->Set(i, j, v); });
            Band = std::move(band);
        }
    }

    std::int32_t n_;
};

Extended Norm1(const std::vector<Extended>& X) {
    Extended s = 0;
    for (const Extended v : X) s += std::fabs(v);
    return s;
}

std::size_t ArgMaxAbs(const std::vector<Extended>& X) {
    std::size_t j = 0;
    for (std::size_t i = 1; i < X.size(); ++i)
        if (std::fabs(X[i]) > std::fabs(X[j])) j = i;
    return j;
}

/// ‖A⁻¹‖₁ from below by Hager's method with Higham's refinements: at most
/// five steps of a search over the unit vectors, then the alternating vector
/// as a safeguard. Each step is one solve with A and one with Aᵀ.
Extended EstimateInverseNorm1(const TFactors& Factors, std::int32_t N, TProgressChannel& Progress) {
    const std::size_t n = static_cast<std::size_t>(N);
    const auto signs = [](const std::vector<Extended>& X) {
        std::vector<signed char> s(X.size());
        for (std::size_t i = 0; i < X.size(); ++i) s[i] = X[i] >= 0 ? 1 : -1;
        return s;
    };
    std::vector<Extended> x(n, 1.0L / static_cast<Extended>(N));
    Factors.Solve(x);
    Progress.StepProgress();
    Extended estimate = Norm1(x);
    if (N == 1) return estimate;
    std::vector<signed char> sign = signs(x);
    std::vector<Extended> z(sign.begin(), sign.end());
    Factors.SolveTransposed(z);
    Progress.StepProgress();
    std::size_t j = ArgMaxAbs(z);
    for (int step = 2; step <= 5; ++step) {
        // the unit vector where Aᵀ·sign grows most
        x.assign(n, 0);
        x[j] = 1;
        Factors.Solve(x);
        Progress.StepProgress();
        const Extended previous = estimate;
        estimate = std::max(Norm1(x), previous);
        std::vector<signed char> next = signs(x);
        // the same signs again: converged; no growth: cycling
        if (next == sign || Norm1(x) <= previous) break;
        sign = std::move(next);
        z.assign(sign.begin(), sign.end());
        Factors.SolveTransposed(z);
        Progress.StepProgress();
        const std::size_t last = j;
        j = ArgMaxAbs(z);
        if (std::fabs(z[j]) == std::fabs(z[last])) break;
    }
    // the alternating vector catches what the search missed
    for (std::size_t i = 0; i < n; ++i)
        x[i] = (i % 2 == 0 ? 1 : -1) * (1 + static_cast<Extended>(i) / static_cast<Extended>(N - 1));
    Factors.Solve(x);
    Progress.StepProgress();
    return std::max(estimate, 2 * Norm1(x) / (3 * static_cast<Extended>(N)));
}

std::string RowList(const std::vector<std::int32_t>& Rows) {
    constexpr std::size_t kShown = 10;
    std::string s;
    for (std::size_t i = 0; i < Rows.size() && i < kShown; ++i) {
        if (i) s += ", ";
        s += std::to_string(Rows[i]);
    }
    if (Rows.size() > kShown) s += " … (всего " + std::to_string(Rows.size()) + ")";
    return s;
}

std::string YesNo(bool Value) { return Value ? "да" : "нет"; }

/// The estimate with three significant digits.
std::string Rounded(Extended V, char Separator) {
    if (!std::isfinite(V)) return "∞";
    char text[64];
    std::snprintf(text, sizeof text, "%.3Lg", V);
    std::string s = text;
    if (Separator != '.')
        for (char& c : s)
            if (c == '.') c = Separator;
    return s;
}

} // namespace

int SuggestMethod(const TSystemFacts& Facts, std::uint64_t AvailableBytes, std::string& Reason) {
    const std::uint64_t n = static_cast<std::uint64_t>(std::max(Facts.Order, 0));
    const std::uint64_t w = static_cast<std::uint64_t>(std::max(Facts.HalfBand, 0));
    if (Facts.FirstZeroRow > 0) {
        Reason = "строка " + std::to_string(Facts.FirstZeroRow) + " без ненулевых коэффициентов — система вырождена";
        return -1;
    }
    if (Facts.FirstZeroColumn > 0) {
        Reason = "столбец " + std::to_string(Facts.FirstZeroColumn) + " без ненулевых коэффициентов — система вырождена";
        return -1;
    }
    if (Facts.ConditionState == TConditionState::Singular) {
        Reason = "исключение с выбором главного элемента встретило нулевой столбец — система вырождена";
        return -1;
    }
    // the band methods store n·(2w + 1) entries and work in the order of n·w²
    const bool narrow = (2 * w + 1) * 2 <= n;
    const std::uint64_t bandBytes = LinkedStorageBytes(n * (2 * w + 1), n);
    if (!Facts.DiagonallyDominant || Facts.PivotRatio < kTinyPivotRatio) {
        Reason = !Facts.DiagonallyDominant
                     ? "матрица не диагонально доминантна: без перестановок строк ведущий элемент может оказаться "
                       "малым, нужен выбор главного элемента"
                     : "без перестановок строк ведущий элемент мал или равен нулю: нужен выбор главного элемента";
        return kLinkedGaussPivot;
    }
    if (narrow) {
        if (bandBytes <= AvailableBytes) {
            Reason = "узкая лента (ширина " + std::to_string(2 * w + 1) +
                     ") и диагональное преобладание: ленточный метод хранит только ленту, перестановки не нужны";
            return kBandGauss;
        }
        Reason = "лента (ширина " + std::to_string(2 * w + 1) +
                 ") не помещается в память: метод с подгрузкой держит в памяти лишь её часть";
        return kSwapGauss;
    }
    const bool sparse = Facts.Coefficients * 10 <= n * n;
    const std::uint64_t arrayBytes = n * n * sizeof(double);
    if (Facts.StrictlyDominant && (sparse || arrayBytes > AvailableBytes)) {
        Reason = "строгое диагональное преобладание в каждой строке: итерации сходятся, а широкая лента "
                 "разреженной матрицы дорога для исключения";
        return kSeidel;
    }
    if (arrayBytes <= AvailableBytes) {
        Reason = "широкая лента и диагональное преобладание: исключение на массиве — быстрейший прямой метод";
        return kArrayGauss;
    }
    Reason = "матрица не помещается в память целиком: метод с подгрузкой держит в памяти лишь часть ленты";
    return kSwapGauss;
}

TSystemAnalysis AnalyzeSystem(std::int32_t Order, const TRowSupplier& Supplier, TProgressChannel& Progress) {
    TSystemAnalysis result;
    const std::int32_t n = Order;
    result.Order = n;
    Progress.StartRun(static_cast<std::uint16_t>(n));
    Progress.AddLine("Анализ системы");
    Progress.AddLine("Порядок системы: " + std::to_string(n));

    // one pass over the rows: counts, band, dominance, symmetry, column sums
    Progress.BeginStage("Просмотр системы");
    std::vector<Extended> columnSums(static_cast<std::size_t>(n), 0);
    std::vector<unsigned char> columnUsed(static_cast<std::size_t>(n), 0);
    std::uint64_t upperHash = 0;
    std::uint64_t lowerHash = 0;
    std::int64_t w = 0;
    std::int32_t strictRows = 0;
    TFreeList list;
    TStoredSystem stored(n);
    for (std::int32_t i = 0; i < n; ++i) {
        Extended b = 0;
        Supplier(i, list, b);
        if (b != 0) ++result.FreeTerms;
        // the band as the band methods measure it: the outermost supplied entries
        if (!list.Empty())
            w = std::max<std::int64_t>({w, std::llabs(std::int64_t{list.First().Col} - i),
                                        std::llabs(std::int64_t{list.Last().Col} - i)});
        Extended diagonal = 0;
        Extended others = 0;
        bool any = false;
        for (const TListItem& e : list) {
            if (e.Col < 0 || e.Col >= n) throw EListError("column outside the system");
            if (e.Value == 0) continue;
            any = true;
            ++result.Coefficients;
            const Extended a = std::fabs(e.Value);
            columnSums[static_cast<std::size_t>(e.Col)] += a;
            columnUsed[static_cast<std::size_t>(e.Col)] = 1;
            if (e.Col == i) {
                diagonal = a;
            } else {
                others += a;
                if (e.Col > i)
                    upperHash += PairHash(i, e.Col, e.Value);
                else
                    lowerHash += PairHash(e.Col, i, e.Value);
            }
        }
        if (!any) result.ZeroRows.push_back(i + 1);
        // a zero diagonal dominates nothing, an empty row included
        if (diagonal == 0 || diagonal < others) result.NotDominantRows.push_back(i + 1);
        if (diagonal > others) ++strictRows;
        // the coefficients for the factorisation, unless a zero row or column already tells
        if (result.ZeroRows.empty()) stored.Keep(i, w, list);
        Progress.StepProgress();
    }
    result.HalfBand = static_cast<std::int32_t>(w);
    Progress.AddLine("Ширина ленты: " + std::to_string(2 * w + 1));
    for (std::int32_t j = 0; j < n; ++j) {
        if (!columnUsed[static_cast<std::size_t>(j)]) result.ZeroColumns.push_back(j + 1);
        result.Norm1 = std::max(result.Norm1, columnSums[static_cast<std::size_t>(j)]);
    }
    // equal sums of the pairs' hashes above and below the diagonal: a_ij = a_ji everywhere
    result.Symmetric = upperHash == lowerHash;
    result.DiagonallyDominant = result.NotDominantRows.empty() && strictRows > 0;
    result.StrictlyDominant = strictRows == n;
    result.FirstZeroRow = result.ZeroRows.empty() ? 0 : result.ZeroRows.front();
    result.FirstZeroColumn = result.ZeroColumns.empty() ? 0 : result.ZeroColumns.front();

    if (!result.ZeroRows.empty() || !result.ZeroColumns.empty()) {
        result.ConditionState = TConditionState::Singular;
        result.Condition = std::numeric_limits<Extended>::infinity();
    } else {
        std::unique_ptr<TFactors> factors;
        TPivoting pivoting;
        if (stored.Failed) {
            result.ConditionState = TConditionState::TooLarge;
            Progress.AddLine("Число обусловленности не оценено: матрица не помещается в память");
        } else {
            Progress.BeginStage("Разложение с выбором главного элемента");
            if (stored.Dense) {
                pivoting = stored.Dense->Factor(Progress);
                factors = std::move(stored.Dense);
            } else {
                pivoting = stored.Band->Factor(Progress);
                factors = std::move(stored.Band);
            }
        }
        if (factors) {
            result.RowExchanges = pivoting.Exchanges;
            result.PivotRatio = pivoting.Ratio;
            if (pivoting.Singular) {
                result.ConditionState = TConditionState::Singular;
                result.Condition = std::numeric_limits<Extended>::infinity();
            } else {
                Progress.BeginStage("Оценка числа обусловленности");
                Progress.SetProgressMax(10);
                const Extended inverse = EstimateInverseNorm1(*factors, n, Progress);
                result.Condition = result.Norm1 * inverse;
                result.ConditionState = std::isfinite(result.Condition) ? TConditionState::Estimated
                                                                         : TConditionState::Singular;
            }
        }
    }
    result.SuggestedMethod = SuggestMethod(result, AvailableMemory(), result.Reason);
    return result;
}

std::vector<TAnalysisLine> AnalysisLines(const TSystemAnalysis& A, char Separator) {
    std::vector<TAnalysisLine> lines;
    lines.push_back({"order", "Порядок системы", std::to_string(A.Order)});
    lines.push_back({"nonzero_coefficients", "Ненулевых коэффициентов", std::to_string(A.Coefficients)});
    lines.push_back({"nonzero_free_terms", "Ненулевых свободных членов", std::to_string(A.FreeTerms)});
    lines.push_back({"half_band", "Полуширина ленты", std::to_string(A.HalfBand)});
    lines.push_back({"band_width", "Ширина ленты", std::to_string(2 * std::int64_t{A.HalfBand} + 1)});
    lines.push_back({"symmetric", "Симметричная", YesNo(A.Symmetric)});
    lines.push_back({"diagonally_dominant", "Диагональное преобладание",
                     A.StrictlyDominant ? "да, строгое" : YesNo(A.DiagonallyDominant)});
    lines.push_back({"not_dominant_rows", "Строки без преобладания",
                     A.NotDominantRows.empty() ? "нет" : RowList(A.NotDominantRows)});
    lines.push_back({"zero_rows", "Нулевые строки", A.ZeroRows.empty() ? "нет" : RowList(A.ZeroRows)});
    lines.push_back({"zero_columns", "Нулевые столбцы", A.ZeroColumns.empty() ? "нет" : RowList(A.ZeroColumns)});
    lines.push_back({"norm_1", "Норма ‖A‖₁", Rounded(A.Norm1, Separator)});
    std::string condition;
    switch (A.ConditionState) {
    case TConditionState::Estimated: condition = Rounded(A.Condition, Separator); break;
    case TConditionState::Singular: condition = "∞ (матрица вырождена)"; break;
    case TConditionState::TooLarge: condition = "не оценено: матрица не помещается в память"; break;
    }
    lines.push_back({"condition_1", "Число обусловленности κ₁ (оценка)", condition});
    if (A.ConditionState == TConditionState::Estimated) {
        // about as many decimal digits of the answer as this many are lost
        const Extended lost = A.Condition > 1 ? std::log10(A.Condition) : 0;
        lines.push_back({"digits_lost", "Теряется десятичных знаков (≈)", Rounded(std::round(lost), Separator)});
        lines.push_back({"row_exchanges", "Перестановок строк при выборе главного", std::to_string(A.RowExchanges)});
        lines.push_back({"smallest_pivot_ratio", "Наименьшее отношение диагонали к главному элементу",
                         Rounded(A.PivotRatio, Separator)});
    }
    lines.push_back({"method", "Рекомендуемый метод",
                     A.SuggestedMethod >= 0 ? MethodNames[static_cast<std::size_t>(A.SuggestedMethod)] : "нет"});
    lines.push_back({"method_index", "Номер метода", std::to_string(A.SuggestedMethod)});
    lines.push_back({"reason", "Причина", A.Reason});
    return lines;
}

Extended EstimateCondition1(std::int32_t Order, const std::vector<Extended>& A) {
    const std::size_t n = static_cast<std::size_t>(Order);
    TDenseLU lu(Order);
    Extended norm = 0;
    TFreeList list;
    for (std::size_t i = 0; i < n; ++i) {
        ClearAndFree(list);
        for (std::size_t j = 0; j < n; ++j)
            if (A[i * n + j] != 0) list.Add(static_cast<std::int32_t>(j), A[i * n + j]);
        lu.SetRow(static_cast<std::int32_t>(i), list);
    }
    for (std::size_t j = 0; j < n; ++j) {
        Extended s = 0;
        for (std::size_t i = 0; i < n; ++i) s += std::fabs(A[i * n + j]);
        norm = std::max(norm, s);
    }
    TNullProgressChannel quiet;
    if (lu.Factor(quiet).Singular) return std::numeric_limits<Extended>::infinity();
    return norm * EstimateInverseNorm1(lu, Order, quiet);
}

} // namespace zynt
