#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "TestSystems.h"
#include "files/FileFormats.h"
#include "support/TempDir.h"
#include "text/NumberText.h"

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
    case FileFormat::MatrixMarket: return "MatrixMarket";
    }
    return "?";
}

/// What a round trip through format F must make of a grid: the "X" column is
/// not stored, cells whose value is 0 come back empty (but −0 in the double
/// formats, which show it as "0"), the binary formats turn every other cell
/// into the text of its stored number.
Rows AfterRoundTrip(const SystemGrid& Grid, FileFormat F, char Sep) {
    Rows rows = CellsOf(Grid);
    const std::size_t n = rows.size();
    for (auto& row : rows) {
        row[n + 1].clear();
        for (std::size_t c = 0; c <= n; ++c) {
            if (row[c].empty()) continue;
            const Extended v = StrToFloat(row[c], Sep);
            const bool doubles = F == FileFormat::Dense || F == FileFormat::Band;
            if (v == 0 && !(doubles && std::signbit(v))) row[c].clear();
            else if (doubles) row[c] = FormatGeneral(static_cast<double>(v), Sep);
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
    std::string Path(const std::string& Name) const { return dir_.File(Name); }
    test::TempDir dir_{"formats"};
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

// Files of stored numbers of every kind: open → save in the same format gives
// the same bytes, and so does open → save as text → open → save, since a cell
// whose display text does not give its number back keeps the number.
class StoredNumbers {
public:
    explicit StoredNumbers(std::uint64_t Seed) : random_(Seed) {}

    /// Any finite double: random bits, 17-digit decimals, the extremes,
    /// subnormals, −0 and +0, and the short decimals people type.
    double Double() {
        switch (random_() % 9) {
        case 0: {
            double v;
            do {
                const std::uint64_t bits = random_();
                std::memcpy(&v, &bits, sizeof v);
            } while (!std::isfinite(v));
            return v;
        }
        case 1: return std::stod(Digits(17) + "e" + std::to_string(static_cast<int>(random_() % 80) - 40));
        case 2: return random_() % 2 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
        case 3: {
            const std::uint64_t bits = (random_() & ((std::uint64_t{1} << 52) - 1)) | (random_() % 2 ? std::uint64_t{1} << 63 : 0);
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        case 4: return random_() % 2 ? -0.0 : 0.0;
        case 5: return std::stod(Digits(1 + random_() % 15) + "e" + std::to_string(static_cast<int>(random_() % 20) - 10));
        case 6: return static_cast<double>(static_cast<std::int64_t>(random_() % 20001) - 10000);
        default: return std::ldexp(static_cast<double>(random_() >> 11), static_cast<int>(random_() % 200) - 100);
        }
    }

    /// Any finite nonzero 80-bit value: all 64 significand bits, any exponent
    /// (denormals too), or a stored double.
    Extended Extended80() {
        for (;;) {
            const std::uint64_t significand = random_();
            std::uint16_t exponent = static_cast<std::uint16_t>(random_() % 0x7FFF);
            if (random_() % 8 == 0) exponent = static_cast<std::uint16_t>(random_() % 3 ? 0x3FFF + random_() % 64 : 0);
            // the integer bit must say whether the value is normal
            const std::uint64_t bits = exponent ? significand | (std::uint64_t{1} << 63) : significand & ~(std::uint64_t{1} << 63);
            const std::uint16_t signExponent = static_cast<std::uint16_t>(exponent | (random_() % 2 ? 0x8000 : 0));
            Extended v = 0;
            std::memcpy(&v, &bits, 8);
            std::memcpy(reinterpret_cast<char*>(&v) + 8, &signExponent, 2);
            if (random_() % 4 == 0) v = Double();
            if (v != 0) return v;
        }
    }

private:
    std::string Digits(std::uint64_t Count) {
        std::string out;
        for (std::uint64_t i = 0; i < Count; ++i) out += static_cast<char>('0' + (i == 0 ? 1 + random_() % 9 : random_() % 10));
        return out;
    }
    std::mt19937_64 random_;
};

std::string DenseFile(StoredNumbers& Random, int N) {
    std::vector<double> values(static_cast<std::size_t>(N) * (N + 1));
    for (double& v : values) v = Random.Double();
    return Doubles(values);
}

std::string BandFile(StoredNumbers& Random, int N, int M) {
    std::vector<double> values{static_cast<double>(M)};
    for (int i = 0; i < N; ++i) {
        for (int j = std::max(0, i - M); j <= std::min(N - 1, i + M); ++j)
            values.push_back(i == 0 && j == M ? 1.5 : Random.Double());  // the band is as wide as the header says
        values.push_back(Random.Double());
    }
    return Doubles(values);
}

std::string SparseFile(StoredNumbers& Random, int N) {
    std::string bytes = test::SparseRecord(static_cast<std::uint16_t>(N), 0, 0);
    for (int i = 0; i < N; ++i)
        for (int j = 0; j <= N; ++j)
            if (j == i || Random.Double() > 0)
                bytes += test::SparseRecord(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j), Random.Extended80());
    return bytes;
}

/// Where A and B first differ (npos when they do not): a large file's bytes are
/// compared without printing them.
std::size_t FirstDifference(const std::string& A, const std::string& B) {
    const auto [a, b] = std::mismatch(A.begin(), A.end(), B.begin(), B.end());
    return a == A.end() && b == B.end() ? std::string::npos : static_cast<std::size_t>(a - A.begin());
}

/// Bytes of Format opened and saved again are the same bytes; through a text
/// file they come back the same too, but for −0, which the text reader leaves
/// empty and so returns as +0.
void ExpectSameFileAfterOpenAndSave(FileFormat Format, const std::string& Bytes, char Separator) {
    MemorySource in(Bytes);
    const SystemGrid grid = ReadSystem(Format, in, Separator);
    StringSink same;
    WriteSystem(Format, grid, same, Separator);
    ASSERT_EQ(FirstDifference(same.Bytes, Bytes), std::string::npos);

    std::string positiveZeros = Bytes;
    if (Format != FileFormat::Sparse) {
        std::vector<double> values = test::DoublesOf(Bytes);
        for (double& v : values) v = v == 0 ? 0.0 : v;
        positiveZeros = Doubles(values);
    }
    StringSink text;
    WriteSystem(FileFormat::Text, grid, text, Separator);
    MemorySource textIn(text.Bytes);
    StringSink again;
    WriteSystem(Format, ReadSystem(FileFormat::Text, textIn, Separator), again, Separator);
    ASSERT_EQ(FirstDifference(again.Bytes, positiveZeros), std::string::npos) << text.Bytes.substr(0, 2000);
}

TEST(StoredNumbers, OpenAndSaveGiveTheSameFile) {
    StoredNumbers random(20261216);
    for (int round = 0; round < 40; ++round) {
        const char separator = round % 2 ? ',' : '.';
        const std::pair<FileFormat, std::string> files[] = {
            {FileFormat::Dense, DenseFile(random, 2 + round % 13)},
            {FileFormat::Band, BandFile(random, 8 + round % 5, round % 4)},
            {FileFormat::Sparse, SparseFile(random, 2 + round % 13)},
        };
        for (const auto& [format, bytes] : files) {
            SCOPED_TRACE(std::string(NameOf(format)) + " round " + std::to_string(round));
            ExpectSameFileAfterOpenAndSave(format, bytes, separator);
        }
    }
}

TEST(StoredNumbers, LargeSystemsComeBackWholeFromATextFile) {
    // large enough that the text writer makes its lines on all cores, the
    // band one in many batches of rows with long runs of zeros between them
    StoredNumbers random(20261217);
    const struct {
        const char* Name;
        FileFormat Format;
        std::string Bytes;
    } cases[] = {
        {"dense, order 300", FileFormat::Dense, DenseFile(random, 300)},
        {"band, order 3000, half band 12", FileFormat::Band, BandFile(random, 3000, 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectSameFileAfterOpenAndSave(c.Format, c.Bytes, ',');
    }
}

TEST(StoredNumbers, ACellKeepsItsNumberOnlyWhereItsTextDoesNotGiveItBack) {
    const double seventeen = 1.0000000000011369;  // 1 + 5·2^-42: "1.00000000000114" reads as another double
    const std::string bytes = Doubles({1, seventeen, -4, 0.1, std::numeric_limits<double>::max(), -0.0});
    MemorySource in(bytes);
    const SystemGrid grid = ReadSystem(FileFormat::Dense, in);
    const Rows expected = {{"1", "1.00000000000114", "-4", ""}, {"0.1", "1.79769313486232E308", "0", ""}};
    EXPECT_EQ(CellsOf(grid), expected);
    const bool exact[2][3] = {{false, true, false}, {false, true, true}};
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(grid.HasExactValue(r, c), exact[r - 1][c - 1]) << r << ", " << c;
    EXPECT_EQ(grid.ExactText(1, 2), "1.0000000000011368684");
    EXPECT_EQ(grid.ExactText(2, 2), "1.7976931348623157081E308");
    EXPECT_EQ(grid.ExactText(2, 3), "-0");
    EXPECT_EQ(grid.ExactText(1, 1), "");

    // the text file writes the kept numbers, the other cells as they stand
    StringSink text;
    WriteText(grid, text, ',');
    EXPECT_EQ(text.Bytes, "1\t1,0000000000011368684\t-4\t\r\n0.1\t1,7976931348623157081E308\t-0\t\r\n");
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
