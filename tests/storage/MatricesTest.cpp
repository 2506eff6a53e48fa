/*
 * Exercises a matrix kept in one flat array and two kept as chains of linked rows, then the text
 * that SaveMatrixToFile makes of a flat and a chained one. LastRow and LastCol hold the highest
 * index, not a count, so zero rows need a special value. TDMatrix reaches a row by following Next
 * links from a remembered Cursor, which RowAt moves, so the order of calls matters to the checks
 * on steps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "StorageTestUtil.h"
#include "storage/Matrices.h"

namespace zynt {
namespace {

using test::HeldSlabs;
using test::PrecisionScope;
using test::ReadAll;
using test::TempDir;

TEST(AMatrix, CreateSetsBoundsAndZeros) {
    TAMatrix m(3, 4);
    EXPECT_EQ(m.LastRow, 2);
    EXPECT_EQ(m.LastCol, 3);
    m.SetValue(1, 2, 0.1L);
    // Elements lie row after row, so (1, 2) with 4 columns is element 1 * 4 + 2 = 6.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(m.Items[k], k == 6 ? 0.1 : 0.0) << "element " << k;
    EXPECT_EQ(m.GetValue(1, 2), static_cast<Extended>(0.1));
    EXPECT_EQ(&m.At(2, 3), &m.Items[11]);
}

TEST(AMatrix, LargeIndexesReachTheLastElementOnly) {
    TAMatrix m(300, 301);
    m.AddValue(299, 300, 2.5L);
    m.AddValue(299, 300, 0.25L);
    // The last element is 299 * 301 + 300 = 90299, more than 16 bits can hold, so an offset
    // computed too narrowly would land on an earlier element.
    const std::size_t n = 300u * 301u;
    for (std::size_t k = 0; k + 1 < n; ++k) ASSERT_EQ(m.Items[k], 0.0) << "element " << k;
    EXPECT_EQ(m.Items[n - 1], 2.75);
    EXPECT_EQ(m.RowPtr(299)[300], 2.75);
}

TEST(AMatrix, EmptyDimensionsAreAllOnesAndOverflowRaises) {
    TAMatrix empty(0, 5);
    EXPECT_EQ(empty.LastRow, kEmptyLast);
    EXPECT_EQ(empty.LastCol, 4);
    EXPECT_EQ(LastIndex(empty.LastRow), -1);
    empty.FreeLogged();  // not logged, nothing to do

    TAMatrix m(1, 1);
    // 1e400L fits a wide long double but not a double element; in the second case each operand
    // fits and only the sum overflows.
    EXPECT_THROW(m.SetValue(0, 0, 1e400L), EOverflow);
    m.SetValue(0, 0, DBL_MAX);
    EXPECT_THROW(m.AddValue(0, 0, DBL_MAX), EOverflow);
}

TEST(DMatrix, CreatePutsEachNewRowInFront) {
    PrecisionScope p(1);
    TDMatrix m(3, 2);
    EXPECT_EQ(m.LastRow, 2);
    EXPECT_EQ(m.LastCol, 1);
    EXPECT_EQ(m.Cursor, m.Head);
    TLineItem* first = m.RowAt(2);
    EXPECT_EQ(first->Next, nullptr) << "the row created first ends the chain";
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(m.GetValue(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j)), 0);
    auto* row = m.DRowAt(1);
    EXPECT_EQ(row->Count, 2);
    EXPECT_TRUE(IsA<TDoubleItem>(row->Head));
    m.AddValue(1, 1, 0.1L);
    EXPECT_EQ(m.GetValue(1, 1), static_cast<Extended>(0.1));
}

TEST(DMatrix, RowAtWalksThroughTheCursor) {
    TDMatrix m(4, 1);
    std::vector<TLineItem*> rows;
    for (TLineItem* r = m.Head; r != nullptr; r = r->Next) rows.push_back(r);
    struct Call {
        std::uint16_t Index;
        std::uint64_t Steps;
    };
    // The cursor starts at row 0. A row at or after it is reached from there, so 1 to 2 costs one
    // step; links only run forward, so a row before it restarts at Head, which makes 3 back to 1
    // cost one step.
    for (const Call& c : std::vector<Call>{{1, 1}, {2, 1}, {2, 0}, {0, 0}, {3, 3}, {1, 1}}) {
        const std::uint64_t before = m.LinkSteps;
        EXPECT_EQ(m.RowAt(c.Index), rows[c.Index]);
        EXPECT_EQ(m.LinkSteps - before, c.Steps) << "RowAt(" << c.Index << ")";
        EXPECT_EQ(m.CursorIndex, c.Index);
    }
}

TEST(DMatrix, SetHeadMakesARowTheFirstAndResetsTheCursor) {
    TDMatrix m(3, 1);
    TLineItem* oldHead = m.Head;
    TLineItem* second = m.RowAt(1);
    m.RowAt(2);
    // Move the old head behind the second row, as a pivot exchange does.
    oldHead->Next = second->Next;
    // Has to come after oldHead takes over second->Next; the other way round oldHead would point
    // to itself and the third row would be lost.
    second->Next = oldHead;
    m.SetHead(second);
    EXPECT_EQ(m.CursorIndex, 0);
    EXPECT_EQ(m.Cursor, second);
    EXPECT_EQ(m.RowAt(0), second);
    EXPECT_EQ(m.RowAt(1), oldHead);
}

TEST(DAMatrix, RowsAreArraysOfDoubles) {
    PrecisionScope p(2);
    TDAMatrix m(3, 2);
    EXPECT_EQ(m.LastRow, 2);
    EXPECT_EQ(m.LastCol, 1);
    for (TLineItem* r = m.Head; r != nullptr; r = r->Next) {
        auto* a = dynamic_cast<TALineItem*>(r);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->Count, 2);
    }
    m.SetValue(2, 1, 0.1L);
    EXPECT_EQ(m.ARowAt(2)->Items[1], 0.1);
    EXPECT_EQ(m.RowAt(2)->Next, nullptr);
}

TEST(DMatrix, EmptyCreateHasNoRows) {
    TDMatrix m;
    EXPECT_EQ(m.Head, nullptr);
    // A default matrix reports the same LastRow as one with a single row, so only the null Head
    // shows that it is empty; an explicit zero row count gives kEmptyLast.
    EXPECT_EQ(m.LastRow, 0);
    EXPECT_EQ(m.LastCol, 0);
    EXPECT_EQ(m.CursorIndex, 0);
    TDMatrix none(0, 3);
    EXPECT_EQ(none.Head, nullptr);
    EXPECT_EQ(none.LastRow, kEmptyLast);
}

TEST(Matrices, SaveMatrixToFileWritesTabbedLines) {
    TempDir dir;
    TAMatrix a(2, 3);
    a.SetValue(0, 0, 0.5L);
    a.SetValue(0, 1, 2);
    a.SetValue(0, 2, 1e20L);
    a.SetValue(1, 0, -1.25L);
    SaveMatrixToFile(a, dir.File("a.txt"));
    EXPECT_EQ(ReadAll(dir.File("a.txt")), "0.5\t2\t1E20\t\r\n-1.25\t0\t0\t\r\n");
    // The character replaces the decimal point, not the tab between values, and the second save
    // overwrites the first text.
    SaveMatrixToFile(a, dir.File("a.txt"), ',');
    EXPECT_EQ(ReadAll(dir.File("a.txt")), "0,5\t2\t1E20\t\r\n-1,25\t0\t0\t\r\n");

    TDMatrix d(2, 1);
    d.SetValue(1, 0, 3);
    SaveMatrixToFile(d, dir.File("d.txt"));
    EXPECT_EQ(ReadAll(dir.File("d.txt")), "0\t\r\n3\t\r\n");
}

TEST(Matrices, SaveMatrixToFileWithoutColumnsWritesEmptyLines) {
    TempDir dir;
    TAMatrix noCols(3, 0);
    SaveMatrixToFile(noCols, dir.File("a.txt"));
    EXPECT_EQ(ReadAll(dir.File("a.txt")), "\r\n\r\n\r\n");
    TAMatrix noRows(0, 0);
    SaveMatrixToFile(noRows, dir.File("a.txt"));
    EXPECT_EQ(ReadAll(dir.File("a.txt")), "");
    std::filesystem::create_directory(dir.File("dir"));
    EXPECT_THROW(SaveMatrixToFile(noCols, dir.File("dir")), EInOutError);
}

} // namespace
} // namespace zynt
