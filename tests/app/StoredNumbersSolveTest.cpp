// A system read from a binary file is solved with the numbers the file holds:
// bit for bit what the same system typed with texts of those numbers gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/CalculationRunner.h"
#include "files/FileFormats.h"
#include "model/GridCopy.h"
#include "model/SystemGrid.h"
#include "progress/DirectProgressChannel.h"
#include "progress/NullProgressChannel.h"
#include "progress/ProgressModel.h"
#include "solvers/MethodRegistry.h"
#include "storage/Items.h"
#include "storage/Rows.h"
#include "text/NumberText.h"

namespace zynt {
namespace {

constexpr std::uint16_t kReal = 0, kDouble = 1, kExtended = 2;

/// The unknowns Method finds at precision P; with Shortcuts, the solver is
/// also told what the snapshot gives without supplying, as a calculation does.
std::vector<Extended> Solve(const SystemGrid& Grid, int Method, std::uint16_t P, bool Shortcuts = true) {
    const std::uint16_t saved = Precision.load();
    Precision.store(P);
    TNullProgressChannel progress;
    const auto order = static_cast<std::uint16_t>(Grid.LayoutOrder());
    const auto copy = Grid.Copy();
    auto solver = CreateSolver(MethodNames[static_cast<std::size_t>(Method)], order, MakeRowSupplier(copy, order),
                               progress);
    if (Shortcuts) {
        solver->RowSpan = MakeRowSpan(copy);
        solver->RowResidual = MakeRowResidual(copy, order);
        solver->RowResidualOfDoubles = MakeRowResidualOfDoubles(copy, order);
        solver->RowDoubles = MakeRowDoubles(copy, order);
        solver->SupplierShared = true;
    }
    solver->Prepare();
    solver->Solve();
    std::vector<Extended> x(order);
    for (std::uint16_t i = 0; i < order; ++i) x[i] = solver->Vector->GetValue(i);
    solver->Release();
    Precision.store(saved);
    return x;
}

bool SameBits(const std::vector<Extended>& A, const std::vector<Extended>& B) {
    if (A.size() != B.size()) return false;
    for (std::size_t k = 0; k < A.size(); ++k)
        if (std::memcmp(&A[k], &B[k], 10) != 0) return false;
    return true;
}

/// The shortest text that gives the double back when read and stored as a double.
std::string DoubleText(double V) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, V).ptr);
}

/// An order-N system of doubles that need 16 or 17 digits, diagonally dominant.
std::vector<double> SeventeenDigitSystem(int N) {
    std::mt19937_64 random(1216);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::vector<double> values;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j <= N; ++j) values.push_back(i == j ? 2 * N + unit(random) : unit(random));
    return values;
}

SystemGrid Typed(const std::vector<double>& Values, int N, std::string (*Text)(double)) {
    SystemGrid grid(N);
    for (int i = 0; i < N; ++i)
        for (int j = 0; j <= N; ++j) grid.SetCell(i + 1, j + 1, Text(Values[static_cast<std::size_t>(i * (N + 1) + j)]));
    return grid;
}

