/*
 * Checks the two row kinds, one chained and one held in an array, through their public fields as
 * well as their calls. The chained tests follow Head, Cursor, CursorIndex and LinkSteps, because
 * lookups move the cursor and later lookups start from it. The rest pin down how Count, stored
 * precision and overflow behave, then compare saved files byte for byte in a temporary folder.
 * Tests that depend on the global Precision set it through a scope object.
 */
#include <gtest/gtest.h>

#include <vector>

#include "StorageTestUtil.h"
#include "storage/Rows.h"

namespace zynt {
namespace {

using test::HeldSlabs;
using test::PrecisionScope;
using test::ReadAll;
using test::TempDir;

/// A chained row whose entry i holds i.
std::unique_ptr<TDLineItem> Numbered(std::uint16_t N) {
    auto row = std::make_unique<TDLineItem>(N, nullptr, 0);
    for (int i = 0; i < N; ++i) row->SetValue(static_cast<std::uint16_t>(i), i);
    // Brings the cursor back to Head before the counter is cleared, so a test's first lookup
    // starts from entry 0 with zero steps.
    row->ItemAt(0);
    row->LinkSteps = 0;
    return row;
}

// Follows Next without touching the row's cursor or LinkSteps, which makes it an independent check
// on ItemAt. There is no null check, so Links must stay within the chain.
TFloatItem* Walk(TFloatItem* From, int Links) {
    while (Links-- > 0) From = From->Next;
    return From;
}

struct WalkCase {
    std::uint16_t Index;
    std::uint64_t Steps;  // link steps of this call
};

TEST(DLineItem, ItemAtWalksThroughTheCursor) {
    auto row = Numbered(8);
    // Ascending calls step from the cursor; a lower index restarts at Head; the same index costs nothing.
    const std::vector<WalkCase> calls = {{3, 3}, {5, 2}, {2, 2}, {2, 0}, {7, 5}, {0, 0}, {6, 6}};
    // The cases share one row, so their order matters: {7, 5} costs five steps only because the
    // call before left the cursor at 2.
    for (const WalkCase& c : calls) {
        const std::uint64_t before = row->LinkSteps;
        TFloatItem* e = row->ItemAt(c.Index);
        EXPECT_EQ(row->LinkSteps - before, c.Steps) << "ItemAt(" << c.Index << ")";
        EXPECT_EQ(e, Walk(row->Head, c.Index));
        EXPECT_EQ(row->CursorIndex, c.Index);
        EXPECT_EQ(row->Cursor, e);
    }
}

TEST(DLineItem, DeleteFirstKeepsTheCursorOnItsEntry) {
    auto row = Numbered(6);
    TFloatItem* fourth = row->ItemAt(4);
    // Entries 0 to 5 become 1 to 5, so the entry holding 4 moves from index 4 to 3 while the
    // cursor's pointer stays the same.
    row->DeleteFirst();
    EXPECT_EQ(row->Cursor, fourth);
    EXPECT_EQ(row->CursorIndex, 3);
    EXPECT_EQ(row->GetValue(3), 4);
    EXPECT_EQ(row->Count, 6) << "Count is not the chain's length";

    row->ItemAt(0);
    row->DeleteFirst();  // the cursor stood on the removed entry
    EXPECT_EQ(row->Cursor, row->Head);
    EXPECT_EQ(row->CursorIndex, 0);
    EXPECT_EQ(row->GetValue(0), 2);

    while (row->Head != nullptr) row->DeleteFirst();
    row->DeleteFirst();  // an empty row stays empty
    EXPECT_EQ(row->Cursor, nullptr);
}

TEST(DLineItem, AttachTakesAChainOverAndLeavesCount) {
    TDLineItem row(1, nullptr, 9);
    FreeChain(row.Detach());
    TFloatItem* chain = nullptr;
    // Built from the back, since each new item goes in front of the chain: the result holds 0 to 6
    // in order.
    for (int i = 6; i >= 0; --i) chain = NewItem(chain, i);
    row.Attach(chain);
    EXPECT_EQ(row.Count, 1);
    // Index 6 lies beyond Count, which is still 1, so the lookup has to follow the links.
    TFloatItem* last = row.ItemAt(6);
    EXPECT_EQ(last->Next, nullptr);
    EXPECT_EQ(last->GetValue(), 6);
    EXPECT_EQ(row.CursorIndex, 6);
}

TEST(DLineItem, CreateInitAndClearSetCount) {
    // 0.1L differs from 0.1 rounded to a double, so the equality below holds only if entries keep
    // the full Extended value.
    PrecisionScope p(2);
    TDLineItem row(4, nullptr, 0.1L);
    EXPECT_EQ(row.Count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(row.GetValue(static_cast<std::uint16_t>(i)), 0.1L);
    EXPECT_TRUE(IsA<TExtendedItem>(row.Head));
    EXPECT_EQ(row.ItemAt(3)->Next, nullptr);

    // Going from four entries to two must replace the chain; the null Next after entry 1 shows
    // that nothing old trails behind.
    row.Init(2, -1);
    EXPECT_EQ(row.Count, 2);
    EXPECT_EQ(row.Cursor, row.Head);
    EXPECT_EQ(row.CursorIndex, 0);
    EXPECT_EQ(row.GetValue(1), -1);
    EXPECT_EQ(row.ItemAt(1)->Next, nullptr);

    row.ZeroAll();
    EXPECT_EQ(row.GetValue(0), 0);
    EXPECT_EQ(row.GetValue(1), 0);

    row.Clear();
    EXPECT_EQ(row.Count, 0);
    EXPECT_EQ(row.Head, nullptr);
    row.Clear();
    EXPECT_EQ(row.Head, nullptr);
}

TEST(DLineItem, AFailedInitLeavesAnEmptyRowAndNoEntries) {
    const std::int64_t before = HeldSlabs();
    {
        // The inner block destroys the row before slabs are counted again, so only leaked entries
        // could raise the figure.
        PrecisionScope p(1);
        TDLineItem row(3, nullptr, 1);
        EXPECT_THROW(row.Init(5, 1e400L), EOverflow);
        EXPECT_EQ(row.Head, nullptr);
        EXPECT_EQ(row.Count, 0);
        // A throwing constructor gets no destructor call, so it must release the entries it made
        // itself.
        EXPECT_THROW(TDLineItem(5, nullptr, -1e400L), EOverflow);
    }
    EXPECT_EQ(HeldSlabs(), before);
}

TEST(ALineItem, StoresDoublesWhateverThePrecision) {
    PrecisionScope p(2);
    TALineItem row(3, nullptr, 0.1L);
    EXPECT_EQ(row.Count, 3);
    EXPECT_EQ(row.GetValue(2), static_cast<Extended>(0.1));
    row.SetValue(1, 1);
    // The sum tells the two ways of adding apart. In 80 bits the 2^-70 is lost beside 1, leaving 1
    // + 2^-53, a tie that rounds to the even 1.0. Adding directly in double would give 1 + 2^-52.
    row.AddValue(1, std::ldexp(1.0L, -53) + std::ldexp(1.0L, -70));
    EXPECT_EQ(row.Items[1], 1.0) << "added in 80 bits, rounded once";
    EXPECT_THROW(row.SetValue(0, 1e400L), EOverflow);
    row.SetValue(0, DBL_MAX);
    // Twice DBL_MAX still fits in 80 bits, so the overflow appears on narrowing to double, and the
    // old entry must survive it.
    EXPECT_THROW(row.AddValue(0, DBL_MAX), EOverflow);
    EXPECT_EQ(row.Items[0], DBL_MAX);

    row.Init(0, 5);
    EXPECT_EQ(row.Count, 0);
    EXPECT_EQ(row.Items, nullptr);
    row.Init(2, 7);
    EXPECT_EQ(row.Items[1], 7.0);
    row.Clear();
    EXPECT_EQ(row.Items, nullptr);
    EXPECT_EQ(row.Count, 0);
}

TEST(Rows, VirtualAccessMatchesForBothRowKinds) {
    std::vector<std::unique_ptr<TLineItem>> rows;
    rows.push_back(std::make_unique<TDLineItem>(5, nullptr, 3));
    rows.push_back(std::make_unique<TALineItem>(5, nullptr, 3));
    for (auto& row : rows) {
        row->AddValue(4, 0.5L);
        row->SetValue(0, -2);
        EXPECT_EQ(row->GetValue(4), 3.5L);
        EXPECT_EQ(row->GetValue(0), -2);
        EXPECT_EQ(row->GetValue(2), 3);
    }
}

struct SciCase {
    Extended Value;
    const char* Text;
};

class SaveToFileFormat : public ::testing::TestWithParam<SciCase> {};

TEST_P(SaveToFileFormat, WritesThirteenCharacters) {
    TempDir dir;
    // 1e4000L is far outside a double's range, so the row has to hold Extended values.
    PrecisionScope p(2);
    TDLineItem row(1, nullptr, GetParam().Value);
    row.SaveToFile(dir.File("l.txt"));
    EXPECT_EQ(ReadAll(dir.File("l.txt")), std::string(GetParam().Text) + "\r\n");
}

// Rounding can carry into the exponent: 9.99996 becomes 10.0000 at four decimals and is written as
// 1.0000E+0001. Negative zero gets a blank, not a minus sign.
INSTANTIATE_TEST_SUITE_P(Rows, SaveToFileFormat,
                         ::testing::Values(SciCase{1.5L, " 1.5000E+0000"}, SciCase{-0.00123L, "-1.2300E-0003"},
                                           SciCase{0, " 0.0000E+0000"}, SciCase{-0.0L, " 0.0000E+0000"},
                                           SciCase{123456, " 1.2346E+0005"}, SciCase{9.99996L, " 1.0000E+0001"},
                                           SciCase{-1e-300L, "-1.0000E-0300"}, SciCase{1e4000L, " 1.0000E+4000"},
                                           SciCase{0.1L, " 1.0000E-0001"}));

TEST(Rows, SaveToFileWritesOneLinePerEntryOfCount) {
    TempDir dir;
    TALineItem arrayRow(3, nullptr, 2);
    arrayRow.SaveToFile(dir.File("b.txt"));
    EXPECT_EQ(ReadAll(dir.File("b.txt")), " 2.0000E+0000\r\n 2.0000E+0000\r\n 2.0000E+0000\r\n");

    TDLineItem empty(0, nullptr, 1);
    empty.ZeroAll();
    EXPECT_EQ(empty.Head, nullptr);
    empty.SaveToFile(dir.File("b.txt"));  // replaces the file
    EXPECT_TRUE(std::filesystem::exists(dir.File("b.txt")));
    EXPECT_EQ(ReadAll(dir.File("b.txt")), "");
}

TEST(Rows, SaveToFileThatCannotBeWrittenRaisesAndLeavesNothing) {
    TempDir dir;
    // A directory holding the target's name makes the first save fail; the second fails because
    // its parent folder does not exist.
    std::filesystem::create_directory(dir.File("a.txt"));
    TDLineItem row(2, nullptr, 1);
    EXPECT_THROW(row.SaveToFile(dir.File("a.txt")), EInOutError);
    EXPECT_THROW(row.SaveToFile(dir.File("missing/a.txt")), EInOutError);
    // Only the directory made above may remain, so a leftover temporary file would fail here.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
}

} // namespace
} // namespace zynt
