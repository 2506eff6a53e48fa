/*
 * Checks how a grid snapshot supplies its rows to a calculation. GridOf fills a grid from texts,
 * Copy() takes the snapshot, and SupplyRow converts one row of it into a list of coefficients and
 * a free term, which EntriesOf flattens for comparison. The caller reuses the list and b from row
 * to row, so several tests call it repeatedly with the same pair and look for leftovers.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "model/GridCopy.h"
#include "model/SystemGrid.h"
#include "text/NumberText.h"

namespace zynt {
namespace {

using Entries = std::vector<std::pair<int, long double>>;

Entries EntriesOf(const TFreeList& List) {
    Entries entries;
    for (const TListItem& item : List) entries.emplace_back(item.Col, item.Value);
    return entries;
}

// Row 0 and column 0 of the grid are labels, hence the + 1 on both indices. The row count sets the
// order n, and a row may hold up to n + 2 texts, since SetCell throws beyond that.
SystemGrid GridOf(const std::vector<std::vector<std::string>>& Rows) {
    SystemGrid grid(static_cast<int>(Rows.size()));
    for (std::size_t r = 0; r < Rows.size(); ++r)
        for (std::size_t c = 0; c < Rows[r].size(); ++c)
            grid.SetCell(static_cast<int>(r + 1), static_cast<int>(c + 1), Rows[r][c]);
    return grid;
}

TEST(SupplyRow, NonEmptyCellsBecomeEntriesInColumnOrder) {
    const auto copy = GridOf({{"2", "", "0", "", "99"}, {"", "", "", "-1.5", ""}, {"1E-3", "4", "5", "6", "7"}}).Copy();
    TFreeList list;
    list.Add(7, 7);  // left over from an earlier row
    // Starts at a value that occurs in no cell, so the 0 expected below proves that an empty "B"
    // cell overwrites b.
    Extended b = 123;
    copy->SupplyRow(0, 3, list, b, '.');
    EXPECT_EQ(EntriesOf(list), (Entries{{0, 2}, {2, 0}}));  // "0" is present with the value 0
    EXPECT_EQ(b, 0);

    copy->SupplyRow(1, 3, list, b, '.');
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(b, -1.5L);

    copy->SupplyRow(2, 3, list, b, '.');
    EXPECT_EQ(EntriesOf(list), (Entries{{0, StrToFloat("1E-3")}, {1, 4}, {2, 5}}));
    EXPECT_EQ(b, 6);  // the "X" cell is never read
}

TEST(SupplyRow, ATextThatIsNoNumberRaisesWhenItsRowIsAsked) {
    const auto copy = GridOf({{"1", "", "", "2"}, {"", "1,5", "", "3"}, {"1", "1", "1", "1"}}).Copy();
    // The supplier binds the copy, order and separator, leaving only the zero-based row to pass:
    // supply(1, ...) reads grid row 2, which holds "1,5".
    const TRowSupplier supply = MakeRowSupplier(copy, 3, '.');
    TFreeList list;
    Extended b = 0;
    supply(0, list, b);
    EXPECT_EQ(b, 2);
    supply(2, list, b);
    for (int pass = 0; pass < 2; ++pass) {  // the second time from the kept values
        try {
            supply(1, list, b);
            ADD_FAILURE() << "row 1 supplied";
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "'1,5' is not a valid floating point value");
        }
    }
    supply(0, list, b);
    EXPECT_EQ(EntriesOf(list), (Entries{{0, 1}}));

    // a bad free term too, after the coefficients
    const auto badB = GridOf({{"1", "", "b"}, {"", "1", "3"}}).Copy();
    EXPECT_THROW(badB->SupplyRow(0, 2, list, b, '.'), EConvertError);
    badB->SupplyRow(1, 2, list, b, '.');
    EXPECT_EQ(b, 3);
}

TEST(SupplyRow, TheOrderOfTheRunPicksTheFreeTermColumn) {
    SystemGrid grid = GridOf({{"1", "2", "3", "4"}, {"5", "6", "7", "8"}});
    const auto copy = grid.Copy();
    TFreeList list;
    Extended b = 0;
    // an order above the copy's: the "B" column lies outside it and reads as empty
    copy->SupplyRow(0, 5, list, b, '.');
    // With order 5 the free term would be column 6, while this copy ends at column 4. Its own "B"
    // and "X" cells, 3 and 4, must not turn into coefficients 2 and 3.
    EXPECT_EQ(EntriesOf(list), (Entries{{0, 1}, {1, 2}}));
    EXPECT_EQ(b, 0);
    // rows outside the copy are empty
    copy->SupplyRow(3, 5, list, b, '.');
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(b, 0);
}

TEST(SupplyRow, TheSeparatorIsTheCallersAndAnotherOneConvertsAfresh) {
    const auto copy = GridOf({{"1,5", "", "-0,25"}, {"", "2", "3"}}).Copy();
    TFreeList list;
    Extended b = 0;
    copy->SupplyRow(0, 2, list, b, ',');
    EXPECT_EQ(EntriesOf(list), (Entries{{0, 1.5L}}));
    EXPECT_EQ(b, -0.25L);
    EXPECT_THROW(copy->SupplyRow(0, 2, list, b, '.'), EConvertError);
    copy->SupplyRow(0, 2, list, b, ',');
    EXPECT_EQ(b, -0.25L);
}

TEST(SupplyRow, TwoThreadsReadOneCopy) {
    SystemGrid grid(200);
    for (int r = 1; r <= 200; ++r)
        for (int c = 1; c <= 201; c += 3) grid.SetCell(r, c, std::to_string(r) + "." + std::to_string(c));
    const auto copy = grid.Copy();
    // Each call has its own list, b and total, so the threads share only the copy.
    auto sum = [&] {
        TFreeList list;
        Extended b = 0, total = 0;
        for (int pass = 0; pass < 5; ++pass)
            for (int i = 0; i < 200; ++i) {
                copy->SupplyRow(i, 200, list, b, '.');
                for (const TListItem& item : list) total += item.Value;
                total += b;
            }
        return total;
    };
    Extended a = 0, c = 0;
    std::thread first([&] { a = sum(); });
    std::thread second([&] { c = sum(); });
    first.join();
    second.join();
    // Exact equality is fair here because both sums add the same values in the same order.
    EXPECT_EQ(a, c);
    EXPECT_EQ(a, sum());
}

} // namespace
} // namespace zynt
