#pragma once
// The textbook band elimination that the band benchmarks measure against:
// a compact array whose row i holds columns i − w … i + w at positions
// 0 … 2w, every multiplier, product and sum in 80 bits, every stored value
// rounded to a double.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "text/Extended.h"

namespace zynt::bench {

/// Solves the band system held in A (n rows of 2w + 1) and V (the free terms,
/// on the side of the coefficients); V holds the unknowns afterwards.
inline void EliminateBand(int N, int W, std::vector<double>& A, std::vector<double>& V) {
    const int width = 2 * W + 1;
    auto at = [&](int r, int c) -> double& { return A[static_cast<std::size_t>(r) * width + (c - r + W)]; };
    for (int k = 0; k + 1 < N; ++k) {
        const Extended p = at(k, k), bk = V[k];
        const int last = std::min(N - 1, k + W);
        for (int r = k + 1; r <= last; ++r) {
            const Extended e = at(r, k);
            if (e == 0) continue;
            const Extended f = Divide(e, p);
            V[r] = StoreDouble(V[r] - f * bk);
            double* row = &at(r, k + 1);
            const double* pk = &at(k, k + 1);
            for (int c = 0; c < last - k; ++c) row[c] = static_cast<double>(row[c] - f * static_cast<Extended>(pk[c]));
        }
    }
    for (int i = N - 1; i >= 0; --i) {
        Extended sum = V[i];
        const int last = std::min(N - 1, i + W);
        for (int j = i + 1; j <= last; ++j) sum += at(i, j) * static_cast<Extended>(V[j]);
        V[i] = StoreDouble(Divide(-sum, at(i, i)));
    }
}

} // namespace zynt::bench
