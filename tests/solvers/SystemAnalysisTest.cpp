// The analysis of a system: its facts, the condition estimate on both
// factorisations (band and full), and the method it suggests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "solvers/MethodRegistry.h"
#include "solvers/SystemAnalysis.h"
#include "solvers/SolverTestSupport.h"

namespace zynt {
namespace {

using Matrix = std::vector<std::vector<Extended>>;

Matrix Hilbert(int N) {
    Matrix a(static_cast<std::size_t>(N), std::vector<Extended>(static_cast<std::size_t>(N)));
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = 1.0L / (i + j + 1);
    return a;
}

Matrix Diagonal(const std::vector<Extended>& D) {
    Matrix a(D.size(), std::vector<Extended>(D.size(), 0));
    for (std::size_t i = 0; i < D.size(); ++i) a[i][i] = D[i];
    return a;
}

/// Row i of diag(1, 2, …, N) moved to row (7·i) mod N (N not a multiple of 7):
/// every column needs an exchange, and κ₁ stays N.
Matrix ShuffledDiagonal(int N) {
    Matrix a(static_cast<std::size_t>(N), std::vector<Extended>(static_cast<std::size_t>(N), 0));
    for (int i = 0; i < N; ++i) a[static_cast<std::size_t>(7 * i % N)][static_cast<std::size_t>(i)] = i + 1;
    return a;
}

std::vector<Extended> Flat(const Matrix& A) {
    std::vector<Extended> flat;
    for (const auto& row : A) flat.insert(flat.end(), row.begin(), row.end());
    return flat;
}

TSystemAnalysis Analyze(const Matrix& A, test::RecordingProgress& Progress) {
    const test::SolverSystem s = test::FromDense("A", A, std::vector<Extended>(A.size(), 1));
    return AnalyzeSystem(s.N, test::MakeSupplier(s), Progress);
}

struct ConditionCase {
    const char* Name;
    Matrix A;
    long double Exact;  // κ₁, computed with exact rationals where it is not obvious
};

class ConditionEstimate : public ::testing::TestWithParam<ConditionCase> {};

// Both ways in: the full factorisation alone, and the analysis, which takes
// the band one where it is smaller (the diagonal matrices).
TEST_P(ConditionEstimate, IsWithinAFactorOfThreeOfTheExactValue) {
    const ConditionCase& c = GetParam();
    const Extended direct = EstimateCondition1(static_cast<std::int32_t>(c.A.size()), Flat(c.A));
    test::RecordingProgress progress;
    const TSystemAnalysis analysis = Analyze(c.A, progress);
    ASSERT_EQ(analysis.ConditionState, TConditionState::Estimated);
    for (const Extended estimate : {direct, analysis.Condition}) {
        EXPECT_GE(estimate, c.Exact / 3) << c.Name;
        EXPECT_LE(estimate, c.Exact * 3) << c.Name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    KnownMatrices, ConditionEstimate,
    ::testing::Values(ConditionCase{"Hilbert6", Hilbert(6), 29070279.0L},
                      ConditionCase{"Hilbert8", Hilbert(8), 33872791095.0L},
                      ConditionCase{"Identity7", Diagonal(std::vector<Extended>(7, 1)), 1},
                      ConditionCase{"DiagonalMaxOverMin", Diagonal({2, -50, 0.25L, 8, 1}), 200},
                      ConditionCase{"LongDiagonal", Diagonal(std::vector<Extended>(300, 3)), 1},
                      // past the order where the full factorisation shares its work among threads
                      ConditionCase{"ShuffledDiagonal300", ShuffledDiagonal(300), 300}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A tridiagonal matrix whose subdiagonal outweighs its diagonal, so partial
// pivoting exchanges rows: the band factorisation must give the estimate the
// full one gives, which is also the exact κ₁ for so simple a matrix.
TEST(SystemAnalysis, BandFactorisationWithExchangesAgreesWithTheFullOne) {
    const int n = 120;
    Matrix a(n, std::vector<Extended>(n, 0));
    for (int i = 0; i < n; ++i) {
        a[i][i] = 1 + (i % 3);
        if (i > 0) a[i][i - 1] = 5 + (i % 2);
        if (i + 1 < n) a[i][i + 1] = -1;
    }
    test::RecordingProgress progress;
    const TSystemAnalysis band = Analyze(a, progress);
    ASSERT_EQ(band.ConditionState, TConditionState::Estimated);
    EXPECT_GT(band.RowExchanges, 0);
    EXPECT_LT(band.PivotRatio, 1);
    const Extended full = EstimateCondition1(n, Flat(a));
    EXPECT_NEAR(static_cast<double>(band.Condition / full), 1.0, 1e-9);
}

TEST(SystemAnalysis, SingularMatricesHaveNoFiniteCondition) {
    // two equal rows: no zero row or column, only the elimination finds it
    const Matrix equalRows = {{1, 2, 3}, {1, 2, 3}, {0, 1, 4}};
    test::RecordingProgress progress;
    const TSystemAnalysis a = Analyze(equalRows, progress);
    EXPECT_EQ(a.ConditionState, TConditionState::Singular);
    EXPECT_EQ(a.SuggestedMethod, -1);
    EXPECT_TRUE(std::isinf(EstimateCondition1(3, Flat(equalRows))));
}

TEST(SystemAnalysis, FactsOfASmallSystem) {
    // rows 2 and 4 are not dominant, row 3 is empty, column 4 is empty, a stored 0 counts for nothing
    const test::SolverSystem s = test::FromRows("facts",
                                                {{{0, 4}, {1, 1}, {2, 0}},
                                                 {{0, 3}, {1, 2}},
                                                 {},
                                                 {{0, 1}, {3 - 1, 0.5L}}},
                                                {1, 0, 0, -2});
    test::RecordingProgress progress;
    const TSystemAnalysis a = AnalyzeSystem(s.N, test::MakeSupplier(s), progress);
    EXPECT_EQ(a.Order, 4);
    EXPECT_EQ(a.Coefficients, 6u);
    EXPECT_EQ(a.FreeTerms, 2u);
    EXPECT_EQ(a.HalfBand, 3);  // as BandWidth: the stored 0 at (0, 2) does not widen it, (3, 0) does
    EXPECT_FALSE(a.Symmetric);
    EXPECT_EQ(a.NotDominantRows, (std::vector<std::int32_t>{2, 3, 4}));
    EXPECT_EQ(a.ZeroRows, std::vector<std::int32_t>{3});
    EXPECT_EQ(a.ZeroColumns, std::vector<std::int32_t>{4});
    EXPECT_EQ(a.Norm1, 8);
    EXPECT_EQ(a.SuggestedMethod, -1);
    EXPECT_NE(a.Reason.find("строка 3"), std::string::npos) << a.Reason;
    EXPECT_TRUE(progress.HasLine("Ширина ленты: 7"));
}

TEST(SystemAnalysis, SymmetryComparesExactValues) {
    Matrix a = {{4, 1, 0.1L}, {1, 5, 2}, {0.1L, 2, 6}};
    test::RecordingProgress progress;
    EXPECT_TRUE(Analyze(a, progress).Symmetric);
    a[2][0] = std::nextafter(0.1L, 1.0L);  // one unit in the last 80-bit place
    EXPECT_FALSE(Analyze(a, progress).Symmetric);
    a[2][0] = 0.1L;
    a[1][2] = 3;
    a[2][1] = 3;
    EXPECT_TRUE(Analyze(a, progress).Symmetric);
    a[0][1] = -1;  // a sign is part of the value
    EXPECT_FALSE(Analyze(a, progress).Symmetric);
}

TEST(SystemAnalysis, CancelStopsAtTheNextRow) {
    const test::SolverSystem s = test::RandomBand(400, 5, 3);
    test::RecordingProgress progress;
    progress.CancelAfter(450);  // in the factorisation, after the one pass over the rows
    EXPECT_THROW(AnalyzeSystem(s.N, test::MakeSupplier(s), progress), EBreakCalcule);
    EXPECT_EQ(progress.TotalSteps, 450);
}

TEST(SystemAnalysis, LinesNameTheSuggestedMethodByItsOwnText) {
    const test::SolverSystem s = test::RandomBand(200, 2, 5);
    test::RecordingProgress progress;
    const TSystemAnalysis a = AnalyzeSystem(s.N, test::MakeSupplier(s), progress);
    ASSERT_EQ(a.SuggestedMethod, 2) << a.Reason;
    bool named = false;
    for (const TAnalysisLine& line : AnalysisLines(a, ','))
        if (line.Key == "method") named = line.Value == MethodNames[2];
    EXPECT_TRUE(named);
}

// ---- The suggestion ----

struct SuggestionCase {
    const char* Name;
    TSystemFacts Facts;
    std::uint64_t Available;
    int Method;
};

TSystemFacts Facts(std::int32_t Order, std::int32_t HalfBand, std::uint64_t Coefficients, bool Dominant,
                   bool Strict) {
    TSystemFacts f;
    f.Order = Order;
    f.HalfBand = HalfBand;
    f.Coefficients = Coefficients;
    f.DiagonallyDominant = Dominant;
    f.StrictlyDominant = Strict;
    f.ConditionState = TConditionState::Estimated;
    f.Condition = 10;
    return f;
}

template <class Change>
TSystemFacts With(TSystemFacts F, Change Apply) {
    Apply(F);
    return F;
}

constexpr std::uint64_t kPlenty = std::uint64_t{64} << 30;
constexpr std::uint64_t kLittle = std::uint64_t{16} << 20;

class Suggestion : public ::testing::TestWithParam<SuggestionCase> {};

TEST_P(Suggestion, PicksTheMethodWithAReason) {
    const SuggestionCase& c = GetParam();
    std::string reason;
    EXPECT_EQ(SuggestMethod(c.Facts, c.Available, reason), c.Method) << reason;
    EXPECT_FALSE(reason.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Suggestion,
    ::testing::Values(
        SuggestionCase{"NarrowDominantBand", Facts(65532, 10, 1376172, true, true), kPlenty, 2},
        SuggestionCase{"WeaklyDominantTridiagonal", Facts(1000, 1, 2998, true, false), kPlenty, 2},
        SuggestionCase{"BandBeyondMemory", Facts(65532, 2000, 262000000, true, true), kLittle, 3},
        SuggestionCase{"NotDominant", Facts(50, 1, 148, false, false), kPlenty, 1},
        SuggestionCase{"TinyPivot", With(Facts(3, 2, 9, true, false), [](TSystemFacts& f) { f.PivotRatio = 1e-20L; }),
                       kPlenty, 1},
        SuggestionCase{"NotDominantDense", Facts(2000, 1999, 4000000, false, false), kPlenty, 1},
        SuggestionCase{"DenseDominant", Facts(2000, 1999, 4000000, true, true), kPlenty, 7},
        SuggestionCase{"WideSparseStrictlyDominant", Facts(20000, 15000, 200000, true, true), kPlenty, 8},
        SuggestionCase{"WideSparseWeaklyDominant", Facts(20000, 15000, 200000, true, false), kPlenty, 7},
        SuggestionCase{"DenseBeyondMemoryStrictlyDominant", Facts(30000, 29999, 900000000, true, true), kLittle, 8},
        SuggestionCase{"ZeroRow", With(Facts(10, 1, 20, true, true), [](TSystemFacts& f) { f.FirstZeroRow = 4; }),
                       kPlenty, -1},
        SuggestionCase{"ZeroColumn",
                       With(Facts(10, 1, 20, true, true), [](TSystemFacts& f) { f.FirstZeroColumn = 2; }), kPlenty,
                       -1},
        SuggestionCase{"SingularElimination",
                       With(Facts(10, 1, 20, false, false),
                            [](TSystemFacts& f) { f.ConditionState = TConditionState::Singular; }),
                       kPlenty, -1}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace zynt
