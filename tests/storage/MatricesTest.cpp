#include <gtest/gtest.h>

#include <vector>

#include "StorageTestUtil.h"
#include "storage/Matrices.h"

namespace zynt {
namespace {

using test::HeldSlabs;
using test::PrecisionScope;
using test::ReadAll;
using test::RecordingChannel;
using test::ScratchDir;

const std::string kFreeStage = "Освобождение памяти";

TEST(AMatrix, CreateSetsBoundsAndZeros) {
    TAMatrix m(3, 4);
    EXPECT_EQ(m.LastRow, 2);
    EXPECT_EQ(m.LastCol, 3);
    m.SetValue(1, 2, 0.1L);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(m.Items[k], k == 6 ? 0.1 : 0.0) << "element " << k;
    EXPECT_EQ(m.GetValue(1, 2), static_cast<Extended>(0.1));
    EXPECT_EQ(&m.At(2, 3), &m.Items[11]);
}

TEST(AMatrix, LargeIndexesReachTheLastElementOnly) {
    TAMatrix m(300, 301);
    m.AddValue(299, 300, 2.5L);
    m.AddValue(299, 300, 0.25L);
    const std::size_t n = 300u * 301u;
    for (std::size_t k = 0; k + 1 < n; ++k) ASSERT_EQ(m.Items[k], 0.0) << "element " << k;
    EXPECT_EQ(m.Items[n - 1], 2.75);
    EXPECT_EQ(m.RowPtr(299)[300], 2.75);
}

TEST(AMatrix, EmptyDimensionsAreAllOnesAndOverflowRaises) {
    TAZYNTMatrix empty(0, 5);
    EXPECT_EQ(empty.LastRow, kEmptyLast);
    EXPECT_EQ(empty.LastCol, 4);
    EXPECT_EQ(LastIndex(empty.LastRow), -1);
    empty.FreeLogged();  // not logged, nothing to do

    TAMatrix m(1, 1);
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
    EXPECT_EQ(m.LastRow, 0);
    EXPECT_EQ(m.LastCol, 0);
    EXPECT_EQ(m.CursorIndex, 0);
    TDMatrix none(0, 3);
    EXPECT_EQ(none.Head, nullptr);
    EXPECT_EQ(none.LastRow, kEmptyLast);
}

// A solver cancelled while it fills an empty-created matrix leaves rows
// linked and LastRow not yet set: the matrix still frees every row.
TEST(DMatrix, AHalfBuiltMatrixFreesEveryRow) {
    const std::int64_t before = HeldSlabs();
    {
        RecordingChannel channel;
        TDZYNTMatrix m(channel);
        m.SetHead(new TDLineItem(1000, nullptr, 1));
        m.Head->Next = new TDLineItem(1000, nullptr, 2);
        m.Head->Next->Next = new TDLineItem(1000, nullptr, 3);
    }
    EXPECT_EQ(HeldSlabs(), before);
}

struct FreeCase {
    const char* Name;
    bool ListArray;
    std::uint16_t Rows;
    int Steps;
};

class LoggedFreeing : public ::testing::TestWithParam<FreeCase> {
protected:
    std::unique_ptr<TDMatrix> Make(RecordingChannel& Channel) const {
        const FreeCase& c = GetParam();
        if (c.ListArray) return std::make_unique<TDAZYNTMatrix>(c.Rows, 300, Channel);
        return std::make_unique<TDZYNTMatrix>(c.Rows, 300, Channel);
    }
};

TEST_P(LoggedFreeing, IsAStageWithOneStepPerRowButTheLast) {
    const std::int64_t before = HeldSlabs();
    RecordingChannel channel;
    auto m = Make(channel);
    m->FreeLogged();
    EXPECT_EQ(channel.Stages, std::vector<std::string>{kFreeStage});
    EXPECT_EQ(channel.Steps, GetParam().Steps);
    EXPECT_EQ(m->Head, nullptr);
    m.reset();
    EXPECT_EQ(channel.Stages.size(), 1u) << "the destructor does not report";
    EXPECT_EQ(HeldSlabs(), before);
}

class CancelledFreeing : public LoggedFreeing {};

TEST_P(CancelledFreeing, LeavesTheRestToTheDestructor) {
    const std::int64_t before = HeldSlabs();
    RecordingChannel channel;
    channel.CancelAtStep = 2;
    auto m = Make(channel);
    EXPECT_THROW(m->FreeLogged(), EBreakCalcule);
    EXPECT_EQ(channel.Steps, 1);
    // The rows not yet freed are still a consistent chain.
    int rows = 0;
    for (TLineItem* r = m->Head; r != nullptr; r = r->Next) ++rows;
    EXPECT_EQ(rows, GetParam().Rows - 2);
    EXPECT_EQ(LastIndex(m->LastRow), rows - 1);
    EXPECT_EQ(m->GetValue(0, 299), 0);
    m.reset();
    EXPECT_EQ(channel.Steps, 1);
    EXPECT_EQ(HeldSlabs(), before);
}

INSTANTIATE_TEST_SUITE_P(Matrices, LoggedFreeing,
                         ::testing::Values(FreeCase{"Linked5", false, 5, 4}, FreeCase{"Linked1", false, 1, 0},
                                           FreeCase{"ListArray5", true, 5, 4}, FreeCase{"ListArray1", true, 1, 0},
                                           FreeCase{"Linked0", false, 0, 0}, FreeCase{"Linked40", false, 40, 39}),
                         [](const auto& info) { return std::string(info.param.Name); });
INSTANTIATE_TEST_SUITE_P(Matrices, CancelledFreeing,
                         ::testing::Values(FreeCase{"Linked5", false, 5, 4}, FreeCase{"ListArray5", true, 5, 4},
                                           FreeCase{"Linked40", false, 40, 39}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Matrices, EmptyLoggedMatrixBeginsTheStageWithoutSteps) {
    RecordingChannel channel;
    TDZYNTMatrix m(channel);
    m.FreeLogged();
    EXPECT_EQ(channel.Stages, std::vector<std::string>{kFreeStage});
    EXPECT_EQ(channel.Steps, 0);
}

TEST(Matrices, SaveMatrixToFileWritesTabbedLines) {
    ScratchDir dir;
    TAMatrix a(2, 3);
    a.SetValue(0, 0, 0.5L);
    a.SetValue(0, 1, 2);
    a.SetValue(0, 2, 1e20L);
    a.SetValue(1, 0, -1.25L);
    SaveMatrixToFile(a, dir.File("a.txt"));
    EXPECT_EQ(ReadAll(dir.File("a.txt")), "0.5\t2\t1E20\t\r\n-1.25\t0\t0\t\r\n");
    SaveMatrixToFile(a, dir.File("a.txt"), ',');
    EXPECT_EQ(ReadAll(dir.File("a.txt")), "0,5\t2\t1E20\t\r\n-1,25\t0\t0\t\r\n");

    TDMatrix d(2, 1);
    d.SetValue(1, 0, 3);
    SaveMatrixToFile(d, dir.File("d.txt"));
    EXPECT_EQ(ReadAll(dir.File("d.txt")), "0\t\r\n3\t\r\n");
}

TEST(Matrices, SaveMatrixToFileWithoutColumnsWritesEmptyLines) {
    ScratchDir dir;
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
