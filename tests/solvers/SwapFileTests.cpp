// TSwapFile: record layout, group read-back across blocks, buffered I/O, names
// of its own for every run, deletion however the file ends, and failures.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <limits>

#include "SwapTestSupport.h"
#include "solvers/SwapFile.h"

namespace zynt {
namespace {

using test::SwapTest;

bool SameBits(Extended a, Extended b) { return std::memcmp(&a, &b, kSwapRecordBytes) == 0; }

TEST_F(SwapTest, RecordIsTheLittleEndianX87LayoutInTenBytes) {
    TSwapFile file(2);
    file.Rewrite();
    file.Write(1.0L);
    file.Write(-0.0L);
    file.CloseWrite();
    const std::string bytes = test::SwapContents(file);
    // 1.0: significand 0x8000000000000000 (explicit integer bit), exponent 0x3FFF.
    const std::string one("\x00\x00\x00\x00\x00\x00\x00\x80\xff\x3f", 10);
    const std::string minusZero("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80", 10);
    EXPECT_EQ(bytes, one + minusZero);
}

TEST_F(SwapTest, GroupsReadBackInDescendingOrderBitForBit) {
    // Values a double cannot hold, extremes of the 80-bit range, signed zeros;
    // more records than one buffer holds, and groups that straddle buffers.
    const std::uint32_t group = 51;
    const int groups = 3000;
    std::vector<Extended> values;
    for (int r = 0; r < groups; ++r)
        for (std::uint32_t c = 0; c < group; ++c) {
            Extended v = (r * 131 + c * 7) / 3.0L + 1e-4000L * c;
            if (c == 1) v = -0.0L;
            if (c == 2) v = LDBL_MAX;
            if (c == 3) v = std::numeric_limits<Extended>::denorm_min();
            if (c == 4) v = -LDBL_MIN / 3;
            values.push_back(v);
        }
    TSwapFile file(group);
    file.Rewrite();
    for (Extended v : values) file.Write(v);
    file.CloseWrite();
    ASSERT_EQ(file.RecordCount(), values.size());
    EXPECT_EQ(test::SwapContents(file).size(), values.size() * kSwapRecordBytes);

    for (int r = groups - 1; r >= 0; --r) {
        file.Seek(static_cast<std::uint64_t>(r) * group);
        for (std::uint32_t c = 0; c < group; ++c) {
            const Extended expected = values[static_cast<std::size_t>(r) * group + c];
            const Extended got = file.Read();
            ASSERT_TRUE(SameBits(got, expected)) << "group " << r << " record " << c;
        }
    }
    // Written and read by blocks, never one call per record.
    const std::uint64_t bytes = values.size() * kSwapRecordBytes;
    EXPECT_LE(file.WriteCalls(), bytes / (64 * 1024) + 1);
    EXPECT_LE(file.ReadCalls(), 2 * (bytes / (64 * 1024) + 1));
}

TEST_F(SwapTest, RewriteEmptiesTheFileAndReadingPastTheEndFails) {
    TSwapFile file(1);
    file.Rewrite();
    for (int i = 0; i < 10; ++i) file.Write(i);
    file.CloseWrite();
    file.Rewrite();
    file.Write(42);
    file.CloseWrite();
    EXPECT_EQ(file.RecordCount(), 1u);
    file.Seek(0);
    EXPECT_EQ(file.Read(), 42);
    EXPECT_THROW(file.Read(), EInOutError);
    // A group of no records: positioning reads nothing and cannot fail.
    TSwapFile empty(0);
    empty.Seek(0);
}

TEST_F(SwapTest, EveryRunHasAFileOfItsOwnWhoseNameGoesAsSoonAsItIsOpen) {
    std::string first, second;
    {
        TSwapFile a(3);
        TSwapFile b(3);
        first = a.FileName();
        second = b.FileName();
        EXPECT_NE(first, second);
        EXPECT_EQ(first.find('/'), std::string::npos) << "the file lives in the current folder";
        // Nothing is left to a process that is killed: the folder holds no name.
        EXPECT_FALSE(std::filesystem::exists(first));
        EXPECT_FALSE(std::filesystem::exists(second));
        EXPECT_TRUE(test::SwapFilesHere().empty());
        // Neither run sees the other's records.
        a.Rewrite();
        b.Rewrite();
        a.Write(1);
        b.Write(2);
        a.CloseWrite();
        b.CloseWrite();
        a.Seek(0);
        b.Seek(0);
        EXPECT_EQ(a.Read(), 1);
        EXPECT_EQ(b.Read(), 2);
        a.Erase();
        EXPECT_FALSE(std::filesystem::exists(first));
        // b ends without Erase, as an interrupted run does.
    }
    EXPECT_FALSE(std::filesystem::exists(second));
}

TEST_F(SwapTest, AnExistingFileIsNeverTakenOver) {
    test::WriteFile("matr.tmp", "someone else's");
    {
        const ScopedSwapFileName fixed("matr.tmp");
        EXPECT_THROW(TSwapFile file(1), EInOutError);
    }
    EXPECT_EQ(test::ReadFile("matr.tmp"), "someone else's");
    std::filesystem::remove("matr.tmp");
}

TEST_F(SwapTest, ADirectoryInPlaceOfTheFileFailsTheCreation) {
    std::filesystem::create_directory("matr.tmp");
    {
        const ScopedSwapFileName fixed("matr.tmp");
        EXPECT_THROW(TSwapFile file(1), EInOutError);
    }
    EXPECT_TRUE(std::filesystem::is_directory("matr.tmp"));
    std::filesystem::remove("matr.tmp");
}

struct FaultCase {
    const char* Name;
    TSwapOperation Operation;
};

class SwapFault : public test::InTempFolder<::testing::TestWithParam<FaultCase>> {};

TEST_P(SwapFault, RaisesAnInputOutputErrorAndLeavesNoFile) {
    const ScopedSwapFault fault(GetParam().Operation);
    EXPECT_THROW(
        {
            TSwapFile file(4);
            file.Rewrite();
            for (int i = 0; i < 20000; ++i) file.Write(i);
            file.CloseWrite();
            file.Seek(0);
            file.Read();
            file.Erase();
        },
        EInOutError);
}

INSTANTIATE_TEST_SUITE_P(Operations, SwapFault,
                         ::testing::Values(FaultCase{"Create", TSwapOperation::Create},
                                           FaultCase{"Truncate", TSwapOperation::Truncate},
                                           FaultCase{"Write", TSwapOperation::Write},
                                           FaultCase{"Read", TSwapOperation::Read},
                                           FaultCase{"Delete", TSwapOperation::Delete}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SwapTest, AFaultFiresOnceAfterTheOperationsItSkips) {
    TSwapFile file(1);
    file.Rewrite();
    const ScopedSwapFault fault(TSwapOperation::Write, 1);
    for (int i = 0; i < 7000; ++i) file.Write(i);  // one buffer flushed on the way
    EXPECT_THROW(file.CloseWrite(), EInOutError);
    file.Rewrite();
    file.Write(1);
    EXPECT_NO_THROW(file.CloseWrite());
}

TEST_F(SwapTest, TheHooksEndWithTheirGuards) {
    {
        const ScopedSwapFault fault(TSwapOperation::Create);
        const ScopedSwapFileName fixed("matr.tmp");
    }
    // neither the unfired fault nor the fixed name outlives its guard
    TSwapFile file(1);
    file.Rewrite();
    file.Write(1);
    EXPECT_NO_THROW(file.CloseWrite());
    EXPECT_FALSE(std::filesystem::exists("matr.tmp"));
    file.Erase();
}

} // namespace
} // namespace zynt