TEST(StoredNumbersSolve, ADenseFileSolvesAsItsNumbersTypedInFull) {
    const int n = 12;
    const std::vector<double> values = SeventeenDigitSystem(n);
    std::string bytes(values.size() * sizeof(double), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    MemorySource in(bytes);
    const SystemGrid fromFile = ReadSystem(FileFormat::Dense, in);
    // as typed: the display text where it gives the double back, else the
    // text that reads back to the double's 80-bit value
    const auto asTyped = [](double V) {
        const std::string display = FormatGeneral(V);
        return static_cast<double>(StrToFloat(display)) == V ? display : FormatShortest(V);
    };
    const SystemGrid typed = Typed(values, n, asTyped);
    // one row typed over in the grid read from the file: a row of texts among rows of stored numbers
    in.Rewind();
    SystemGrid mixed = ReadSystem(FileFormat::Dense, in);
    mixed.SetCell(2, 3, asTyped(values[static_cast<std::size_t>(n + 1 + 2)]));
    const SystemGrid seventeen = Typed(values, n, DoubleText);
    const SystemGrid fifteen = Typed(values, n, [](double V) { return FormatGeneral(V); });

    for (const int method : {0, 1, 2, 5, 7, 8}) {
        for (const std::uint16_t p : {kReal, kDouble, kExtended}) {
            SCOPED_TRACE("method " + std::to_string(method) + ", precision " + std::to_string(p));
            const std::vector<Extended> x = Solve(fromFile, method, p);
            EXPECT_TRUE(SameBits(x, Solve(typed, method, p)));
            EXPECT_TRUE(SameBits(x, Solve(mixed, method, p)));
            // the display texts are another system
            EXPECT_FALSE(SameBits(x, Solve(fifteen, method, p)));
            // 17-digit texts are the same system wherever every number is
            // stored as a double (the iterations keep their free terms in 80 bits)
            if (method != 8 && (p != kExtended || method == 5 || method == 7)) {
                EXPECT_TRUE(SameBits(x, Solve(seventeen, method, p)));
            }
        }
    }
}

// A band file large enough to be formed on two threads, its rows given as
// stored doubles where the entries are doubles: the unknowns of the rows
// supplied one by one, to the last bit. Values of every kind a row of doubles
// holds: short decimals whose text stands for another 80-bit value, 17-digit
// values, −0 and subnormals.
TEST(StoredNumbersSolve, ALargeBandFileFormsAsItsRowsSupplied) {
    const int n = 50000, m = 10;  // 1,050,000 entries
    std::mt19937_64 random(1217);
    std::uniform_real_distribution<double> unit(-1, 1);
    const double kinds[] = {0.1, -2.5, 1e-310, -0.0, 7};
    std::vector<double> records{static_cast<double>(m)};
    for (int i = 0; i < n; ++i) {
        for (int j = std::max(0, i - m); j <= std::min(n - 1, i + m); ++j) {
            const double v = random() % 4 == 0 ? kinds[random() % 5] : unit(random);
            records.push_back(i == j ? 2 * m + 2 + unit(random) : v);
        }
        records.push_back(unit(random));
    }
    std::string bytes(records.size() * sizeof(double), '\0');
    std::memcpy(bytes.data(), records.data(), bytes.size());
    MemorySource in(bytes);
    const SystemGrid grid = ReadSystem(FileFormat::Band, in);
    for (const std::uint16_t p : {kReal, kDouble, kExtended}) {
        SCOPED_TRACE("precision " + std::to_string(p));
        EXPECT_TRUE(SameBits(Solve(grid, 2, p), Solve(grid, 2, p, false)));
    }
}

// Rows 1, 1, −4 and 1, 1.0000000000011369, −4.000000000003411: the solution
// is (1, 3), which the display texts of the second row miss by far.
TEST(StoredNumbersSolve, ANearlySingularSystemFromADenseFileKeepsItsSolution) {
    const std::vector<double> values{1, 1, -4, 1, 1.0000000000011369, -4.000000000003411};
    std::string bytes(values.size() * sizeof(double), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    MemorySource in(bytes);
    const SystemGrid grid = ReadSystem(FileFormat::Dense, in);
    for (const std::uint16_t p : {kReal, kDouble, kExtended}) {
        const std::vector<Extended> x = Solve(grid, 1, p);
        EXPECT_NEAR(static_cast<double>(x[0]), 1, 1e-9) << p;
        EXPECT_NEAR(static_cast<double>(x[1]), 3, 1e-9) << p;
    }
}

// A band run works the cells' values out before it (as zynt-solve asks), or
// where the run asks for them, or at REAL and DOUBLE beside its passes on a
// core they leave idle: the unknowns and the residual are the same each way,
// and those of the same system typed with the texts the cells stand for.
TEST(StoredNumbersSolve, ABandRunGivesOneAnswerWhereverItsValuesAreWorkedOut) {
    const int n = 3000, m = 4;  // the residual on all cores from 2,048 rows
    std::mt19937_64 random(1218);
    std::uniform_real_distribution<double> unit(-1, 1);
    // short decimals, whose texts stand for other 80-bit values, among 17-digit ones
    const double kinds[] = {0.1, -2.3, 0.007, 1e-310, -0.0};
    std::vector<double> records{static_cast<double>(m)};
    SystemGrid typed(n);
    const auto asTyped = [](double V) {
        const std::string display = FormatGeneral(V);
        return static_cast<double>(StrToFloat(display)) == V ? display : FormatShortest(V);
    };
    for (int i = 0; i < n; ++i) {
        for (int j = std::max(0, i - m); j <= std::min(n - 1, i + m); ++j) {
            const double v = i == j ? 2 * m + 2 + unit(random) : random() % 3 == 0 ? kinds[random() % 5] : unit(random);
            records.push_back(v);
            if (v != 0) typed.SetCell(i + 1, j + 1, asTyped(v));
        }
        records.push_back(kinds[random() % 3]);
        typed.SetCell(i + 1, n + 1, asTyped(records.back()));
    }
    std::string bytes(records.size() * sizeof(double), '\0');
    std::memcpy(bytes.data(), records.data(), bytes.size());

    struct Answer {
        std::string Residual;
        std::vector<std::string> X;
    };
    const auto run = [&](const SystemGrid& Grid, std::uint16_t P, bool Ahead) {
        const std::uint16_t saved = Precision.load();
        Precision.store(P);
        ProgressModel model;
        DirectProgressChannel channel(model);
        Answer answer;
        const CalculationInput input{MethodNames[2], Grid.OrderText(), Grid.Copy(), '.', {}, Ahead};
        EXPECT_EQ(RunCalculation(input, channel,
                                 [&answer](int, std::string_view Text) { answer.X.emplace_back(Text); }),
                  RunOutcome::Finished);
        Precision.store(saved);
        for (const std::string& line : model.Log())
            if (line.starts_with("Среднеквадратичная погрешность")) answer.Residual = line;
        return answer;
    };
    for (const std::uint16_t p : {kReal, kDouble, kExtended}) {
        SCOPED_TRACE("precision " + std::to_string(p));
        const Answer expected = run(typed, p, false);
        ASSERT_FALSE(expected.Residual.empty());
        for (const bool ahead : {false, true}) {
            // a grid read afresh: no values worked out by an earlier run
            MemorySource in(bytes);
            const Answer answer = run(ReadSystem(FileFormat::Band, in), p, ahead);
            EXPECT_EQ(answer.Residual, expected.Residual) << "ahead " << ahead;
            EXPECT_EQ(answer.X, expected.X) << "ahead " << ahead;
        }
    }
}

} // namespace
} // namespace zynt
