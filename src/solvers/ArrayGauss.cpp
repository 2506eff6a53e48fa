#include "solvers/ArrayGauss.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "solvers/MethodRegistry.h"
#include "solvers/WorkTeam.h"
#include "storage/FreeList.h"
#include "storage/MemoryGuard.h"

namespace zynt {

namespace {

constexpr int kArrayGaussIndex = 7;

// Defaults measured on x87 hardware: a panel of 48 pivot columns keeps the
// matrix traffic far below the memory's rate, a tile of 2048 columns (16 KiB
// of a row) stays in the first-level cache while the panel's updates run
// over it, and 8 rows are the unit of work handed to a thread.
constexpr int kDefaultPanel = 48;
constexpr int kDefaultTile = 2048;
constexpr int kChunkRows = 8;
// Below this order the panels are too small to pay for a second thread.
constexpr int kThreadedOrder = 192;

// The x87 loop the whole method rests on. Never vectorised: long double
// arithmetic has no packed form, so the compiler keeps one element at a time.
inline void SubtractUnchecked(double* __restrict Row, const double* __restrict Pivot, Extended F, int Count) {
    for (int c = 0; c < Count; ++c) Row[c] = static_cast<double>(static_cast<Extended>(Row[c]) - F * Pivot[c]);
}

[[noreturn]] void ThrowColumnError(std::int32_t Col) {
    throw EListError("List index out of bounds (" + std::to_string(Col) + ")");
}

} // namespace

void SubtractScaledRow(double* Row, const double* Pivot, Extended F, int Count) {
    SubtractUnchecked(Row, Pivot, F, Count);
    CheckFiniteRow(Row, Count);
}

void CheckFiniteRow(const double* Values, int Count) {
    constexpr std::uint64_t kExponent = 0x7ff0000000000000ull;
    std::uint64_t bad = 0;
    for (int c = 0; c < Count; ++c) {
        std::uint64_t bits;
        std::memcpy(&bits, Values + c, sizeof bits);
        bad |= static_cast<std::uint64_t>((bits & kExponent) == kExponent);
    }
    if (bad == 0) [[likely]]
        return;
    for (int c = 0; c < Count; ++c) StoreDouble(Values[c]);  // raises the fault's own class
}

TAGaus::TAGaus(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress)
    : TGaus(Order, std::move(Supplier), Progress) {
    Vector = std::make_unique<TALineItem>(Order, nullptr, 0);
}

TAGaus::~TAGaus() = default;

std::string TAGaus::GetName() const { return MethodNames[kArrayGaussIndex]; }

void TAGaus::Prepare() {
    TGaus::Prepare();
    const std::uint64_t n = Order;
    EnsureMemoryFor(n * n * sizeof(double));
    ArrayMatrix = std::make_unique<TAZYNTMatrix>(Order, Order);
}

void TAGaus::FormMatrix() {
    Progress().BeginStage("Формирование матрицы");
    const int n = Order;
    TFreeList list;
    TALineItem& v = AVector();
    for (int i = 0; i < n; ++i) {
        Extended b = 0;
        Supplier(i, list, b);
        double* row = ArrayMatrix->RowPtr(static_cast<std::uint16_t>(i));
        for (const TListItem& e : list) {
            if (e.Col < 0 || e.Col >= n) ThrowColumnError(e.Col);
            row[e.Col] = StoreDouble(e.Value);
        }
        v.Items[i] = StoreDouble(b);
        Progress().StepProgress();
    }
}

void TAGaus::ForwardPass() {
    const int n = Order;
    const unsigned threads = tuning_.Threads != 0 ? tuning_.Threads : (n >= kThreadedOrder ? DefaultSolverThreads() : 1);
    const int panel = tuning_.Panel > 0 ? tuning_.Panel : kDefaultPanel;
    const int tile = tuning_.Tile > 0 ? tuning_.Tile : kDefaultTile;
    if (threads <= 1 && panel <= 1) {
        Progress().BeginStage("Прямой ход");
        for (int k = 0; k < n - 1; ++k) {
            EliminateBelow(static_cast<std::uint16_t>(k));
            Progress().StepProgress();
        }
        return;
    }
    ForwardPassInPanels(std::max(threads, 1u), panel, tile);
}

void TAGaus::EliminateBelow(std::uint16_t k) {
    const int n = Order;
    double* a = ArrayMatrix->Items.get();
    double* v = AVector().Data();
    const double* pivotRow = a + static_cast<std::size_t>(k) * n;
    const Extended p = pivotRow[k];
    const Extended bk = v[k];
    for (int r = k + 1; r < n; ++r) {
        double* row = a + static_cast<std::size_t>(r) * n;
        const Extended e = row[k];
        if (e == 0) continue;
        const Extended f = Divide(e, p);
        v[r] = StoreDouble(v[r] - f * bk);
        SubtractScaledRow(row + k + 1, pivotRow + k + 1, f, n - k - 1);
    }
}

// The same updates as the plain loop, regrouped. For a panel of pivot columns
// k0 … k1−1 (rows k0 … k1−1 are the block):
//   1. the block rows, panel columns only, in order (caller alone);
//   2. the block rows right of the panel, tile by tile (shared by columns);
//   3. every row below the block: its multipliers and panel columns, then its
//      columns right of the panel, tile by tile (shared by rows).
// Every element still receives a_ij − f_ik·a_kj for k ascending, each rounded
// once when stored; a multiplier is kept in 80 bits and 0 marks a skipped row
// (a nonzero double over a finite pivot never gives 0 in 80 bits).
void TAGaus::ForwardPassInPanels(unsigned Threads, int Panel, int Tile) {
    TProgressChannel& progress = Progress();
    progress.BeginStage("Прямой ход");
    const int n = Order;
    if (n < 2) return;
    const std::size_t stride = static_cast<std::size_t>(n);
    double* const a = ArrayMatrix->Items.get();
    double* const v = AVector().Data();
    auto rowPtr = [&](int r) { return a + static_cast<std::size_t>(r) * stride; };

    TWorkTeam team(std::min(Threads, kMaxThreads) - 1);
    std::vector<Extended> blockF(static_cast<std::size_t>(Panel) * Panel);
    std::vector<std::vector<Extended>> chunkF(team.Size(),
                                              std::vector<Extended>(static_cast<std::size_t>(kChunkRows) * Panel));
    std::atomic<bool> abort{false};
    std::atomic<int> nextUnit{0};
    std::atomic<int> doneUnits{0};

    for (int k0 = 0; k0 < n - 1; k0 += Panel) {
        const int k1 = std::min(k0 + Panel, n);
        const int steps = std::min(k1, n - 1) - k0;  // pivot columns 0 … n−2 are steps
        int stepped = 0;

        // The block: rows k0+1 … k1−1, columns up to k1−1.
        for (int r = k0 + 1; r < k1; ++r) {
            double* row = rowPtr(r);
            Extended* f = blockF.data() + static_cast<std::size_t>(r - k0) * Panel;
            for (int k = k0; k < r; ++k) {
                const Extended e = row[k];
                if (e == 0) {
                    f[k - k0] = 0;
                    continue;
                }
                const double* pivot = rowPtr(k);
                const Extended m = Divide(e, pivot[k]);
                f[k - k0] = m;
                v[r] = StoreDouble(v[r] - m * static_cast<Extended>(v[k]));
                SubtractScaledRow(row + k + 1, pivot + k + 1, m, k1 - k - 1);
            }
        }

        if (k1 < n) {
            // Then the block rows right of the panel, shared out by tiles of
            // columns, narrow enough that every thread gets some.
            const int share = (n - k1 + 2 * static_cast<int>(team.Size()) - 1) / (2 * static_cast<int>(team.Size()));
            const int width2 = std::min(Tile, std::max(64, (share + 7) / 8 * 8));
            const int tiles = (n - k1 + width2 - 1) / width2;
            nextUnit.store(0, std::memory_order_relaxed);
            team.Run(
                [&](unsigned) {
                    for (int u; !abort.load(std::memory_order_relaxed) &&
                                (u = nextUnit.fetch_add(1, std::memory_order_relaxed)) < tiles;) {
                        const int c0 = k1 + u * width2;
                        const int width = std::min(width2, n - c0);
                        for (int r = k0 + 1; r < k1; ++r) {
                            double* seg = rowPtr(r) + c0;
                            const Extended* f = blockF.data() + static_cast<std::size_t>(r - k0) * Panel;
                            for (int k = k0; k < r; ++k)
                                if (f[k - k0] != 0) SubtractUnchecked(seg, rowPtr(k) + c0, f[k - k0], width);
                            CheckFiniteRow(seg, width);
                        }
                    }
                },
                abort);

            // Then the rows below the block, shared out by chunks of rows.
            const int chunks = (n - k1 + kChunkRows - 1) / kChunkRows;
            nextUnit.store(0, std::memory_order_relaxed);
            doneUnits.store(0, std::memory_order_relaxed);
            team.Run(
                [&](unsigned w) {
                    Extended* const F = chunkF[w].data();
                    for (int u; !abort.load(std::memory_order_relaxed) &&
                                (u = nextUnit.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
                        const int r0 = k1 + u * kChunkRows;
                        const int r1 = std::min(r0 + kChunkRows, n);
                        for (int r = r0; r < r1; ++r) {
                            double* row = rowPtr(r);
                            Extended* f = F + static_cast<std::size_t>(r - r0) * Panel;
                            for (int k = k0; k < k1; ++k) {
                                const Extended e = row[k];
                                if (e == 0) {
                                    f[k - k0] = 0;
                                    continue;
                                }
                                const double* pivot = rowPtr(k);
                                const Extended m = Divide(e, pivot[k]);
                                f[k - k0] = m;
                                v[r] = StoreDouble(v[r] - m * static_cast<Extended>(v[k]));
                                SubtractUnchecked(row + k + 1, pivot + k + 1, m, k1 - k - 1);
                            }
                            CheckFiniteRow(row + k0 + 1, k1 - k0 - 1);
                        }
                        for (int c0 = k1; c0 < n; c0 += Tile) {
                            const int width = std::min(Tile, n - c0);
                            for (int r = r0; r < r1; ++r) {
                                double* seg = rowPtr(r) + c0;
                                const Extended* f = F + static_cast<std::size_t>(r - r0) * Panel;
                                for (int k = k0; k < k1; ++k)
                                    if (f[k - k0] != 0) SubtractUnchecked(seg, rowPtr(k) + c0, f[k - k0], width);
                                CheckFiniteRow(seg, width);
                            }
                        }
                        const int done = doneUnits.fetch_add(1, std::memory_order_relaxed) + 1;
                        // Only the caller talks to the channel; it paces the
                        // panel's steps by the share of rows finished so far.
                        if (w == 0) {
                            const int due = static_cast<int>(static_cast<long long>(steps) * done / chunks);
                            for (; stepped < due; ++stepped) progress.StepProgress();
                        }
                    }
                },
                abort);
        }
        for (; stepped < steps; ++stepped) progress.StepProgress();
    }
}

void TAGaus::BackPass() {
    Progress().BeginStage("Обратный ход");
    for (int i = Order - 1; i >= 0; --i) {
        SolveRow(static_cast<std::uint16_t>(i));
        Progress().StepProgress();
    }
}

void TAGaus::SolveRow(std::uint16_t i) {
    const int n = Order;
    const double* row = ArrayMatrix->RowPtr(i);
    double* v = AVector().Data();
    const Extended d = row[i];
    Extended s = v[i];
    for (int j = i + 1; j < n; ++j) s += row[j] * static_cast<Extended>(v[j]);
    v[i] = StoreDouble(Divide(-s, d));
}

void TAGaus::Release() {
    ArrayMatrix.reset();
    TGaus::Release();
}


} // namespace zynt
