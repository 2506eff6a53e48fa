// The sparsity portrait's counts per pixel and the residual of every equation.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/GridCopy.h"
#include "model/Residuals.h"
#include "model/SparsityPortrait.h"
#include "model/SystemGrid.h"

namespace zynt {
namespace {

TEST(SparsityPortrait, CountsNonzeroCoefficientsPerPixel) {
    SystemGrid grid(4);
    // a written zero, the free term and the "X" column are not coefficients
    grid.SetCell(1, 1, "2");
    grid.SetCell(1, 2, "0,000");
    grid.SetCell(1, 5, "7");
    grid.SetCell(1, 6, "1");
    grid.SetCell(2, 1, "-1");
    grid.SetCell(2, 2, "3e-400");
    grid.SetCell(3, 4, "abc");  // no number: shown, so the user finds it
    grid.SetCell(4, 4, "-0e12");
    grid.SetCell(4, 3, "1");

    const TSparsityPortrait full = CountSparsity(grid, 100);  // never more pixels than cells
    ASSERT_EQ(full.Side, 4);
    const std::vector<std::uint32_t> cells = {1, 0, 0, 0,  //
                                              1, 1, 0, 0,  //
                                              0, 0, 0, 1,  //
                                              0, 0, 1, 0};
    EXPECT_EQ(full.Counts, cells);
    EXPECT_EQ(full.Nonzeros, 5u);
    EXPECT_EQ(full.MaxCount, 1u);

    const TSparsityPortrait half = CountSparsity(grid, 2);
    EXPECT_EQ(half.Counts, (std::vector<std::uint32_t>{3, 0, 0, 2}));
    EXPECT_EQ(half.MaxCount, 3u);
}

TEST(SparsityPortrait, ABandOfTheLargestOrderStaysOnTheDiagonalPixels) {
    constexpr std::int32_t n = SystemGrid::MaxOrder;
    SystemGrid grid(n);
    for (std::int32_t r = 1; r <= n; ++r)
        for (std::int32_t c = std::max(1, r - 1); c <= std::min(n, r + 1); ++c) grid.SetCell(r, c, "1");
    const TSparsityPortrait p = CountSparsity(grid, 500);
    ASSERT_EQ(p.Side, 500);
    EXPECT_EQ(p.Nonzeros, 3u * n - 2);
    std::uint64_t sum = 0;
    for (std::int32_t y = 0; y < p.Side; ++y)
        for (std::int32_t x = 0; x < p.Side; ++x) {
            sum += p.At(x, y);
            if (std::abs(x - y) > 1) {
                EXPECT_EQ(p.At(x, y), 0u) << x << ", " << y;
            }
        }
    EXPECT_EQ(sum, p.Nonzeros);
    // the cell under the middle of a pixel is one of the cells counted there
    for (const std::int32_t r : {1, 2, 131, 32768, n - 1, n}) {
        const std::int32_t pixel = PixelOf(r, p.Side, n);
        EXPECT_EQ(PixelOf(CellAt((pixel + 0.5) / p.Side, n), p.Side, n), pixel) << r;
    }
    EXPECT_EQ(CellAt(0, n), 1);
    EXPECT_EQ(CellAt(0.999999999, n), n);
}

TEST(SparsityPortrait, ZeroTexts) {
    for (const char* zero : {"0", "-0", "+0,0", "0.000", "00", "0e5", "-0E-7"}) EXPECT_TRUE(IsZeroText(zero)) << zero;
    for (const char* other : {"", "1", "0.01", "-", "e0", "0x", "1e0", "10"}) EXPECT_FALSE(IsZeroText(other)) << other;
}

// ---- Residuals ----

TEST(Residuals, EveryEquationLargestFirstWithTheXColumnAsItStands) {
    // 2x + y − 3 = 0, x − y + 0 = 0, 4y − 4 = 0; x = 1 exactly, y written as 1.5
    SystemGrid grid(3);
    const std::vector<std::vector<std::string>> rows = {{"2", "1", "", "-3", "1"},
                                                        {"1", "-1", "", "", "1,5"},
                                                        {"", "4", "", "-4", ""}};
    for (std::int32_t r = 0; r < 3; ++r)
        for (std::int32_t c = 0; c < 5; ++c) grid.SetCell(r + 1, c + 1, rows[r][c]);
    // the third unknown is empty: 0
    const std::vector<TEquationResidual> res = ComputeResiduals(*grid.Copy(), ',');
    ASSERT_EQ(res.size(), 3u);
    EXPECT_EQ(res[0].Row, 3);
    EXPECT_EQ(res[0].Value, 2);
    EXPECT_EQ(res[1].Row, 1);  // 0.5 and −0.5 tie: the lower row first
    EXPECT_EQ(res[1].Value, 0.5L);
    EXPECT_EQ(res[2].Row, 2);
    EXPECT_EQ(res[2].Value, -0.5L);
}

TEST(Residuals, AnXThatIsNoNumberNamesItsCell) {
    SystemGrid grid(2);
    grid.SetCell(1, 1, "1");
    grid.SetCell(2, 2, "1");
    grid.SetCell(2, 4, "x2");
    try {
        ComputeResiduals(*grid.Copy());
        FAIL() << "no error";
    } catch (const ECellValueError& e) {
        EXPECT_EQ(e.Row, 2);
        EXPECT_EQ(e.Col, 4);
        EXPECT_EQ(e.Text, "x2");
    }
}

} // namespace
} // namespace zynt
