#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/NumberText.h"
#include "files/FileFormats.h"
#include "TestSystems.h"

namespace zynt {
namespace {

using test::CellsOf;
using test::Doubles;
using test::GridOf;
using Rows = std::vector<std::vector<std::string>>;

const char* NameOf(FileFormat F) {
    switch (F) {
    case FileFormat::Dense: return "Dense";
    case FileFormat::Band: return "Band";
    case FileFormat::Sparse: return "Sparse";
    case FileFormat::Text: return "Text";
    }
    return "?";
}

/// What a round trip through format F must make of a grid: the "X" column is
/// not stored, cells whose value is 0 come back empty, the binary formats
/// turn every other cell into the text of its stored number.
Rows AfterRoundTrip(const SystemGrid& Grid, FileFormat F, char Sep) {
    Rows rows = CellsOf(Grid);
    const std::size_t n = rows.size();
    for (auto& row : rows) {
        row[n + 1].clear();
        for (std::size_t c = 0; c <= n; ++c) {
            if (row[c].empty()) continue;
            const Extended v = StrToFloat(row[c], Sep);
            if (v == 0) row[c].clear();
            else if (F == FileFormat::Dense || F == FileFormat::Band) row[c] = FormatGeneral(static_cast<double>(v), Sep);
            else if (F == FileFormat::Sparse) row[c] = FormatGeneral(v, Sep);
        }
    }
    return rows;
}

struct SystemCase {
    const char* Name;
    SystemGrid Grid;
    char Separator;
};

std::vector<SystemCase> Systems() {
    std::vector<SystemCase> systems;
    systems.push_back({"Small", GridOf({{"1", "", "4", "9"}, {"", "-2.5", "0", ""}}), '.'});
    // the "X" column is not stored, so a text there is never read as a number
    systems.push_back({"Awkward", GridOf({{"0.1", "1E-300", "123456789012345678", "-0", "x"},
                                          {"1e3", "0.0", "+7", "-1.5E+10", ""},
                                          {"", "", "3.14159265358979323846", "2", "5"}}),
                       '.'});
    systems.push_back({"Comma", GridOf({{"1,5", "", "-0,25"}, {"2", "1E-5", "3,75"}}), ','});
    systems.push_back({"Empty", SystemGrid(4), '.'});
    {
        SystemGrid tri(40);
        for (int i = 1; i <= 40; ++i) {
            if (i > 1) tri.SetCell(i, i - 1, "-1");
            tri.SetCell(i, i, "2." + std::to_string(i));
            if (i < 40) tri.SetCell(i, i + 1, "-1");
            if (i % 3) tri.SetCell(i, 41, std::to_string(i));
        }
        systems.push_back({"Tridiagonal", std::move(tri), '.'});
    }
    {
        SystemGrid corner(6);
        for (int i = 1; i <= 6; ++i) corner.SetCell(i, i, "1");
        corner.SetCell(1, 6, "0.5");
        corner.SetCell(6, 7, "-3");
        systems.push_back({"CornerBand", std::move(corner), '.'});
    }
    return systems;
}

class Scratch : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("zynt-formats-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& Name) const { return (dir_ / Name).string(); }
    std::filesystem::path dir_;
};

class RoundTrip : public Scratch {};

TEST_F(RoundTrip, EveryFormatKeepsEverySystem) {
    for (const FileFormat f : {FileFormat::Dense, FileFormat::Band, FileFormat::Sparse, FileFormat::Text}) {
        for (const SystemCase& s : Systems()) {
            SCOPED_TRACE(std::string(NameOf(f)) + " " + s.Name);
            const std::string name = Path(std::string(s.Name) + "." + std::string(ExtensionOf(f)));
            WriteSystemFile(name, s.Grid, s.Separator);
            const SystemGrid back = ReadSystemFile(name, s.Separator);
            EXPECT_EQ(back.LayoutOrder(), s.Grid.LayoutOrder());
            EXPECT_EQ(back.OrderText(), std::to_string(s.Grid.LayoutOrder()));
            EXPECT_EQ(CellsOf(back), AfterRoundTrip(s.Grid, f, s.Separator));
            // a second round trip changes nothing
            WriteSystemFile(name, back, s.Separator);
            EXPECT_EQ(CellsOf(ReadSystemFile(name, s.Separator)), CellsOf(back));
        }
    }
}

TEST(Layout, DenseIsEveryCellRowByRow) {
    StringSink out;
    WriteDense(GridOf({{"1", "2", "3", "99"}, {"4", "", "-6.5", "99"}}), out);
    EXPECT_EQ(out.Bytes, Doubles({1, 2, 3, 4, 0, -6.5}));
    EXPECT_EQ(out.Bytes.size(), 48u);
}

TEST(Layout, BandStoresTheClippedBandOfEachRow) {
    struct Case { const char* Name; Rows Grid; std::vector<double> Records; };
    const Case cases[] = {
        {"m = 0", {{"1", "", "0", "7"}, {"", "2", "", ""}, {"0", "", "3", "9"}}, {0, 1, 7, 2, 0, 3, 9}},
        {"m = 1", {{"1", "4", "", "7"}, {"5", "2", "6", ""}, {"", "8", "3", "9"}},
         {1, 1, 4, 7, 5, 2, 6, 0, 8, 3, 9}},
        {"m = 2", {{"1", "", "4", "7"}, {"", "2", "", ""}, {"", "", "3", "9"}},
         {2, 1, 0, 4, 7, 0, 2, 0, 0, 0, 0, 3, 9}},
    };
    for (const Case& c : cases) {
        StringSink out;
        WriteBand(GridOf(c.Grid), out);
        EXPECT_EQ(test::DoublesOf(out.Bytes), c.Records) << c.Name;
    }
}

TEST(Layout, SparseHasAHeaderAndOneRecordPerNonzeroCell) {
    // order 4 with five nonzero cells; a cell holding 0 and the "X" column are left out
    const SystemGrid grid = GridOf({{"1", "", "", "", "", "5"},
                                    {"", "0", "2", "", "", ""},
                                    {"", "", "3", "", "7", ""},
                                    {"", "", "", "-4", "0", ""}});
    StringSink out;
    WriteSparse(grid, out);
    ASSERT_EQ(out.Bytes.size(), 144u);
    const std::string expected = test::SparseRecord(4, 0, 0) + test::SparseRecord(0, 0, 1) +
                                 test::SparseRecord(1, 2, 2) + test::SparseRecord(2, 2, 3) +
                                 test::SparseRecord(2, 4, 7) + test::SparseRecord(3, 3, -4);
    EXPECT_EQ(out.Bytes, expected);
    // b_2 = 7: Row 2, Col 4, the 80-bit 7 at offset 8, the filler zero
    const std::string b2 = out.Bytes.substr(4 * 24, 24);
    EXPECT_EQ(b2.substr(0, 8), std::string("\x02\x00\x04\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(b2.substr(8, 10), std::string("\x00\x00\x00\x00\x00\x00\x00\xe0\x01\x40", 10));
    EXPECT_EQ(b2.substr(18), std::string(6, '\0'));
}

TEST(Layout, TextFieldsAreCellTextsEachFollowedByTab) {
    StringSink out;
    WriteText(GridOf({{"1", "", "4", "x"}, {"2e3", "abc", "", ""}}), out);
    EXPECT_EQ(out.Bytes, "1\t0\t4\t\r\n2e3\tabc\t0\t\r\n");
}

} // namespace
} // namespace zynt
