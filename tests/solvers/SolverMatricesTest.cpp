/*
 * Checks that matrices give back their row storage on three paths: plain destruction, logged
 * freeing, and logged freeing cut short by a cancel. A recording channel is handed to each matrix,
 * which reports its freeing there as a stage and steps. Tests that check memory compare the held
 * slab count before construction with the count after destruction, so whatever was held earlier
 * doesn't matter.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "progress/NullProgressChannel.h"
#include "solvers/SolverMatrices.h"
#include "storage/StorageTestUtil.h"

namespace zynt {
namespace {

using test::HeldSlabs;

// Compared byte for byte with the name the freeing passes to BeginStage, so the two texts must
// change together.
const std::string kFreeStage = "Освобождение памяти";

/// Records stages and steps; raises EBreakCalcule from step number CancelAtStep (1-based).
class RecordingChannel : public TNullProgressChannel {
public:
    std::vector<std::string> Stages;
    int Steps = 0;
    int CancelAtStep = 0;  // 0: never

    void BeginStage(const std::string& Name) override { Stages.push_back(Name); }
    void StepProgress(int) override {
        // Throws before counting, so Steps holds only steps that went through: with CancelAtStep =
        // 2 the second call throws and Steps stays 1. Later calls throw too.
        if (CancelAtStep != 0 && Steps + 1 >= CancelAtStep) throw EBreakCalcule();
        ++Steps;
    }
};

// A solver cancelled while it fills an empty-created matrix leaves rows
// linked and LastRow not yet set: the matrix still frees every row.
TEST(DMatrix, AHalfBuiltMatrixFreesEveryRow) {
    const std::int64_t before = HeldSlabs();
    {
        RecordingChannel channel;
        TDZYNTMatrix m(channel);
        // The matrix owns these rows; nothing here deletes them.
        m.SetHead(new TDLineItem(1000, nullptr, 1));
        m.Head->Next = new TDLineItem(1000, nullptr, 2);
        m.Head->Next->Next = new TDLineItem(1000, nullptr, 3);
    }
    EXPECT_EQ(HeldSlabs(), before);
}

// Steps is the expected count for a full freeing: Rows - 1, but 0 for an empty matrix.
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

// A separate suite because its cases need at least two steps; with 0 or 1 rows the cancel would
// never fire.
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
    // The second step throws when two rows are already gone, though only one was counted: 5 rows
    // leave 3, with last index 2.
    EXPECT_EQ(rows, GetParam().Rows - 2);
    EXPECT_EQ(LastIndex(m->LastRow), rows - 1);
    EXPECT_EQ(m->GetValue(0, 299), 0);
    m.reset();
    // The channel would still throw on another step, this time out of a destructor, so the
    // destructor must stay silent.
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

// Uses the constructor without dimensions, unlike the Linked0 case, which passes zero rows.
TEST(Matrices, EmptyLoggedMatrixBeginsTheStageWithoutSteps) {
    RecordingChannel channel;
    TDZYNTMatrix m(channel);
    m.FreeLogged();
    EXPECT_EQ(channel.Stages, std::vector<std::string>{kFreeStage});
    EXPECT_EQ(channel.Steps, 0);
}

} // namespace
} // namespace zynt
