#pragma once
// The analysis of a system before it is solved: its shape, the properties the
// methods depend on, an estimate of its condition and the method to use.
//
// AnalyzeSystem reads the system through the same row supplier a run uses and
// reports through the same progress channel, so it runs on the worker thread
// with the progress window and stops at the next row when cancelled.
//
// The condition number is estimated in the 1-norm: ‖A‖₁ exactly, ‖A⁻¹‖₁ by
// Hager's method as Higham refined it (LAPACK's xLACON), which needs a handful
// of solves with the LU factors of A and of Aᵀ and never forms the inverse.
// The factors come from Gaussian elimination with partial pivoting in 80-bit
// arithmetic, stored as doubles as the array method stores its matrix: on a
// band of half width w kept as rows of 3w + 1 entries (the exchanges widen
// the upper part to 2w), else on the full matrix, in panels shared by the
// machine's cores. Like every estimate of
// this kind it may come out low, rarely by more than a factor of 3; it is
// never higher than the true value by more than rounding.

#include <cstdint>
#include <string>
#include <vector>

#include "progress/ProgressChannel.h"
#include "storage/RowSupplier.h"
#include "text/Extended.h"

namespace zynt {

/// What became of the condition estimate.
enum class TConditionState {
    Estimated,   // Condition holds the estimate
    Singular,    // elimination with pivoting met a zero column: the matrix is singular
    TooLarge,    // the factors would not fit in memory; no estimate
};

/// The facts a method suggestion is made from (SuggestMethod); the first part
/// of a TSystemAnalysis.
struct TSystemFacts {
    std::int32_t Order = 0;
    std::int32_t HalfBand = 0;             // as the band methods find it ("Ширина ленты" is 2w + 1)
    std::uint64_t Coefficients = 0;        // nonzero coefficients
    bool DiagonallyDominant = false;       // a_ii ≠ 0 and |a_ii| ≥ Σ_{j≠i} |a_ij| in every row, > in at least one
    bool StrictlyDominant = false;         // > in every row
    std::int32_t FirstZeroRow = 0;         // 1-based; 0 when every row has a nonzero coefficient
    std::int32_t FirstZeroColumn = 0;      // the same for the columns
    TConditionState ConditionState = TConditionState::TooLarge;
    Extended Condition = 0;                // κ₁ estimate when Estimated
    /// The smallest ratio, over the elimination steps, of the entry on the
    /// diagonal to the pivot partial pivoting chose there: near 0 where a
    /// method without exchanges would divide by a tiny or zero pivot. 1 when
    /// no exchange was needed; unknown (1) when not estimated.
    Extended PivotRatio = 1;
};

struct TSystemAnalysis : TSystemFacts {
    std::uint64_t FreeTerms = 0;                  // nonzero free terms
    bool Symmetric = false;
    std::vector<std::int32_t> NotDominantRows;    // 1-based, ascending: a_ii = 0 or |a_ii| < Σ_{j≠i} |a_ij|
    std::vector<std::int32_t> ZeroRows;           // 1-based: rows without a nonzero coefficient
    std::vector<std::int32_t> ZeroColumns;        // 1-based: columns without one
    Extended Norm1 = 0;                           // ‖A‖₁, the largest column sum of |a_ij|
    std::int32_t RowExchanges = 0;                // exchanges partial pivoting made
    int SuggestedMethod = -1;                     // index into MethodNames; −1: none
    std::string Reason;                           // why, in the user's words
};

/// Ratios of the diagonal entry to the chosen pivot below this count as a tiny pivot.
inline constexpr long double kTinyPivotRatio = 1e-6L;

/// The method for a system with Facts, given the bytes of memory a method may
/// take, and in Reason why: a band method for a narrow band, 2w + 1 ≤ n/2 (the swap-file
/// method when the band does not fit in memory), pivoting when the matrix is
/// not diagonally dominant or a pivot would be tiny, iteration only for a
/// dominant matrix. −1 for a singular system, with the cause in Reason.
int SuggestMethod(const TSystemFacts& Facts, std::uint64_t AvailableBytes, std::string& Reason);

/// Analyses the system of order Order that Supplier gives. Logs "Анализ
/// системы", the order, the stages and the results; starts the run
/// (StartRun) but leaves its end (FinishRun or EndRun) to the caller.
/// Raises EBreakCalcule when cancelled, the supplier's errors (a cell that is
/// no number), std::bad_alloc.
TSystemAnalysis AnalyzeSystem(std::int32_t Order, const TRowSupplier& Supplier, TProgressChannel& Progress);

/// One line of the analysis: a key for zynt-solve (key: value), a label for
/// the window, and the value as text.
struct TAnalysisLine {
    std::string Key;
    std::string Label;
    std::string Value;
};

/// The analysis as lines in a fixed order; numbers in the general format with Separator.
std::vector<TAnalysisLine> AnalysisLines(const TSystemAnalysis& Analysis, char Separator = '.');

/// The 1-norm condition estimate of the dense matrix A (row-major, Order²
/// values) by the same factorisation and estimator as AnalyzeSystem; for tests
/// and benchmarks. Infinity for a singular matrix.
Extended EstimateCondition1(std::int32_t Order, const std::vector<Extended>& A);

} // namespace zynt
