#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/GridCopy.h"
#include "model/SystemGrid.h"
#include "storage/FreeList.h"
#include "text/NumberText.h"

namespace zynt {
namespace {

using Rows = std::vector<std::vector<std::string>>;

/// Every cell of the grid, labels included.
Rows AllCells(const SystemGrid& Grid) {
    Rows rows;
    for (int r = 0; r < Grid.RowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < Grid.ColCount(); ++c) row.emplace_back(Grid.Cell(r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

/// A system of order N with every data cell filled: "a<r><c>", "b<r>", "x<r>".
SystemGrid Filled(int N) {
    SystemGrid grid(N);
    for (int r = 1; r <= N; ++r) {
        for (int c = 1; c <= N; ++c) grid.SetCell(r, c, "a" + std::to_string(r) + std::to_string(c));
        grid.SetCell(r, N + 1, "b" + std::to_string(r));
        grid.SetCell(r, N + 2, "x" + std::to_string(r));
    }
    return grid;
}

TEST(SystemGrid, LayoutAndLabels) {
    const SystemGrid grid(3);
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.ColCount(), 6);
    EXPECT_EQ(grid.OrderText(), "3");
    EXPECT_EQ(grid.GetOrder(), 3);
    EXPECT_EQ(AllCells(grid), (Rows{{"", "1", "2", "3", "B", "X"},
                                    {"1", "", "", "", "", ""},
                                    {"2", "", "", "", "", ""},
                                    {"3", "", "", "", "", ""}}));
    EXPECT_EQ(grid.Cell(4, 1), "");   // outside the grid
    EXPECT_EQ(grid.Cell(1, 6), "");
    EXPECT_EQ(grid.Cell(-1, 0), "");
    EXPECT_EQ(SystemGrid(65532).Cell(0, 65532), "65532");
    EXPECT_EQ(SystemGrid(65532).Cell(65532, 0), "65532");
}

TEST(SystemGrid, CellsAreSetReplacedAndEmptied) {
    SystemGrid grid(3);
    grid.SetCell(2, 3, "longer text");
    grid.SetCell(2, 1, "1");
    grid.SetCell(2, 5, "x");
    grid.SetCell(2, 2, "22");
    grid.SetCell(2, 3, "3");        // shorter
    grid.SetCell(2, 1, "1.000001");  // longer
    grid.SetCell(2, 2, "");
    std::vector<std::pair<int, std::string>> cells;
    for (const CellRef cell : grid.Row(2)) cells.emplace_back(cell.Col, cell.Text);
    EXPECT_EQ(cells, (std::vector<std::pair<int, std::string>>{{1, "1.000001"}, {3, "3"}, {5, "x"}}));
    EXPECT_EQ(grid.FilledCount(), 3u);
    for (int c : {1, 3, 5}) grid.SetCell(2, c, "");
    EXPECT_TRUE(grid.Row(2).empty());
    EXPECT_EQ(grid.FilledCount(), 0u);

    // labels and cells outside the grid are not data cells
    EXPECT_THROW(grid.SetCell(0, 1, "x"), std::out_of_range);
    EXPECT_THROW(grid.SetCell(1, 0, "x"), std::out_of_range);
    EXPECT_THROW(grid.SetCell(4, 1, "x"), std::out_of_range);
    EXPECT_THROW(grid.SetCell(1, 6, "x"), std::out_of_range);
}

TEST(SystemGrid, ASnapshotOfAGridDoneWithTakesItsRowsAndLeavesItEmpty) {
    SystemGrid grid = Filled(3);
    const auto shared = grid.Copy();
    const auto taken = std::move(grid).Copy();
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 5; ++c) EXPECT_EQ(taken->Cell(r, c), shared->Cell(r, c)) << r << ", " << c;
    // the grid keeps its order and labels, its cells empty, and takes cells again
    EXPECT_EQ(grid.LayoutOrder(), 3);
    EXPECT_EQ(grid.FilledCount(), 0u);
    grid.SetCell(3, 2, "5");
    EXPECT_EQ(AllCells(grid)[3], (std::vector<std::string>{"3", "", "5", "", "", ""}));
    EXPECT_EQ(taken->Cell(3, 2), shared->Cell(3, 2));
}

TEST(SystemGrid, SetRowReplacesAWholeRow) {
    SystemGrid grid = Filled(3);
    const auto copy = grid.Copy();
    const std::string texts = "7-1.5x";
    const std::vector<CellRef> cells{{1, std::string_view(texts).substr(0, 1)},
                                     {3, std::string_view(texts).substr(1, 4)},
                                     {4, ""},
                                     {5, std::string_view(texts).substr(5, 1)}};
    grid.SetRow(2, cells);
    EXPECT_EQ(AllCells(grid)[2], (std::vector<std::string>{"2", "7", "", "-1.5", "", "x"}));
    EXPECT_EQ(copy->Cell(2, 2), "a22");
    grid.SetRow(2, {});
    EXPECT_TRUE(grid.Row(2).empty());

    const std::vector<CellRef> descending{{3, "a"}, {2, "b"}};
    const std::vector<CellRef> beyond{{6, "a"}};
    EXPECT_THROW(grid.SetRow(1, descending), std::out_of_range);
    EXPECT_THROW(grid.SetRow(1, beyond), std::out_of_range);
    EXPECT_THROW(grid.SetRow(0, cells), std::out_of_range);
    EXPECT_EQ(grid.Cell(1, 1), "a11");
}

TEST(SystemGrid, GrowingKeepsCoefficientsAndMovesFreeTermsAndUnknowns) {
    SystemGrid grid = Filled(2);
    grid.SetOrder(4);
    EXPECT_EQ(grid.OrderText(), "4");
    EXPECT_EQ(AllCells(grid), (Rows{{"", "1", "2", "3", "4", "B", "X"},
                                    {"1", "a11", "a12", "", "", "b1", "x1"},
                                    {"2", "a21", "a22", "", "", "b2", "x2"},
                                    {"3", "", "", "", "", "", ""},
                                    {"4", "", "", "", "", "", ""}}));
}

TEST(SystemGrid, ShrinkingDropsWhatFallsOutsideAndGrowingBackShowsNothingOld) {
    SystemGrid grid = Filled(4);
    grid.SetOrder(2);
    EXPECT_EQ(AllCells(grid), (Rows{{"", "1", "2", "B", "X"},
                                    {"1", "a11", "a12", "b1", "x1"},
                                    {"2", "a21", "a22", "b2", "x2"}}));
    grid.SetOrder(4);
    EXPECT_EQ(AllCells(grid), (Rows{{"", "1", "2", "3", "4", "B", "X"},
                                    {"1", "a11", "a12", "", "", "b1", "x1"},
                                    {"2", "a21", "a22", "", "", "b2", "x2"},
                                    {"3", "", "", "", "", "", ""},
                                    {"4", "", "", "", "", "", ""}}));
    grid.SetOrder(3);
    EXPECT_EQ(AllCells(grid), (Rows{{"", "1", "2", "3", "B", "X"},
                                    {"1", "a11", "a12", "", "b1", "x1"},
                                    {"2", "a21", "a22", "", "b2", "x2"},
                                    {"3", "", "", "", "", ""}}));
    grid.SetOrder(4);
    EXPECT_EQ(grid.Cell(1, 4), "");
    EXPECT_EQ(grid.Cell(1, 5), "b1");
}

TEST(SystemGrid, SettingTheSameOrderChangesOnlyTheOrderText) {
    SystemGrid grid = Filled(3);
    const Rows before = AllCells(grid);
    grid.SetOrderText("003");
    grid.SetOrder(grid.GetOrder());
    EXPECT_EQ(grid.OrderText(), "3");
    EXPECT_EQ(AllCells(grid), before);
}

TEST(SystemGrid, OrdersOutsideTheRangeChangeNothing) {
    for (const int bad : {1, 0, -5, 65533, 70000}) {
        SystemGrid grid = Filled(2);
        grid.SetOrderText("typed");
        const Rows before = AllCells(grid);
        try {
            grid.SetOrder(bad);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const EOrderError& e) {
            EXPECT_STREQ(e.what(), "Недопустимое значение порядка системы");
        }
        EXPECT_EQ(AllCells(grid), before) << bad;
        EXPECT_EQ(grid.OrderText(), "typed");
    }
    SystemGrid largest(2);
    largest.SetOrder(65532);
    EXPECT_EQ(largest.ColCount(), 65535);
}

TEST(SystemGrid, GetOrderConvertsTheOrderText) {
    SystemGrid grid(2);
    grid.SetOrderText("abc");
    try {
        grid.GetOrder();
        ADD_FAILURE() << "abc converted";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    grid.SetOrderText("12");
    EXPECT_EQ(grid.GetOrder(), 12);
    EXPECT_EQ(grid.LayoutOrder(), 2);  // typing alone lays nothing out
}

TEST(SystemGrid, ClearCellsEmptiesDataCellsOnly) {
    SystemGrid grid = Filled(3);
    grid.SetOrderText("5");
    grid.ClearCells();
    EXPECT_EQ(AllCells(grid), AllCells(SystemGrid(3)));
    EXPECT_EQ(grid.OrderText(), "5");
    EXPECT_EQ(grid.FilledCount(), 0u);
}

TEST(SystemGrid, ACopyStaysAsItWasWhileTheGridIsEdited) {
    SystemGrid grid = Filled(3);
    const auto copy = grid.Copy();
    grid.SetCell(1, 1, "changed");
    grid.SetCell(2, 2, "");
    grid.SetCell(3, 5, "x3 new");
    grid.SetOrder(2);
    grid.ClearCells();
    grid.SetOrder(5);
    grid.SetCell(1, 1, "again");
    EXPECT_EQ(copy->RowCount(), 4);
    EXPECT_EQ(copy->ColCount(), 6);
    const SystemGrid original = Filled(3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) EXPECT_EQ(copy->Cell(r, c), original.Cell(r, c)) << r << "," << c;
    EXPECT_EQ(copy->Cell(4, 1), "");  // outside the copy
}

// Cells that keep an exact value beside their display text: the value goes
// with the cell through edits of other cells, order changes and snapshots,
// and only an edit of the cell itself drops it.
TEST(SystemGrid, ExactValuesStayWithTheirCellsUntilTheCellIsEdited) {
    const Extended third = 1.0L / 3, big = 1e300L * 1.0000000000000002L;
    SystemGrid grid(3);
    const CellRef row[] = {{1, "0.333333333333333", true, third}, {2, "7"}, {3, "1E300", true, big}, {4, "2"}};
    grid.SetRow(1, row);
    auto supplied = [](const SystemGrid& Grid, char Separator) {
        TFreeList list;
        Extended b = 0;
        std::vector<Extended> values;
        Grid.Copy()->SupplyRow(0, static_cast<std::uint16_t>(Grid.LayoutOrder()), list, b, Separator);
        for (std::size_t k = 0; k < list.Count(); ++k) values.push_back(list[k].Value);
        values.push_back(b);
        return values;
    };
    // the kept values whatever the separator; the texts' values elsewhere
    EXPECT_EQ(supplied(grid, '.'), (std::vector<Extended>{third, 7, big, 2}));
    EXPECT_EQ(supplied(grid, ','), (std::vector<Extended>{third, 7, big, 2}));
    EXPECT_EQ(grid.ExactText(1, 1), FormatShortest(third));
    EXPECT_FALSE(grid.HasExactValue(1, 2));

    const auto snapshot = grid.Copy();
    grid.SetCell(1, 2, "8");   // another cell: the kept values stay
    grid.SetCell(1, 1, "0.5"); // the cell itself: its value goes
    EXPECT_EQ(supplied(grid, '.'), (std::vector<Extended>{0.5L, 8, big, 2}));
    EXPECT_FALSE(grid.HasExactValue(1, 1));
    EXPECT_TRUE(grid.HasExactValue(1, 3));
    TFreeList list;
    Extended b = 0;
    snapshot->SupplyRow(0, 3, list, b, '.');
    EXPECT_EQ(list[0].Value, third);

    // growing moves the free term with its value; shrinking keeps what stays in view
    grid.SetOrder(4);
    EXPECT_EQ(supplied(grid, '.'), (std::vector<Extended>{0.5L, 8, big, 2}));
    grid.SetCell(1, 4, "1");
    grid.SetOrder(3);
    EXPECT_TRUE(grid.HasExactValue(1, 3));
    grid.SetCell(1, 3, "");
    EXPECT_FALSE(grid.HasExactValue(1, 3));

    // equal texts with and without the kept value are different systems
    SystemGrid typed(3);
    typed.SetCell(1, 1, "0.333333333333333");
    SystemGrid kept(3);
    const CellRef one[] = {{1, "0.333333333333333", true, third}};
    kept.SetRow(1, one);
    EXPECT_FALSE(typed == kept);
}

TEST(SystemGrid, LargeSparseGridCostsItsFilledCells) {
    // order 65,532, tridiagonal: about 262,000 filled cells
    SystemGrid grid(SystemGrid::MaxOrder);
    const int n = SystemGrid::MaxOrder;
    for (int r = 1; r <= n; ++r) {
        if (r > 1) grid.SetCell(r, r - 1, "-1");
        grid.SetCell(r, r, "2");
        if (r < n) grid.SetCell(r, r + 1, "-1");
        grid.SetCell(r, n + 1, "1");
    }
    EXPECT_EQ(grid.FilledCount(), static_cast<std::size_t>(4 * n - 2));
    const auto copy = grid.Copy();
    grid.SetOrder(n - 1);
    grid.SetOrder(n);
    EXPECT_EQ(grid.Cell(n, n), "");
    EXPECT_EQ(grid.Cell(n - 1, n + 1), "1");
    EXPECT_EQ(copy->Cell(n, n), "2");
}

// A row of stored doubles tells most of its exact cells from one scaling,
// without making their texts: the value a calculation reads must be, bit for
// bit, the one the text decides (the stored double where the text does not
// read back to it, else the text's value).
TEST(SystemGrid, StoredDoublesSupplyWhatTheirTextsDecide) {
    std::mt19937_64 random(65532);
    std::uniform_real_distribution<double> unit(-1, 1);
    const auto draw = [&](int Kind) -> double {
        switch (Kind) {
        case 0: return unit(random);                                                      // 16–17 digits
        case 1: return std::ldexp(unit(random), static_cast<int>(random() % 91) - 45);    // the fast range and beyond
        case 2: return static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) / 1000;  // short decimals
        case 3: return std::nextafter(static_cast<double>(random() % 100000) / 100, 1e9);  // one ulp off a short one
        case 4: return std::ldexp(1.0, static_cast<int>(random() % 81) - 40) * (random() % 2 ? 1 : -1);  // powers of two
        default: return std::trunc(std::ldexp(unit(random), static_cast<int>(random() % 71)));  // whole, up to 21 digits
        }
    };
    for (int kind = 0; kind < 6; ++kind) {
        detail::RowRef row = detail::RowRef::NumberRow(detail::CellRow::Kind::Doubles, 60000, '.');
        for (int c = 1; c <= 60000; ++c) row.Append(c, draw(kind));
        std::vector<detail::CellRow::DifferingNumber> differing(row->Count());
        differing.resize(row->FindDifferingNumbers(differing.data()));
        auto listed = differing.begin();
        for (std::size_t k = 0; k < row->Count(); ++k) {
            char text[CellRef::TextRoom];
            bool exact = false;
            long double decided = 0;
            row->NumberText(k, text, exact, decided);
            const long double supplied = row->Number(k);
            ASSERT_EQ(std::memcmp(&supplied, &decided, 10), 0)
                << std::string(text, row->NumberText(k, text, exact, decided)) << " kind " << kind;
            // and the row's list of the cells whose value is not the stored one
            const long double stored = row->Stored(k);
            if (std::memcmp(&decided, &stored, 10) == 0) continue;
            ASSERT_TRUE(listed != differing.end() && listed->K == k) << "cell " << k << " kind " << kind;
            ASSERT_EQ(std::memcmp(&listed->Value, &decided, 10), 0) << "cell " << k << " kind " << kind;
            ++listed;
        }
        EXPECT_TRUE(listed == differing.end()) << "kind " << kind;
    }
}

TEST(SystemGrid, ARowOfStoredNumbersTakesAscendingColumnsInsideTheGrid) {
    detail::RowRef row = detail::RowRef::NumberRow(detail::CellRow::Kind::Doubles, 8, '.');
    row.Append(3, 1.5);
    const double run[] = {1, 2};
    EXPECT_THROW(row.Append(3, 2.5), std::invalid_argument);
    EXPECT_THROW(row.Append(2, 2.5), std::invalid_argument);
    EXPECT_THROW(row.AppendRun(3, run, 2), std::invalid_argument);
    row.AppendRun(4, run, 2);
    EXPECT_EQ(row->Count(), 3u);
    SystemGrid small(2), large(3);
    EXPECT_THROW(small.SetBuiltRow(1, row), std::out_of_range) << "column 5 is beyond the grid of order 2";
    large.SetBuiltRow(1, row);
    EXPECT_EQ(large.Cell(1, 5), "2");
}

// The rows of a large file are carved from the blocks of a reader's arena: a
// block stays while any row carved from it lives, and goes once the last one
// is freed, whoever frees it and whatever the arena does meanwhile.
TEST(RowArena, ABlockLivesAsLongAsItsRows) {
    const std::uint64_t before = detail::RowArena::BytesInUse();
    const auto row = [](detail::RowArena* Arena, double V) {
        detail::RowRef r = detail::RowRef::NumberRow(detail::CellRow::Kind::Doubles, 3, ',', Arena);
        r.Append(1, V);
        r.Append(4, -V);  // the free term
        return r;
    };
    SystemGrid grid(3);
    {
        detail::RowArena arena;
        grid.SetBuiltRow(1, row(&arena, 0.5));
        grid.SetBuiltRow(2, row(&arena, 1e300));
        EXPECT_EQ(detail::RowArena::BytesInUse(), before + detail::RowArena::kBlockBytes);
        // a row larger than a block is allocated alone
        EXPECT_EQ(arena.Allocate(detail::RowArena::kBlockBytes), nullptr);
    }
    // the arena is gone; its rows read, copy and edit as any other
    const auto copy = grid.Copy();
    EXPECT_EQ(grid.Cell(1, 1), "0,5");
    EXPECT_EQ(grid.Cell(2, 4), "-1E300");
    grid.SetCell(1, 2, "7");
    EXPECT_EQ(grid.Cell(1, 2), "7");
    EXPECT_EQ(grid.Cell(1, 4), "-0,5");
    EXPECT_EQ(detail::RowArena::BytesInUse(), before + detail::RowArena::kBlockBytes) << "the copy holds row 1";
    grid.ClearCells();
    EXPECT_EQ(copy->Cell(2, 1), "1E300");
    EXPECT_EQ(detail::RowArena::BytesInUse(), before + detail::RowArena::kBlockBytes) << "and row 2";
    TFreeList list;
    Extended b = 0;
    copy->SupplyRow(0, 3, list, b, ',');
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0].Value, 0.5L);
    EXPECT_EQ(b, -0.5L);
}

TEST(RowArena, TheLastRowFreedGivesTheBlockBack) {
    const std::uint64_t before = detail::RowArena::BytesInUse();
    detail::RowRefs rows;
    {
        detail::RowArena arena;
        // rows of some 400 KiB: ten of them fill one block and start a second
        for (int i = 0; i < 11; ++i) {
            rows.push_back(detail::RowRef::NumberRow(detail::CellRow::Kind::Doubles, 40000, '.', &arena));
            for (int c = 1; c <= 40000; ++c) rows.back().Append(c, i + c / 7.0);
        }
        EXPECT_EQ(detail::RowArena::BytesInUse(), before + 2 * detail::RowArena::kBlockBytes);
    }
    for (int i = 0; i < 11; ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i)]->Stored(39999), i + 40000 / 7.0);
    rows.erase(rows.begin(), rows.begin() + 10);
    EXPECT_EQ(detail::RowArena::BytesInUse(), before + detail::RowArena::kBlockBytes) << "the first block is given back";
    rows.clear();
    EXPECT_EQ(detail::RowArena::BytesInUse(), before);
}

} // namespace
} // namespace zynt
