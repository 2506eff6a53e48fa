#include "model/BlockText.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace zynt
