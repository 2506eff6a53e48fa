/*
 * Checks the readers and writers of the four system formats, mostly on bytes held in memory, down
 * to single records and exact cell texts. Each table of ReadCase values goes through one
 * parameterised test, which either expects a throw or compares the order and cells of the grid.
 * Further tests follow stored values into the rows a calculation receives, hold the readers to a
 * memory limit, and try names that are no ordinary file. The writer tests build grids from texts
 * and look at refusals, bytes, or the grid read back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>
#include <filesystem>
#include <random>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "TestSystems.h"
#include "files/FileFormats.h"
#include "model/GridCopy.h"
#include "storage/MemoryGuard.h"
#include "support/TempDir.h"
#include "text/NumberText.h"

namespace zynt {
namespace {

using test::CellsOf;
using test::Doubles;
using test::SparseRecord;
using Rows = std::vector<std::vector<std::string>>;

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Values that tell their own position: Count(7) read as a dense order-2 system must show 1 2 3 and
// 4 5 6, so a shifted cell is visible.
std::vector<double> Count(std::size_t N) {
    std::vector<double> v(N);
    for (std::size_t k = 0; k < N; ++k) v[k] = static_cast<double>(k + 1);
    return v;
}

std::string Records(std::initializer_list<std::string> Parts) {
    std::string s;
    for (const auto& p : Parts) s += p;
    return s;
}

// Cells holds a row's coefficients, then its free term, then the solution column, so order 2 has
// four texts a row. Left empty, it skips the cell comparison, and just the order is checked.
struct ReadCase {
    const char* Name;
    FileFormat Format;
    std::string Bytes;
    int Order;   // 0: the read fails
    Rows Cells;  // checked when given
    char Separator = '.';
};

class Readers : public ::testing::TestWithParam<ReadCase> {};

// Order 0 is met by an exception of whatever type. The order is compared twice because the grid
// keeps its layout and its order text apart, and a read must leave them in agreement.
TEST_P(Readers, ReadOrFail) {
    const ReadCase& c = GetParam();
    MemorySource in(c.Bytes);
    if (c.Order == 0) {
        EXPECT_ANY_THROW(ReadSystem(c.Format, in, c.Separator));
        return;
    }
    const SystemGrid grid = ReadSystem(c.Format, in, c.Separator);
    EXPECT_EQ(grid.LayoutOrder(), c.Order);
    EXPECT_EQ(grid.OrderText(), std::to_string(c.Order));
    if (!c.Cells.empty()) {
        EXPECT_EQ(CellsOf(grid), c.Cells);
    }
}

std::string CaseName(const ::testing::TestParamInfo<ReadCase>& Info) {
    std::string name = Info.param.Name;
    // GoogleTest takes just letters, digits and underscores in a parameter's name. The cast in the
    // test below keeps isalnum defined for negative char values.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

// Order n takes n * (n + 1) doubles, row by row with the free term last: six make order 2 and
// twelve order 3. The order comes from the count alone, so nine doubles mean order 3, three short,
// and are refused instead of being read as order 2 with a remainder. A stored 0 becomes an empty
// cell, and the texts carry up to 15 significant digits.
INSTANTIATE_TEST_SUITE_P(
    Dense, Readers,
    ::testing::Values(
        ReadCase{"Empty", FileFormat::Dense, "", 0, {}},
        ReadCase{"ThreeRecords", FileFormat::Dense, Doubles(Count(3)), 0, {}},
        ReadCase{"FourRecordsAreOrderTwoAndShort", FileFormat::Dense, Doubles(Count(4)), 0, {}},
        ReadCase{"FiveRecords", FileFormat::Dense, Doubles(Count(5)), 0, {}},
        // −0 is kept (shown as "0") so that a save gives the file back
        ReadCase{"SixRecords", FileFormat::Dense, Doubles({1, 0, 3, -0.0, 5, 0.1}), 2,
                 {{"1", "", "3", ""}, {"0", "5", "0.1", ""}}},
        ReadCase{"SeventhRecordIgnored", FileFormat::Dense, Doubles(Count(7)), 2,
                 {{"1", "2", "3", ""}, {"4", "5", "6", ""}}},
        ReadCase{"TrailingPartRecordIgnored", FileFormat::Dense, Doubles(Count(6)) + "abcde", 2, {}},
        ReadCase{"NineRecordsAreOrderThreeAndShort", FileFormat::Dense, Doubles(Count(9)), 0, {}},
        ReadCase{"TwelveRecords", FileFormat::Dense, Doubles(Count(12)), 3, {}},
        ReadCase{"Infinity", FileFormat::Dense, Doubles({1, 2, Inf, 4, 5, 6}), 0, {}},
        ReadCase{"NaN", FileFormat::Dense, Doubles({1, 2, 3, 4, 5, NaN}), 0, {}},
        ReadCase{"Extremes", FileFormat::Dense, Doubles({1.7976931348623157e308, 4.9406564584124654e-324, -1e-5, 999999999999999.0, 1e15, 0}), 2,
                 {{"1.79769313486232E308", "4.94065645841247E-324", "-0.00001", ""},
                  {"999999999999999", "1E15", "", ""}}},
        ReadCase{"CommaSeparator", FileFormat::Dense, Doubles({1.5, 0, 0, 0, 0, -2.25}), 2,
                 {{"1,5", "", "", ""}, {"", "", "-2,25", ""}}, ','}),
    CaseName);

// The first double is the half width m; each row then stores its coefficients inside the band and
// its free term. Order n takes 1 + n * (2m + 2) - m * (m + 1) doubles: 7 for m = 0 and 11 for m =
// 1 at order 3. Solved for n, header 5 with seven records gives (7 - 1 + 30) / 12 = 3, a band too
// wide for its order. A header of 2.5 rounds to 2, which makes 13 records order 3.
INSTANTIATE_TEST_SUITE_P(
    Band, Readers,
    ::testing::Values(
        ReadCase{"Empty", FileFormat::Band, "", 0, {}},
        ReadCase{"HeaderOnly", FileFormat::Band, Doubles({0}), 0, {}},
        ReadCase{"Diagonal", FileFormat::Band, Doubles({0, 1, 7, 2, 0, 3, 9}), 3,
                 {{"1", "", "", "7", ""}, {"", "2", "", "", ""}, {"", "", "3", "9", ""}}},
        ReadCase{"Tridiagonal", FileFormat::Band, Doubles({1, 1, 4, 7, 5, 2, 6, 0, 8, 3, 9}), 3,
                 {{"1", "4", "", "7", ""}, {"5", "2", "6", "", ""}, {"", "8", "3", "9", ""}}},
        ReadCase{"TridiagonalOneShort", FileFormat::Band, Doubles({1, 1, 4, 7, 5, 2, 6, 0, 8, 3}), 0, {}},
        // 6 records with m = 0 fall halfway between 2 and 3: order 2, the last record ignored
        ReadCase{"DiagonalOneShortRoundsToEven", FileFormat::Band, Doubles({0, 1, 7, 2, 0, 3}), 2,
                 {{"1", "", "7", ""}, {"", "2", "", ""}}},
        ReadCase{"HalfHeaderRoundsToEven", FileFormat::Band, Doubles({2.5, 1, 0, 4, 7, 0, 2, 0, 0, 0, 0, 3, 9}), 3, {}},
        ReadCase{"NegativeHeader", FileFormat::Band, Doubles({-1, 1, 2, 3, 4, 5, 6}), 0, {}},
        ReadCase{"HugeHeader", FileFormat::Band, Doubles({1e300, 1, 2, 3, 4, 5, 6}), 0, {}},
        ReadCase{"NaNHeader", FileFormat::Band, Doubles({NaN, 1, 2, 3, 4, 5, 6}), 0, {}},
        ReadCase{"InfiniteHeader", FileFormat::Band, Doubles({Inf, 1, 2, 3, 4, 5, 6}), 0, {}},
        ReadCase{"WiderThanAnyOrder", FileFormat::Band, Doubles({65532, 1, 2, 3, 4, 5, 6}), 0, {}},
        ReadCase{"WiderThanItsOrder", FileFormat::Band, Doubles({5, 1, 2, 3, 4, 5, 6}), 0, {}},
        ReadCase{"NaNValue", FileFormat::Band, Doubles({0, 1, 7, 2, NaN, 3, 9}), 0, {}},
        ReadCase{"InfiniteFreeTerm", FileFormat::Band, Doubles({0, 1, 7, 2, 0, 3, -Inf}), 0, {}}),
    CaseName);

// A record has 24 bytes. The first carries the order in its row field; the others carry a
// zero-based row and column and an 80-bit value, so at order 2 column 2 is the free term and
// column 3 the solution. The raw cases set mantissa and exponent directly: infinity, NaN and
// encodings whose integer bit contradicts the exponent are refused, while a true denormal passes.
// 1E400 survives, so the value is not forced through a double.
INSTANTIATE_TEST_SUITE_P(
    Sparse, Readers,
    ::testing::Values(
        ReadCase{"Empty", FileFormat::Sparse, "", 0, {}},
        ReadCase{"ShortHeader", FileFormat::Sparse, SparseRecord(3, 0, 0).substr(0, 23), 0, {}},
        ReadCase{"HeaderOnly", FileFormat::Sparse, SparseRecord(3, 0, 0), 3, Rows(3, std::vector<std::string>(5))},
        ReadCase{"OrderOne", FileFormat::Sparse, SparseRecord(1, 0, 0), 0, {}},
        ReadCase{"OrderAboveLargest", FileFormat::Sparse, SparseRecord(65533, 0, 0), 0, {}},
        ReadCase{"Order65535", FileFormat::Sparse, SparseRecord(65535, 0, 0) + SparseRecord(65534, 1, 1), 0, {}},
        ReadCase{"Cells", FileFormat::Sparse,
                 Records({SparseRecord(2, 0, 0), SparseRecord(0, 0, 1.5L), SparseRecord(0, 2, 7),
                          SparseRecord(1, 1, -0.1L), SparseRecord(1, 3, 4)}),
                 2, {{"1.5", "", "7", ""}, {"", "-0.1", "", "4"}}},
        ReadCase{"ZeroValueShowsZero", FileFormat::Sparse, SparseRecord(2, 0, 0) + SparseRecord(1, 0, 0), 2,
                 {{"", "", "", ""}, {"0", "", "", ""}}},
        ReadCase{"OutsideTheGridIgnored", FileFormat::Sparse,
                 Records({SparseRecord(2, 0, 0), SparseRecord(2, 0, 5), SparseRecord(0, 4, 5), SparseRecord(65535, 65535, 5),
                          SparseRecord(0, 1, 3)}),
                 2, {{"", "3", "", ""}, {"", "", "", ""}}},
        ReadCase{"LaterRecordWins", FileFormat::Sparse,
                 Records({SparseRecord(2, 0, 0), SparseRecord(1, 2, 3), SparseRecord(0, 1, 1), SparseRecord(0, 0, 2),
                          SparseRecord(1, 2, 4), SparseRecord(0, 1, 5)}),
                 2, {{"2", "5", "", ""}, {"", "", "4", ""}}},
        ReadCase{"TrailingPartRecordIgnored", FileFormat::Sparse, SparseRecord(2, 0, 0) + SparseRecord(0, 0, 1) + "partial", 2,
                 {{"1", "", "", ""}, {"", "", "", ""}}},
        ReadCase{"FillerIgnored", FileFormat::Sparse,
                 [] {
                     std::string r = SparseRecord(2, 0, 0) + SparseRecord(0, 0, 1);
                     // Offsets 4 to 7 and 18 to 23 lie outside the fields of the first record; 28,
                     // 29, 42 and 47 fall in the same gaps 24 bytes on.
                     for (int k : {4, 5, 6, 7, 18, 19, 20, 21, 22, 23, 28, 29, 42, 47}) r[k] = '\xAA';
                     return r;
                 }(),
                 2, {{"1", "", "", ""}, {"", "", "", ""}}},
        ReadCase{"Infinity", FileFormat::Sparse, SparseRecord(2, 0, 0) + test::RawSparseRecord(0, 0, 1ull << 63, 0x7FFF), 0, {}},
        ReadCase{"NaN", FileFormat::Sparse, SparseRecord(2, 0, 0) + test::RawSparseRecord(0, 0, 3ull << 62, 0xFFFF), 0, {}},
        ReadCase{"Unnormal", FileFormat::Sparse, SparseRecord(2, 0, 0) + test::RawSparseRecord(0, 0, 1, 0x3FFF), 0, {}},
        ReadCase{"PseudoDenormal", FileFormat::Sparse, SparseRecord(2, 0, 0) + test::RawSparseRecord(0, 0, 1ull << 63, 0), 0, {}},
        ReadCase{"Denormal", FileFormat::Sparse, SparseRecord(2, 0, 0) + test::RawSparseRecord(0, 0, 1, 0), 2, {}},
        ReadCase{"ExtendedBeyondDouble", FileFormat::Sparse, SparseRecord(2, 0, 0) + SparseRecord(0, 0, 1e400L), 2,
                 {{"1E400", "", "", ""}, {"", "", "", ""}}}),
    CaseName);

// The first line sets the order: its field count less one, so 1 0 4 makes order 2. One tab or
// blank ends a field; a doubled one leaves an empty field, which is refused, though a separator at
// the end of a line is fine. In a longer line the field after the free term lands in the solution
// column and the next is dropped: 4 5 6 7 8 keeps 4 to 7.
INSTANTIATE_TEST_SUITE_P(
    Text, Readers,
    ::testing::Values(
        ReadCase{"Empty", FileFormat::Text, "", 0, {}},
        ReadCase{"TwoFields", FileFormat::Text, "1\t2\t\r\n", 0, {}},
        ReadCase{"WriterForm", FileFormat::Text, "1\t0\t4\t\r\n0\t2e3\t-1\t\r\n", 2, {{"1", "", "4", ""}, {"", "2e3", "-1", ""}}},
        ReadCase{"BlanksAndLoneLineFeeds", FileFormat::Text, "1 0 4\n0 2e3 -1", 2, {{"1", "", "4", ""}, {"", "2e3", "-1", ""}}},
        ReadCase{"DoubledBlank", FileFormat::Text, "1 0 4\n0  2 -1\n", 0, {}},
        ReadCase{"DoubledBlankInFirstLine", FileFormat::Text, "1  0 4\n0 2 -1\n", 0, {}},
        ReadCase{"LeadingTab", FileFormat::Text, "1\t0\t4\n\t0\t2\t-1\n", 0, {}},
        ReadCase{"TrailingBlankAfterTab", FileFormat::Text, "1\t0\t4\t \n", 0, {}},
        ReadCase{"NoNumber", FileFormat::Text, "1\t0\t4\n0\tabc\t-1\n", 0, {}},
        ReadCase{"OtherLocaleSeparator", FileFormat::Text, "1\t0\t4\n0\t1,5\t-1\n", 0, {}},
        ReadCase{"CommaLocale", FileFormat::Text, "1\t0\t4\n0\t1,5\t-1\n", 2, {{"1", "", "4", ""}, {"", "1,5", "-1", ""}}, ','},
        ReadCase{"FewerLinesThanOrder", FileFormat::Text, "1\t2\t3\t4\t\r\n5\t6\t7\t8\t\r\n", 3,
                 {{"1", "2", "3", "4", ""}, {"5", "6", "7", "8", ""}, {"", "", "", "", ""}}},
        ReadCase{"EmptyLineIsAnEmptyRow", FileFormat::Text, "1\t2\t3\r\n\r\n5\t6\t7\r\n", 2,
                 {{"1", "2", "3", ""}, {"", "", "", ""}}},
        ReadCase{"ShortFirstLineLongSecond", FileFormat::Text, "1\t2\t3\r\n4\t5\t6\t7\t8\r\n", 2,
                 {{"1", "2", "3", ""}, {"4", "5", "6", "7"}}},
        ReadCase{"LinesBeyondTheOrderAreStillNumbers", FileFormat::Text, "1\t2\t3\r\n4\t5\t6\r\nx\r\n", 0, {}},
        ReadCase{"LinesBeyondTheOrderIgnored", FileFormat::Text, "1\t2\t3\r\n4\t5\t6\r\n7\t8\t9\r\n", 2,
                 {{"1", "2", "3", ""}, {"4", "5", "6", ""}}},
        ReadCase{"OrderAboveLargest", FileFormat::Text, [] {
                     std::string s;
                     for (int k = 0; k < 65534; ++k) s += "1 ";
                     return s + "\n";
                 }(), 0, {}}),
    CaseName);

// Readers of stored numbers leave the values of their cells in the rows, and a
// calculation takes those instead of reading the texts: the text's value to
// the last bit where the text gives the stored double back, else the stored
// double itself; an edited cell must not keep its value.
TEST(Readers, RowsOfStoredNumbersKnowTheValuesOfTheirCells) {
    const int n = 300;  // enough cells for the dense reader to share its rows among threads
    std::vector<double> values(static_cast<std::size_t>(n) * (n + 1));
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1, 1);
    for (std::size_t k = 0; k < values.size(); ++k) {
        // Four kinds of value take turns. A row has 301 values, and 301 leaves 1 when divided by
        // 4, so the kinds shift by one column per row and each column meets all four.
        switch (k % 4) {
        case 0: values[k] = unit(random); break;
        case 1: values[k] = std::ldexp(unit(random), static_cast<int>(random() % 2000) - 1000); break;
        case 2: values[k] = static_cast<double>(static_cast<int>(random() % 21) - 10); break;  // zeros too
        default: values[k] = unit(random) * 1e6; break;
        }
    }
    // Index 602 is the first cell of row 3, the row read at the end with the wrong separator; this
    // value makes sure that a "0,1" stands there to be refused.
    values[static_cast<std::size_t>(2 * (n + 1))] = 0.1;  // a text with a separator that gives its double back
    const std::string bytes = test::Doubles(values);
    for (const char separator : {'.', ','}) {
        MemorySource in(bytes);
        SystemGrid grid = ReadSystem(FileFormat::Dense, in, separator);
        const auto before = grid.Copy();
        TFreeList list;
        Extended b = 0;
        for (int r = 1; r <= n; ++r) {
            // Rows count from 0 here and from 1 in grid.Row. The list is reused, so entries left
            // over from the previous row would fail the count after the loop.
            before->SupplyRow(r - 1, n, list, b, separator);
            std::size_t k = 0;
            for (const CellRef cell : grid.Row(r)) {
                const double stored = values[static_cast<std::size_t>(r - 1) * (n + 1) + static_cast<std::size_t>(cell.Col - 1)];
                const Extended text = StrToFloat(cell.Text, separator);
                // With at most 15 significant digits, many doubles do not come back from their
                // text. 0.1 does, and then the text's own 80-bit value is expected, not the
                // widened double.
                const bool givesBack = static_cast<double>(text) == stored;
                const Extended expected = givesBack ? text : static_cast<Extended>(stored);
                // Coefficients arrive in column order without the empty cells, hence a counter
                // apart from cell.Col; column n + 1 is the free term and comes through b.
                const Extended supplied = cell.Col <= n ? list[k++].Value : b;
                ASSERT_EQ(cell.Exact, !givesBack) << cell.Text << " in row " << r;
                // Ten bytes hold an 80-bit value; the bytes after them are padding with no fixed
                // content. Comparing bytes instead of values also tells 0 from -0.
                ASSERT_EQ(std::memcmp(&expected, &supplied, 10), 0) << cell.Text << " in row " << r;
            }
            ASSERT_EQ(k, list.Count());
        }

        before->SupplyRow(0, n, list, b, separator);
        const Extended first = list[0].Value;
        const std::string edited = separator == '.' ? "2.5" : "2,5";
        grid.SetCell(1, 1, edited);
        // A fresh copy must read the edited text; a remembered value of the old cell would show
        // here.
        grid.Copy()->SupplyRow(0, n, list, b, separator);
        EXPECT_EQ(list[0].Value, 2.5L);
        before->SupplyRow(0, n, list, b, separator);
        EXPECT_EQ(list[0].Value, first);
        // With another separator the texts are read as they stand.
        if (separator == ',') {
            EXPECT_THROW(before->SupplyRow(2, n, list, b, '.'), EConvertError);
        }
    }
}

/// A file of Size bytes: Prefix, then zeros. Counts what is read of it.
class LongSource : public ByteSource {
public:
    LongSource(std::uint64_t Size, std::string Prefix) : size_(Size), prefix_(std::move(Prefix)) {}
    std::uint64_t Size() const override { return size_; }
    std::size_t Read(char* Buffer, std::size_t Count) override {
        // pos_ stays at or below size_, so the difference cannot wrap, and the minimum is taken in
        // 64 bits before narrowing. With size 10 and position 8, a request for 4 delivers 2, and
        // the next one 0.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(Count, size_ - pos_));
        for (std::size_t k = 0; k < n; ++k) Buffer[k] = pos_ + k < prefix_.size() ? prefix_[pos_ + k] : '\0';
        pos_ += n;
        read_ += n;
        return n;
    }
    // read_ is left alone, so a reader that starts over is charged for both passes.
    void Rewind() override { pos_ = 0; }
    std::uint64_t BytesRead() const { return read_; }

private:
    std::uint64_t size_;
    std::string prefix_;
    std::uint64_t pos_ = 0;
    std::uint64_t read_ = 0;
};

// A file whose length says its system will not fit is refused before its
// numbers are read; one that fits is read as ever.
TEST(Readers, AFileTooLargeForTheMemoryLeftIsRefusedBeforeItIsRead) {
    const ScopedMemoryLimit pinned(std::uint64_t{1} << 30);
    constexpr std::uint64_t kLarge = std::uint64_t{1} << 33;  // 8 GB
    struct Case {
        FileFormat Format;
        std::uint64_t Size;
        std::string Prefix;
    };
    // Dense needs 3.2 GB for order 20000. Band follows its length formula with n = 50000 and m =
    // 10000: 900,090,001 doubles, about 7.2 GB. The text's first line says order 2, so there the
    // length has to cause the refusal.
    const Case cases[] = {
        {FileFormat::Dense, std::uint64_t{8} * 20000 * 20001, ""},
        {FileFormat::Band, 8 * (1 + std::uint64_t{50000} * 20002 - std::uint64_t{10000} * 10001), Doubles({10000})},
        {FileFormat::Sparse, kLarge, SparseRecord(60000, 0, 0)},
        {FileFormat::Text, kLarge, "1 2 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ExtensionOf(c.Format)));
        LongSource in(c.Size, c.Prefix);
        EXPECT_THROW(ReadSystem(c.Format, in), std::bad_alloc);
        EXPECT_LE(in.BytesRead(), std::uint64_t{1} << 20);  // the header at most
    }

    // a dense order-500 file (2 MB) makes a grid of about 9 MB
    const int n = 500;
    const std::string bytes = Doubles(std::vector<double>(static_cast<std::size_t>(n) * (n + 1), 0.3));
    {
        // 4 MiB is more than the file's 2 MB but less than the grid, so the refusal must come from
        // the size of the grid, not of the file.
        const ScopedMemoryLimit tight(4 << 20);
        MemorySource in(bytes);
        EXPECT_THROW(ReadSystem(FileFormat::Dense, in), std::bad_alloc);
    }
    const ScopedMemoryLimit ample(32 << 20);
    MemorySource in(bytes);
    EXPECT_EQ(ReadSystem(FileFormat::Dense, in).FilledCount(), static_cast<std::size_t>(n) * (n + 1));
}

TEST(Readers, ZeroTokensStayEmptyAndTextsAreKept) {
    // Four fields in the first line make order 3, and the absent third line an empty row. "-0" is
    // dropped here, unlike a -0 stored in a dense file, while "+7" and "1E-4" keep their spelling.
    MemorySource good("0\t-0\t0.0\t+7\r\n1E-4\t2\t3\t4\r\n");
    const SystemGrid grid = ReadText(good);
    EXPECT_EQ(CellsOf(grid), (Rows{{"", "", "", "+7", ""}, {"1E-4", "2", "3", "4", ""}, {"", "", "", "", ""}}));
}

TEST(Readers, MissingFileAndDirectoryFail) {
    EXPECT_THROW(ReadSystemFile("/nonexistent/zynt/a.mt"), EInOutError);
    EXPECT_THROW(ReadSystemFile(FileFormat::Dense, "/tmp"), EInOutError);
    EXPECT_THROW(ReadSystemFile("/tmp/a.dat"), EUnknownFormat);
}

TEST(Readers, AnythingButAFileIsRefusedAtOnceWithoutWaitingForAWriter) {
    // A FIFO nobody writes to would block a plain open() for ever; a character
    // device has no length to trust.
    const test::TempDir dir("readers");
    const std::string fifo = dir.File("pipe.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        SCOPED_TRACE(name);
        try {
            // The format is passed in because the device names have no extension to choose one by.
            ReadSystemFile(FileFormat::Text, name);
            ADD_FAILURE() << "read";
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()), "Не удалось открыть «" + name + "»: это не обычный файл");
        }
    }
}

// Writers --------------------------------------------------------------------

TEST(Writers, NumberFormatsRefuseATextThatIsNoNumber) {
    const SystemGrid badCoefficient = test::GridOf({{"1", "abc", "3"}, {"4", "5", "6"}});
    const SystemGrid badFreeTerm = test::GridOf({{"1", "", "3"}, {"", "5", "x"}});
    // The fourth column is the solution, which these formats do not store, so its text is not
    // converted.
    const SystemGrid badX = test::GridOf({{"1", "", "3", "not stored"}, {"", "5", "6", "?"}});
    for (const FileFormat f : {FileFormat::Dense, FileFormat::Band, FileFormat::Sparse}) {
        StringSink out;
        EXPECT_THROW(WriteSystem(f, badCoefficient, out), EConvertError) << ExtensionOf(f);
        EXPECT_THROW(WriteSystem(f, badFreeTerm, out), EConvertError) << ExtensionOf(f);
        EXPECT_NO_THROW(WriteSystem(f, badX, out)) << ExtensionOf(f);
    }
    StringSink text;
    EXPECT_NO_THROW(WriteText(badCoefficient, text));
}

TEST(Writers, DoubleFormatsRefuseAValueBeyondTheirRange) {
    // A double ends near 1.8E308, the 80-bit type near 1.2E4932; 1E400 lies between the two.
    const SystemGrid big = test::GridOf({{"1E400", "", "3"}, {"", "5", "6"}});
    StringSink out;
    EXPECT_THROW(WriteDense(big, out), EOverflow);
    EXPECT_THROW(WriteBand(big, out), EOverflow);
    EXPECT_NO_THROW(WriteSparse(big, out));  // 80 bits hold it
}

TEST(Writers, SparseHeaderIsTheOrderField) {
    SystemGrid grid = test::GridOf({{"1", "", "", "2", ""}, {"", "3", "", "", ""}, {"", "", "4", "5", ""}});
    // The layout stays at order 3 while the text says 5. The writer puts the text's order in the
    // header and leaves the column numbers as they are, so the free term of order 5, column 6,
    // comes back empty.
    grid.SetOrderText("5");
    StringSink out;
    WriteSparse(grid, out);
    MemorySource in(out.Bytes);
    const SystemGrid back = ReadSparse(in);
    // order 5 now, the old free terms (column 3) in coefficient column 4
    ASSERT_EQ(back.LayoutOrder(), 5);
    EXPECT_EQ(back.Cell(1, 4), "2");
    EXPECT_EQ(back.Cell(3, 4), "5");
    EXPECT_EQ(back.Cell(1, 6), "");

    // Texts that are no number, and orders too small or too large. SetOrderText is called outside
    // the expectation, so the refusal has to come from WriteSparse.
    for (const char* order : {"abc", "", "1", "65533", "-3", "70000"}) {
        grid.SetOrderText(order);
        StringSink refused;
        EXPECT_ANY_THROW(WriteSparse(grid, refused)) << order;
    }
}

TEST(Writers, BandWidthIgnoresZerosAndFreeTerms) {
    // a_02 holds 0 and b_0 is far right: the band stays diagonal
    const SystemGrid grid = test::GridOf({{"1", "", "0", "7"}, {"", "2", "", "8"}, {"", "", "3", "9"}});
    StringSink out;
    WriteBand(grid, out);
    // Half width 0, then one coefficient and one free term per row: 1 + 3 * 2 = 7 doubles.
    // Counting the "0" in column 3 would make the half width 2 and the file 13 doubles long.
    EXPECT_EQ(test::DoublesOf(out.Bytes), (std::vector<double>{0, 1, 7, 2, 8, 3, 9}));
}

} // namespace
} // namespace zynt
