#include "model/BlockText.h"

#include <gtest/gtest.h>

#include "text/NumberText.h"

namespace zynt {
namespace {

struct SplitCase {
    const char* Label;
    std::string Text;
    char Separator;
    TextBlock Block;
};

class SplitBlockTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitBlockTest, GivesTheCellsASpreadsheetMeant) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(SplitBlock(c.Text, c.Separator), c.Block);
}

INSTANTIATE_TEST_SUITE_P(
    Clipboard, SplitBlockTest,
    ::testing::Values(
        SplitCase{"TabBlock", "1\t2\t3\n4\t5\t6\n", '.', {{"1", "2", "3"}, {"4", "5", "6"}}},
        SplitCase{"CrLfAndNoLastNewline", "1\t2\r\n3\t4", '.', {{"1", "2"}, {"3", "4"}}},
        SplitCase{"EmptyCellsStay", "1\t\t3\n\t5\t\n", '.', {{"1", "", "3"}, {"", "5", ""}}},
        SplitCase{"OneValue", "2500.3\n", '.', {{"2500.3"}}},
        SplitCase{"OneColumn", "1\n2\n3\n", '.', {{"1"}, {"2"}, {"3"}}},
        SplitCase{"SemicolonsWithDecimalCommas", "1,5;2\n3;4,25\n", ',', {{"1,5", "2"}, {"3", "4,25"}}},
        SplitCase{"CommasWhereThePointIsDecimal", "1.5, 2\n3, 4.25\n", '.', {{"1.5", "2"}, {"3", "4.25"}}},
        SplitCase{"CommasAreDecimalsHere", "1,5\n2,25\n", ',', {{"1,5"}, {"2,25"}}},
        SplitCase{"UnevenCommasAreNoBlock", "1,5\n2\n", '.', {{"1,5"}, {"2"}}},
        SplitCase{"QuotedFields", "\"1,5\";\"a \"\"b\"\"\"\n3;4\n", ',', {{"1,5", "a \"b\""}, {"3", "4"}}},
        SplitCase{"TextThatIsNoNumberIsKept", "abc\t1\n", '.', {{"abc", "1"}}}),
    [](const ::testing::TestParamInfo<SplitCase>& Info) { return std::string(Info.param.Label); });

TEST(JoinBlock, RoundTripsThroughSplit) {
    const TextBlock block = {{"1", "", "-3.5"}, {"", "2E-7", "x"}};
    EXPECT_EQ(JoinBlock(block), "1\t\t-3.5\n\t2E-7\tx\n");
    EXPECT_EQ(SplitBlock(JoinBlock(block)), block);
    // one column: one value per line
    EXPECT_EQ(JoinBlock({{"-2"}, {"3"}}), "-2\n3\n");
}

// The grid's cells as a block: what Copy puts on the clipboard.
TEST(GridBlockText, GivesTheBlocksCellsAndAKeptNumberAsTheTextThatReadsBackToIt) {
    const Extended third = 1.0L / 3;
    SystemGrid grid(3);
    const CellRef first[] = {{1, "1"}, {2, "0.333333333333333", true, third}, {4, "-4"}};
    grid.SetRow(1, first);
    grid.SetCell(2, 3, "x");
    grid.SetCell(3, 5, "7"); // the "X" column
    const std::string shortest = FormatShortest(third), comma = FormatShortest(third, ',');
    ASSERT_NE(shortest, "0.333333333333333");
    ASSERT_NE(comma.find(','), std::string::npos);
    struct Case {
        int Top, Left, Bottom, Right;
        char Separator;
        std::string Text;
    };
    for (const Case& c : {
             Case{1, 1, 3, 5, '.', "1\t" + shortest + "\t\t-4\t\n\t\tx\t\t\n\t\t\t\t7\n"},
             Case{1, 2, 2, 3, ',', comma + "\t\n\tx\n"},      // cells left and right of the block stay out
             Case{3, 1, 3, 3, '.', "\t\t\n"},                  // an empty row is its TABs
             Case{1, 4, 1, 4, '.', "-4\n"},
         }) {
        const auto text = GridBlockText(grid, c.Top, c.Left, c.Bottom, c.Right, c.Separator, 1000);
        ASSERT_TRUE(text.has_value()) << c.Text;
        EXPECT_EQ(*text, c.Text);
        // the text pastes back as the same cells, the kept number as its own value
        Extended value = 0;
        if (c.Top == 1 && c.Left <= 2 && c.Right >= 2) {
            ASSERT_TRUE(TryStrToFloat(SplitBlock(*text, c.Separator)[0][static_cast<std::size_t>(2 - c.Left)], value, c.Separator));
            EXPECT_EQ(value, third);
        }
    }
}

TEST(GridBlockText, GivesNothingForATextLongerThanTheLimit) {
    SystemGrid grid(SystemGrid::MaxOrder);
    grid.SetCell(1, 1, "12345");
    // the largest grid's TABs alone: refused before any row is visited
    EXPECT_FALSE(GridBlockText(grid, 1, 1, SystemGrid::MaxOrder, SystemGrid::MaxOrder + 2, '.', std::size_t{256} << 20));
    // "12345\t\n" is 7 characters: the TABs and newline fit in 6, the cell's text does not
    EXPECT_FALSE(GridBlockText(grid, 1, 1, 1, 2, '.', 6));
    EXPECT_EQ(GridBlockText(grid, 1, 1, 1, 2, '.', 7), "12345\t\n");
}

} // namespace
} // namespace zynt
