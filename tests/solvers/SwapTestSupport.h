#pragma once
// What the tests of the swap-file methods share: a fixture that runs each test
// in a fresh folder and checks that no swap file outlives the run, a plain
// dense implementation of the optimal (row-by-row, normalised) elimination to
// hold TOGaus and TDAOGaus against, and small helpers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <cctype>
#include <string>
#include <vector>

#include <unistd.h>

#include "SolverTestSupport.h"
#include "solvers/SwapFile.h"

namespace zynt::test {

inline constexpr int kSwapGauss = 3;
inline constexpr int kOptimalGauss = 4;
inline constexpr int kListArrayOptimalGauss = 6;

/// The swap files in the current folder (the run's own names and the designed one).
inline std::vector<std::string> SwapFilesHere() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("matr", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") names.push_back(name);
    }
    return names;
}

/// The bytes a swap file holds, read through its descriptor: it has no name.
inline std::string SwapContents(const TSwapFile& File) {
    std::string bytes;
    char block[65536];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(File.Descriptor(), block, sizeof block, at);
        if (got <= 0) break;
        bytes.append(block, static_cast<std::size_t>(got));
        at += got;
    }
    return bytes;
}

inline std::string ReadFile(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& Name, const std::string& Text) {
    std::ofstream out(Name, std::ios::binary | std::ios::trunc);
    out << Text;
}

/// Runs every test in a fresh temporary folder; afterwards no swap file may be
/// left in it.
template <class Base>
class InTempFolder : public Base {
protected:
    void SetUp() override { folder_ = std::make_unique<WorkInTempDir>("swap-test"); }
    void TearDown() override {
        EXPECT_TRUE(SwapFilesHere().empty()) << "a swap file was left behind: " << SwapFilesHere().front();
        folder_.reset();
    }
    const std::filesystem::path& Folder() const { return folder_->Path(); }

private:
    std::unique_ptr<WorkInTempDir> folder_;
};

using SwapTest = InTempFolder<::testing::Test>;

/// A supplier that raises std::runtime_error at its FailAt-th call (counted from 1).
inline TRowSupplier FailingSupplier(const SolverSystem& System, int FailAt) {
    auto inner = MakeSupplier(System);
    auto calls = std::make_shared<int>(0);
    return [inner, calls, FailAt](std::int32_t Row, TFreeList& List, Extended& B) {
        if (++*calls == FailAt) throw std::runtime_error("supplier failed");
        inner(Row, List, B);
    };
}

/// The optimal elimination written out plainly on dense, zero-padded arrays:
/// row i is read, eliminated against rows max(0, i − w) … i − 1 (leading entry
/// as multiplier, skipped when exactly 0), divided by its pivot; the back pass
/// adds x_j·a'_ij in ascending j. Store rounds a value as the method stores it.
struct OptimalReference {
    std::vector<std::vector<Extended>> U;  // U[i][c] = a'_{i, i+1+c}, c = 0 … w − 1
    std::vector<Extended> BPrime;          // free terms after normalisation
    std::vector<Extended> X;
    std::vector<Extended> LastWork;        // work row of row n − 1 after its last step (forward pass, w ≥ 1)
};

template <class Store>
OptimalReference SolveOptimal(const SolverSystem& S, Store store) {
    const int n = S.N;
    const int w = S.HalfBand();
    OptimalReference ref;
    ref.U.assign(static_cast<std::size_t>(n), std::vector<Extended>(static_cast<std::size_t>(w), 0));
    ref.BPrime.assign(static_cast<std::size_t>(n), 0);
    ref.X.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        const int base = i <= w ? 0 : i - w;  // column of work[0]
        std::vector<Extended> work(static_cast<std::size_t>(2 * w + 1), 0);
        for (const TListItem& e : S.Rows[static_cast<std::size_t>(i)]) work[static_cast<std::size_t>(e.Col - base)] = store(e.Value);
        Extended b = store(S.B[static_cast<std::size_t>(i)]);
        for (int P = std::max(0, i - w); P < i; ++P) {
            const int k = P - base;
            const Extended f = work[static_cast<std::size_t>(k)];
            if (f == 0) continue;
            for (int c = 0; c < w; ++c)
                work[static_cast<std::size_t>(k + 1 + c)] =
                    store(work[static_cast<std::size_t>(k + 1 + c)] - f * ref.U[static_cast<std::size_t>(P)][static_cast<std::size_t>(c)]);
            b = store(b - f * ref.BPrime[static_cast<std::size_t>(P)]);
        }
        if (i == n - 1 && i > w && w >= 1) ref.LastWork = work;
        const int q = i - base;
        const Extended d = work[static_cast<std::size_t>(q)];
        for (int c = 0; c < w; ++c)
            ref.U[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] = store(work[static_cast<std::size_t>(q + 1 + c)] / d);
        ref.BPrime[static_cast<std::size_t>(i)] = store(b / d);
    }
    for (int i = n - 1; i >= 0; --i) {
        Extended sum = ref.BPrime[static_cast<std::size_t>(i)];
        for (int c = 0; c < w && i + 1 + c < n; ++c)
            sum = sum + ref.X[static_cast<std::size_t>(i + 1 + c)] * ref.U[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
        ref.X[static_cast<std::size_t>(i)] = store(-sum);
    }
    return ref;
}

inline Extended StoreAsDouble(Extended v) { return static_cast<double>(v); }
inline Extended StoreAsExtended(Extended v) { return v; }

} // namespace zynt::test
