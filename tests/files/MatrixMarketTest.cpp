/*
 * Feeds Matrix Market texts to ReadMatrixMarket and checks the grid or the error that comes out,
 * then checks the writer alone and in round trips. In the table-driven part an MtxCase goes
 * through Read, and SystemOrError picks the check from its Error field. LongSource plays a file of
 * many gigabytes, and MatrixMarketFiles works on a real folder, because the free terms of an n × n
 * matrix lie in a second file. A grid's row means A·x + b = 0, so a right-hand side changes its
 * sign on the way in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TestSystems.h"
#include "files/FileFormats.h"
#include "files/MatrixMarketFormat.h"
#include "storage/MemoryGuard.h"
#include "text/NumberText.h"

namespace zynt {
namespace {

using test::CellsOf;
using test::GridOf;
using Rows = std::vector<std::vector<std::string>>;

const std::string Coordinate = "%%MatrixMarket matrix coordinate real general\n";
const std::string Array = "%%MatrixMarket matrix array real general\n";

/// How a read ends: a system, an order outside 2 … 65,532, or a read error
/// whose message holds the given words.
struct MtxCase {
    const char* Name;
    std::string File;
    // The number of rows is the expected order n, and each row has n + 2 texts: n coefficients,
    // the free term and the X column, which no file here fills. It stays empty in the error cases.
    Rows Cells;              // the data cells of the system read (X column included)
    std::string Error = {};  // "order": EOrderError; else a part of the EInOutError's message
    // The decimal separator of the grid's texts, not of the file: with ',' the file's 1.5 becomes
    // the cell 1,5, while a 1,5 in the file is still an error.
    char Separator = '.';
    std::optional<std::string> FreeTerms = std::nullopt;  // the "_b" file beside it
};

// GoogleTest takes only letters, digits and underscores in the name of a parameterized test, so
// every other character becomes an underscore. Two names that differ only in such characters would
// collide.
std::string CaseName(const ::testing::TestParamInfo<MtxCase>& Info) {
    std::string name = Info.param.Name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

// The reader gets the free terms as a function it may call. A null from that function means that
// there is no such file, and the column then stays empty, as in SquareWithoutFreeTerms. A 2 × 3
// matrix must be read without them, whatever they hold.
SystemGrid Read(const MtxCase& C) {
    MemorySource in(C.File);
    std::optional<std::string> freeTerms = C.FreeTerms;
    return ReadMatrixMarket(in, C.Separator, [&freeTerms]() -> std::unique_ptr<ByteSource> {
        if (!freeTerms) return nullptr;
        return std::make_unique<MemorySource>(*freeTerms);
    });
}

class MatrixMarketRead : public ::testing::TestWithParam<MtxCase> {};

TEST_P(MatrixMarketRead, SystemOrError) {
    const MtxCase& c = GetParam();
    // The marker must be tested before the general branch, which would otherwise look for the word
    // "order" in an EInOutError, while these cases expect an EOrderError.
    if (c.Error == "order") {
        EXPECT_THROW(Read(c), EOrderError);
    } else if (!c.Error.empty()) {
        // EXPECT_THROW would check the type alone, and the message matters here. An exception of
        // another type is not caught and fails the test too.
        try {
            Read(c);
            ADD_FAILURE() << "read without an error";
        } catch (const EInOutError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
        }
    } else {
        const SystemGrid grid = Read(c);
        EXPECT_EQ(grid.OrderText(), std::to_string(c.Cells.size()));
        EXPECT_EQ(CellsOf(grid), c.Cells);
    }
}

// Array files give no indices, so a value's position decides its cell, one column after another: 1
// 4 2 5 3.0 -6 in a 2 × 3 array gives the rows 1 2 3.0 and 4 5 -6. A cell keeps the file's
// spelling, as .25 and +4 show, apart from the separator. A pattern entry, which has no value,
// counts as 1.
INSTANTIATE_TEST_SUITE_P(
    Headers, MatrixMarketRead,
    ::testing::Values(
        // cells keep the file's texts; the entries come in any order
        MtxCase{"CoordinateRealGeneral", Coordinate + "% a comment\n2 3 4\n2 2 -2e3\n1 1 1.5\n1 3 7\n2 1 .25\n",
                {{"1.5", "", "7", ""}, {".25", "-2e3", "", ""}}},
        // column by column
        MtxCase{"ArrayRealGeneral", Array + "2 3\n1\n4\n2\n5\n3.0\n-6\n", {{"1", "2", "3.0", ""}, {"4", "5", "-6", ""}}},
        MtxCase{"ArrayDouble", "%%MatrixMarket matrix array double general\n2 2\n1\n0\n0\n1\n", {{"1", "", "", ""}, {"", "1", "", ""}}},
        MtxCase{"CoordinateInteger", "%%MatrixMarket matrix coordinate integer general\n2 3 2\n1 1 -7\n2 3 +4\n",
                {{"-7", "", "", ""}, {"", "", "+4", ""}}},
        MtxCase{"ArrayInteger", "%%MatrixMarket matrix array integer general\n2 3\n1\n0\n0\n2\n3\n4\n",
                {{"1", "", "3", ""}, {"", "2", "4", ""}}},
        MtxCase{"Pattern", "%%MatrixMarket matrix coordinate pattern general\n2 2 2\n1 2\n2 1\n", {{"", "1", "", ""}, {"1", "", "", ""}}},
        MtxCase{"WordsInAnyCaseBlanksTabsCrLf",
                "%%MatrixMarket MATRIX Coordinate Real General\r\n\r\n%c\r\n 2\t3  1 \r\n\t1 3   5 \r\n\r\n",
                {{"", "", "5", ""}, {"", "", "", ""}}},
        MtxCase{"LastLineWithoutLineEnd", Coordinate + "2 3 1\n2 2 8", {{"", "", "", ""}, {"", "8", "", ""}}},
        // zeros are empty cells, as in every other format
        MtxCase{"ZerosStayEmpty", Coordinate + "2 3 3\n1 1 0\n2 2 -0.0\n2 3 0e5\n", {{"", "", "", ""}, {"", "", "", ""}}},
        MtxCase{"SquareWithoutFreeTerms", Coordinate + "2 2 1\n1 1 3\n", {{"3", "", "", ""}, {"", "", "", ""}}},
        MtxCase{"CommaSeparator", Coordinate + "2 3 2\n1 1 1.5\n2 3 -2e-3\n", {{"1,5", "", "", ""}, {"", "", "-2e-3", ""}}, {}, ','}),
    CaseName);

// A symmetric entry is copied to its mirror cell; a skew-symmetric one is negated there, while the
// given cell keeps its text: +2 at (3, 1) stays +2 and puts -2 at (1, 3). For order 3 an array
// therefore holds 3 * 4 / 2 = 6 values when symmetric and 3 * 2 / 2 = 3 when skew-symmetric. An
// explicit zero on the skew-symmetric diagonal is accepted, as the entry 3 3 0 shows.
INSTANTIATE_TEST_SUITE_P(
    Symmetry, MatrixMarketRead,
    ::testing::Values(
        // an entry off the diagonal fills its mirror cell, wherever it lies
        MtxCase{"SymmetricCoordinate", "%%MatrixMarket matrix coordinate real symmetric\n3 3 4\n1 1 4\n2 1 -1\n2 3 0.5\n3 3 2\n",
                {{"4", "-1", "", "", ""}, {"-1", "", "0.5", "", ""}, {"", "0.5", "2", "", ""}}},
        // the lower triangle with its diagonal, column by column
        MtxCase{"SymmetricArray", "%%MatrixMarket matrix array real symmetric\n3 3\n1\n2\n3\n4\n5\n6\n",
                {{"1", "2", "3", "", ""}, {"2", "4", "5", "", ""}, {"3", "5", "6", "", ""}}},
        MtxCase{"SkewSymmetricCoordinate", "%%MatrixMarket matrix coordinate real skew-symmetric\n3 3 3\n2 1 1.5\n3 1 -2\n3 3 0\n",
                {{"", "-1.5", "2", "", ""}, {"1.5", "", "", "", ""}, {"-2", "", "", "", ""}}},
        // the lower triangle without the diagonal
        MtxCase{"SkewSymmetricArray", "%%MatrixMarket matrix array integer skew-symmetric\n3 3\n1\n+2\n-3\n",
                {{"", "-1", "-2", "", ""}, {"1", "", "3", "", ""}, {"+2", "-3", "", "", ""}}},
        MtxCase{"SkewSymmetricComma", "%%MatrixMarket matrix coordinate real skew-symmetric\n2 2 1\n2 1 -0.5\n",
                {{"", "0,5", "", ""}, {"-0,5", "", "", ""}}, {}, ','},
        MtxCase{"SymmetricPattern", "%%MatrixMarket matrix coordinate pattern symmetric\n2 2 2\n1 1\n2 1\n",
                {{"1", "1", "", ""}, {"1", "", "", ""}}},
        MtxCase{"SkewSymmetricPatternIsMinusOneAbove",
                "%%MatrixMarket matrix coordinate pattern skew-symmetric\n2 2 1\n2 1\n", {{"", "-1", "", ""}, {"1", "", "", ""}}}),
    CaseName);

// The right-hand side must be n × 1 and may be coordinate or array, whichever form the main file
// has; its 3 is stored as -3 and its -4.5 as 4.5. Errors in its shape or values carry the prefix
// "free terms:", but a repeated entry is named by its cell in the system: row 2, column 1 of the
// second file is the cell (2, 3) at order 2.
INSTANTIATE_TEST_SUITE_P(
    FreeTerms, MatrixMarketRead,
    ::testing::Values(
        // r of A·x = r: the free terms are −r
        MtxCase{"CoordinateRightHandSide", Coordinate + "2 2 2\n1 1 2\n2 2 4\n", {{"2", "", "-3", ""}, {"", "4", "4.5", ""}}, {}, '.',
                Coordinate + "2 1 2\n1 1 3\n2 1 -4.5\n"},
        MtxCase{"ArrayRightHandSide", Coordinate + "2 2 0\n", {{"", "", "-5", ""}, {"", "", "", ""}}, {}, '.',
                "%%MatrixMarket matrix array integer general\n2 1\n+5\n0\n"},
        MtxCase{"RightHandSideComma", Coordinate + "2 2 0\n", {{"", "", "-1,25", ""}, {"", "", "", ""}}, {}, ',',
                Array + "2 1\n1.25\n0\n"},
        MtxCase{"NotAskedForASystemWithItsFreeTerms", Coordinate + "2 3 1\n1 3 7\n", {{"", "", "7", ""}, {"", "", "", ""}}, {}, '.',
                "not even a Matrix Market file"},
        MtxCase{"RightHandSideTooLong", Coordinate + "2 2 0\n", {}, "free terms: the 3 × 1 matrix must be 2 × 1", '.',
                Array + "3 1\n1\n2\n3\n"},
        MtxCase{"RightHandSideOfTwoColumns", Coordinate + "2 2 0\n", {}, "free terms: the 2 × 2 matrix must be 2 × 1", '.',
                Array + "2 2\n1\n2\n3\n4\n"},
        MtxCase{"RightHandSideBroken", Coordinate + "2 2 0\n", {}, "free terms: line 3: \"x\" is no number", '.',
                Coordinate + "2 1 1\n1 1 x\n"},
        MtxCase{"RightHandSideTwice", Coordinate + "2 2 0\n", {}, "(2, 3) is given more than once", '.',
                Coordinate + "2 1 2\n2 1 1\n2 1 1\n"}),
    CaseName);

// A zero counts as given though its cell stays empty, so a second value for that cell is still
// refused. Some of the numbers: a skew-symmetric 3 × 3 matrix has 3 * 2 / 2 = 3 cells to give, so
// 4 entries are too many; 65532 * 65533 = 4294508556 is beyond a signed 32-bit integer;
// LineTooLong has 5 + 1030 = 1035 characters. NulBytes needs its explicit length of 11, since a
// plain C string would end before the NUL.
INSTANTIATE_TEST_SUITE_P(
    Errors, MatrixMarketRead,
    ::testing::Values(
        MtxCase{"Empty", "", {}, "the file is empty"},
        MtxCase{"NoBanner", "2 3 0\n", {}, "does not begin with \"%%MatrixMarket\""},
        MtxCase{"ShortBanner", "%%MatrixMarket matrix coordinate real\n2 3 0\n", {}, "line 1: the banner must name"},
        MtxCase{"Vector", "%%MatrixMarket vector coordinate real general\n2 3 0\n", {}, "only a matrix"},
        MtxCase{"UnknownFormat", "%%MatrixMarket matrix dense real general\n2 3 0\n", {}, "unknown format"},
        MtxCase{"Complex", "%%MatrixMarket matrix coordinate complex general\n2 3 1\n1 1 1 2\n", {}, "complex"},
        MtxCase{"Hermitian", "%%MatrixMarket matrix coordinate real hermitian\n2 2 0\n", {}, "Hermitian"},
        MtxCase{"UnknownSymmetry", "%%MatrixMarket matrix coordinate real diagonal\n2 2 0\n", {}, "unknown symmetry"},
        MtxCase{"ArrayPattern", "%%MatrixMarket matrix array pattern general\n2 3\n", {}, "cannot be a pattern"},
        MtxCase{"NoSizeLine", Coordinate + "% only comments\n", {}, "the size line is missing"},
        MtxCase{"SizeLineWithoutCount", Coordinate + "2 3\n", {}, "line 2: the size line must hold"},
        MtxCase{"SizeLineNoNumber", Coordinate + "2 x 0\n", {}, "\"x\" is no size"},
        MtxCase{"NegativeSize", Coordinate + "-2 -1 0\n", {}, "\"-2\" is no size"},
        MtxCase{"SizeBeyondAnyCount", Coordinate + "2 3 1000000000000000\n", {}, "\"1000000000000000\" is no size"},
        MtxCase{"NeitherSquareNorWithFreeTerms", Coordinate + "2 4 0\n", {}, "the 2 × 4 matrix is no system"},
        MtxCase{"MoreRowsThanColumns", Array + "3 2\n", {}, "the 3 × 2 matrix is no system"},
        MtxCase{"SymmetricNotSquare", "%%MatrixMarket matrix coordinate real symmetric\n2 3 0\n", {}, "must be square, not 2 × 3"},
        MtxCase{"OrderOne", Coordinate + "1 2 1\n1 1 1\n", {}, "order"},
        MtxCase{"OrderZero", Coordinate + "0 0 0\n", {}, "order"},
        MtxCase{"OrderAboveLargest", Coordinate + "65533 65534 0\n", {}, "order"},
        MtxCase{"OrderFarAboveLargest", Array + "999999999999999 999999999999999\n", {}, "order"},
        MtxCase{"RowOutside", Coordinate + "2 3 1\n3 1 1\n", {}, "line 3: row 3 lies outside the 2 × 3 matrix"},
        MtxCase{"ColumnOutside", Coordinate + "2 3 1\n1 4 1\n", {}, "column 4 lies outside"},
        MtxCase{"IndexZero", Coordinate + "2 3 1\n0 1 1\n", {}, "row 0 lies outside"},
        MtxCase{"IndexHuge", Coordinate + "2 3 1\n1 99999999999999999999999 1\n", {}, "column 99999999999999999999999 lies outside"},
        MtxCase{"IndexNoNumber", Coordinate + "2 3 1\n1.0 1 1\n", {}, "\"1.0\" is no row index"},
        MtxCase{"ValueNoNumber", Coordinate + "2 3 1\n1 1 abc\n", {}, "\"abc\" is no number"},
        MtxCase{"ValueWithComma", Coordinate + "2 3 1\n1 1 1,5\n", {}, "\"1,5\" is no number", ','},
        MtxCase{"Infinity", Coordinate + "2 3 1\n1 1 inf\n", {}, "\"inf\" is no number"},
        MtxCase{"NaN", Array + "2 3\n1\n2\nnan\n4\n5\n6\n", {}, "line 5: \"nan\" is no number"},
        MtxCase{"BeyondTheExtendedRange", Coordinate + "2 3 1\n1 1 1e5000\n", {}, "\"1e5000\" is no number"},
        MtxCase{"IntegerFieldWithFraction", "%%MatrixMarket matrix coordinate integer general\n2 3 1\n1 1 1.5\n", {}, "\"1.5\" is no integer"},
        MtxCase{"IntegerFieldSignAlone", "%%MatrixMarket matrix array integer general\n2 2\n1\n-\n1\n1\n", {}, "\"-\" is no integer"},
        MtxCase{"PatternWithValue", "%%MatrixMarket matrix coordinate pattern general\n2 3 1\n1 1 1\n", {}, "an entry must have 2 fields"},
        MtxCase{"EntryMissingItsValue", Coordinate + "2 3 2\n1 1 1\n2 2\n", {}, "line 4: an entry must have 3 fields"},
        MtxCase{"EntryWithExtraField", Coordinate + "2 3 1\n1 1 1 1\n", {}, "an entry must have 3 fields"},
        MtxCase{"ArrayTwoValuesOnALine", Array + "2 2\n1 2\n3\n4\n", {}, "an entry must have 1 field"},
        MtxCase{"FewerEntriesThanAnnounced", Coordinate + "2 3 3\n1 1 1\n2 2 2\n% the end\n\n", {}, "ends after 2 of its 3 entries"},
        MtxCase{"ArrayShort", Array + "2 3\n1\n2\n3\n4\n5\n\n\n", {}, "ends after 5 of its 6 entries"},
        MtxCase{"MoreEntriesThanAnnounced", Coordinate + "2 3 1\n1 1 1\n2 2 2\n", {}, "line 4: more entries than the 1"},
        MtxCase{"ArrayLong", Array + "2 2\n1\n2\n3\n4\n5\n", {}, "more entries than the 4"},
        MtxCase{"MoreEntriesThanCells", Coordinate + "2 3 7\n", {}, "announces 7 entries, but the 2 × 3 matrix holds only 6"},
        MtxCase{"MoreEntriesThanTheTriangle", "%%MatrixMarket matrix coordinate real skew-symmetric\n3 3 4\n", {}, "holds only 3"},
        MtxCase{"FileTooShortForItsCount", Coordinate + "60000 60001 100000000\n1 1 1\n", {}, "too short for the 100000000 entries"},
        MtxCase{"ArrayTooShortForItsSize", Array + "65532 65533\n1\n", {}, "too short for the 4294508556 entries"},
        MtxCase{"CellTwice", Coordinate + "2 3 2\n1 2 1\n1 2 1\n", {}, "the cell (1, 2) is given more than once"},
        MtxCase{"ZeroCellTwice", Coordinate + "2 3 2\n1 2 0\n1 2 5\n", {}, "the cell (1, 2) is given more than once"},
        MtxCase{"SymmetricPairTwice", "%%MatrixMarket matrix coordinate real symmetric\n2 2 2\n2 1 1\n1 2 1\n", {}, "given more than once"},
        MtxCase{"SkewSymmetricDiagonal", "%%MatrixMarket matrix coordinate real skew-symmetric\n2 2 1\n1 1 5\n", {}, "zeros on its diagonal"},
        MtxCase{"LineTooLong", Coordinate + "2 3 1\n1 1 1" + std::string(1030, '0') + "\n", {}, "line 3: a line may hold 1024"},
        MtxCase{"BannerTooLong", "%%MatrixMarket matrix coordinate real general" + std::string(1000, ' ') + "\n2 3 0\n", {}, "1024"},
        MtxCase{"NulBytes", Coordinate + std::string("2 3 1\n1 1 \0\n", 11), {}, "line 3: \"?\" is no number"}),
    CaseName);

// One entry in the far corner, the free term of the last row, is enough to show that order 65,532
// is accepted and that both indices reach their upper end; the error table refuses 65,533.
TEST(MatrixMarket, TheLargestOrderIsRead) {
    const std::string file = Coordinate + "65532 65533 1\n65532 65533 9\n";
    MemorySource in(file);
    const SystemGrid grid = ReadMatrixMarket(in);
    EXPECT_EQ(grid.LayoutOrder(), 65532);
    EXPECT_EQ(grid.FilledCount(), 1u);
    EXPECT_EQ(grid.Cell(65532, 65533), "9");
}

// A long comment is skipped, however long; 1024 characters and a CR fit a line.
TEST(MatrixMarket, CommentsMayBeLongDataLinesFillTheirLimit) {
    // The line is filled to the last character: 4 for the indices and their blanks, 2 for "1." and
    // 1018 digits make 1024. The carriage return comes on top and is not counted.
    const std::string value = "1." + std::string(1024 - 6, '5');
    const std::string file = Coordinate + "%" + std::string(100000, 'c') + "\n2 3 1\r\n1 1 " + value + "\r\n";
    MemorySource in(file);
    EXPECT_EQ(ReadMatrixMarket(in).Cell(1, 1), value);
}

/// A file of Size bytes: Prefix, then blanks. Counts what is read of it.
class LongSource : public ByteSource {
public:
    LongSource(std::uint64_t Size, std::string Prefix) : size_(Size), prefix_(std::move(Prefix)) {}
    std::uint64_t Size() const override { return size_; }
    std::size_t Read(char* Buffer, std::size_t Count) override {
        // pos_ never passes size_, so the difference cannot wrap below zero, and at the end of the
        // file the result is 0.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(Count, size_ - pos_));
        for (std::size_t k = 0; k < n; ++k) Buffer[k] = pos_ + k < prefix_.size() ? prefix_[pos_ + k] : ' ';
        pos_ += n;
        read_ += n;
        return n;
    }
    // read_ is left alone, so bytes read again after a rewind count again.
    void Rewind() override { pos_ = 0; }
    std::uint64_t BytesRead() const { return read_; }

private:
    std::uint64_t size_;
    std::string prefix_;
    std::uint64_t pos_ = 0;
    std::uint64_t read_ = 0;
};

// A file whose size line announces more than the memory left holds is
// refused before its entries are read.
TEST(MatrixMarket, AFileTooLargeForTheMemoryLeftIsRefusedBeforeItsEntries) {
    // 1 GiB, so that the outcome does not depend on the machine the test runs on.
    const ScopedMemoryLimit pinned(std::uint64_t{1} << 30);
    // 8 GiB, long enough for what the headers announce: 1000000000 entries of at least 6 bytes,
    // such as 1 1 1 and a line feed, need 6,000,000,000 of the 8,589,934,592 bytes. In a shorter
    // file the error about missing entries could come first.
    constexpr std::uint64_t kLarge = std::uint64_t{1} << 33;
    const std::string headers[] = {Coordinate + "60000 60001 1000000000\n", Array + "60000 60001\n",
                                   "%%MatrixMarket matrix coordinate real symmetric\n60000 60000 600000000\n"};
    for (const std::string& header : headers) {
        SCOPED_TRACE(header);
        LongSource in(kLarge, header);
        EXPECT_THROW(ReadMatrixMarket(in), std::bad_alloc);
        // 1 MiB leaves room for a reader that fills a buffer past the header, yet is far too
        // little for the entries.
        EXPECT_LE(in.BytesRead(), std::uint64_t{1} << 20);
    }
}

TEST(MatrixMarket, WriterGivesCoordinateRealGeneralWithTheSignConvention) {
    // "X" is no number and is not written; texts become the shortest exact ones
    const SystemGrid grid = GridOf({{"1.0", "", "0.1", "x"}, {"", "-2.5e0", "3", ""}});
    StringSink out;
    // Four nonzero cells lie outside the X column, hence the 4 in the size line. The free terms go
    // out as they stand, not negated, because column 3 holds b itself.
    WriteMatrixMarket(grid, out);
    EXPECT_EQ(out.Bytes,
              "%%MatrixMarket matrix coordinate real general\n"
              "% column 3 holds the free terms b: row i is a_i1*x_1 + ... + a_i2*x_2 + b_i = 0, so A*x = -b\n"
              "2 3 4\n"
              "1 1 1\n"
              "1 3 0.1\n"
              "2 2 -2.5\n"
              "2 3 3\n");
}

// The text format passes such a cell through as it stands, but here each value must be a number,
// so the conversion error reaches the caller.
TEST(MatrixMarket, WriterRefusesATextThatIsNoNumber) {
    StringSink out;
    EXPECT_THROW(WriteMatrixMarket(GridOf({{"1", "abc", ""}, {"", "1", ""}}), out), EConvertError);
    // a comma text under the point separator is no number either
    EXPECT_THROW(WriteMatrixMarket(GridOf({{"1,5", "", ""}, {"", "1", ""}}), out, '.'), EConvertError);
}

// Large enough that the lines are made on all cores, in several batches.
TEST(MatrixMarket, ALargeSystemIsWrittenWholeAndInRowOrder) {
    constexpr int n = 800;
    std::mt19937_64 random(20261217);
    std::vector<double> values(static_cast<std::size_t>(n) * (n + 1));
    for (std::size_t k = 0; k < values.size(); ++k) {
        // short texts, zeros (left out of the file) and doubles of every size that need 17 digits or more
        const std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // The order of the tests matters: k = 31 fits both patterns (31 % 13 = 5 and 31 % 7 = 3)
        // and takes the random bits. Where those give an infinity or a NaN, the value falls
        // through to 0 or to a multiple of 1/16 from 0 to 250, such as 0.0625.
        values[k] = k % 13 == 5 && std::isfinite(v) ? v : k % 7 == 3 ? 0.0 : static_cast<double>(bits % 4001) / 16;
    }
    const std::string dense = test::Doubles(values);
    MemorySource in(dense);
    // The grid keeps an exact number where the display text is too short for a double, and the
    // writer has to use it, or the bytes compared below would differ.
    const SystemGrid grid = ReadSystem(FileFormat::Dense, in);
    StringSink mtx;
    WriteMatrixMarket(grid, mtx);
    MemorySource mtxIn(mtx.Bytes);
    StringSink again;
    WriteSystem(FileFormat::Dense, ReadMatrixMarket(mtxIn), again);
    // Compared as a truth value, so that a failure does not print 5,126,400 bytes.
    EXPECT_TRUE(again.Bytes == dense);
}

// Written and read back, every cell has its number to the last of its 80
// bits, the sign of zero aside: also 80-bit values beyond the double range,
// texts with more digits than a double holds, and cells that keep an exact
// number a binary file gave them.
TEST(MatrixMarket, WriteAndReadKeepEveryNumberExactly) {
    for (const char separator : {'.', ','}) {
        SCOPED_TRACE(separator);
        const std::string point(1, separator);
        // the cell (3, 4) keeps the exact number a sparse file gave it beside its display text
        const std::string sparseFile = test::SparseRecord(3, 0, 0) + test::SparseRecord(2, 3, 1.0L / 3.0L);
        // Sparse records count from zero, so the record for row 2, column 3 fills the cell (3, 4),
        // the free term of the last row.
        MemorySource sparse(sparseFile);
        SystemGrid grid = ReadSparse(sparse, separator);
        ASSERT_TRUE(grid.HasExactValue(3, 4));
        // 1E-4940 and -1e4000 lie far outside the range of a double but within that of the 80-bit
        // type. The third row has only three texts, so the loop below does not overwrite the exact
        // number in (3, 4).
        const Rows texts = {{"3" + point + "14159265358979323846", "1E-4940", "-1e4000", "-0"},
                            {"0" + point + "1", "", "123456789012345678901234567890", "7"},
                            {"", "-5e-324", "2" + point + "5e+3"}};
        for (std::size_t r = 0; r < texts.size(); ++r)
            for (std::size_t c = 0; c < texts[r].size(); ++c)
                grid.SetCell(static_cast<std::int32_t>(r + 1), static_cast<std::int32_t>(c + 1), texts[r][c]);
        ASSERT_TRUE(grid.HasExactValue(3, 4));
        StringSink out;
        WriteMatrixMarket(grid, out, separator);
        MemorySource in(out.Bytes);
        const SystemGrid back = ReadMatrixMarket(in, separator);
        ASSERT_EQ(back.LayoutOrder(), 3);
        for (std::int32_t r = 1; r <= 3; ++r)
            for (std::int32_t c = 1; c <= 4; ++c) {
                SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
                // The cell (3, 4) is compared with 1/3 itself, as its display text has fewer
                // digits. An empty cell counts as 0.
                const Extended want = grid.HasExactValue(r, c) ? 1.0L / 3.0L
                                      : grid.IsEmpty(r, c)    ? 0
                                                              : StrToFloat(grid.Cell(r, c), separator);
                const Extended got = back.IsEmpty(r, c) ? 0 : StrToFloat(back.Cell(r, c), separator);
                // An 80-bit value fills 10 bytes; the rest of the variable is padding with no
                // defined content and must stay out of the comparison. The second test is for
                // "-0", which comes back as an empty cell and so as +0.
                EXPECT_EQ(std::memcmp(&want, &got, 10) == 0 || (want == 0 && got == 0), true)
                    << grid.Cell(r, c) << " came back as " << back.Cell(r, c);
            }
        // texts that read back as they are stay so short
        EXPECT_EQ(back.Cell(2, 1), "0" + point + "1");
        EXPECT_EQ(back.Cell(3, 3), "2500");
    }
}

class MatrixMarketFiles : public ::testing::Test {
protected:
    // The folder's name holds the name of the test, so two tests of a run do not share one.
    // Leftovers under that name go first, as a stray _b file would change the results.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("zynt-mtx-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& Name) const { return (dir_ / Name).string(); }
    void Put(const std::string& Name, const std::string& Bytes) const { std::ofstream(Path(Name), std::ios::binary) << Bytes; }
    std::filesystem::path dir_;
};

TEST_F(MatrixMarketFiles, FreeTermsAreReadFromBesideAnNByNMatrix) {
    // Only a dot in the last part of the path starts an extension: in a.b/plate the dot belongs to
    // the folder, and a name without an extension gets .mtx.
    EXPECT_EQ(FreeTermsFileName("/data/a.b/plate.mtx"), "/data/a.b/plate_b.mtx");
    EXPECT_EQ(FreeTermsFileName("plate.mtx"), "plate_b.mtx");
    EXPECT_EQ(FreeTermsFileName("a.b/plate"), "a.b/plate_b.mtx");

    Put("plate.mtx", Coordinate + "2 2 2\n1 1 2\n2 2 4\n");
    EXPECT_EQ(CellsOf(ReadSystemFile(Path("plate.mtx"))), (Rows{{"2", "", "", ""}, {"", "4", "", ""}}));
    Put("plate_b.mtx", Array + "2 1\n6\n-8\n");
    EXPECT_EQ(CellsOf(ReadSystemFile(Path("plate.mtx"))), (Rows{{"2", "", "-6", ""}, {"", "4", "8", ""}}));
    // the free terms file on its own is no system
    EXPECT_THROW(ReadSystemFile(Path("plate_b.mtx")), EInOutError);

    // an n × (n+1) file holds its own free terms; a save writes them into it
    const SystemGrid system = ReadSystemFile(Path("plate.mtx"));
    // The saved file is 2 × 3 and complete in itself, so the text put beside it next must have no
    // effect on the read.
    WriteSystemFile(Path("plate.mtx"), system);
    Put("plate_b.mtx", "anything");
    EXPECT_EQ(CellsOf(ReadSystemFile(Path("plate.mtx"))), CellsOf(system));

    // a free terms file that cannot be read fails the whole read
    Put("plate.mtx", Coordinate + "2 2 0\n");
    EXPECT_THROW(ReadSystemFile(Path("plate.mtx")), EInOutError);
    std::filesystem::remove(Path("plate_b.mtx"));
    // A directory under that name must not pass for a missing file, which would leave the free
    // terms empty without a word.
    std::filesystem::create_directory(Path("plate_b.mtx"));
    EXPECT_THROW(ReadSystemFile(Path("plate.mtx")), EInOutError);
}

TEST(MatrixMarket, TheExtensionNamesTheFormat) {
    EXPECT_EQ(FileFormatOf("/a/b.mtx"), FileFormat::MatrixMarket);
    EXPECT_EQ(ExtensionOf(FileFormat::MatrixMarket), "mtx");
    // The extension is matched with its case, so MTX names no format.
    EXPECT_THROW(FileFormatOf("b.MTX"), EUnknownFormat);
    const SystemGrid grid = GridOf({{"1", "2", "3"}, {"4", "5", "6"}});
    StringSink out;
    WriteSystem(FileFormat::MatrixMarket, grid, out);
    MemorySource in(out.Bytes);
    EXPECT_EQ(CellsOf(ReadSystem(FileFormat::MatrixMarket, in)), CellsOf(grid));
}

} // namespace
} // namespace zynt
