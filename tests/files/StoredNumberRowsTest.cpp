// Rows of stored numbers (a binary file's rows as read, no texts) against the
// plain rows of texts the same cells make: every text, exact value and value
// a calculation reads must be the same to the last bit, before and after the
// grid is edited or laid out anew.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "TestSystems.h"
#include "support/TempDir.h"
#include "files/FileFormats.h"
#include "model/GridCopy.h"
#include "model/SparsityPortrait.h"
#include "model/SystemGrid.h"
#include "storage/FreeList.h"
#include "text/NumberText.h"

namespace zynt {
namespace {

/// Doubles of every class a file may hold: short decimals (whose text gives
/// them back), 17-digit values, ±DBL_MAX, subnormals, −0, whole numbers
/// (up to and past the 15 digits their texts show exactly).
double AnyDouble(std::mt19937_64& Random) {
    switch (Random() % 13) {
    case 12: {
        // a short decimal of any scale, or a double one or two steps from it:
        // the values whose texts come nearest to reading back, or do
        const double decimal = static_cast<double>(Random() % 1000000000000000) * std::pow(10.0, static_cast<int>(Random() % 60) - 44);
        const int steps = static_cast<int>(Random() % 5) - 2;
        double v = decimal;
        for (int i = 0; i < std::abs(steps); ++i) v = std::nextafter(v, steps < 0 ? -1e300 : 1e300);
        return v;
    }
    case 10: {
        const double whole[] = {999999999999999.0, 1e15, 1e15 + 2, 9007199254740992.0, 123456789012345.0, 1.0,
                                1.23456789012345e18};
        return (Random() % 2 ? 1 : -1) * whole[Random() % std::size(whole)];
    }
    case 11: return static_cast<double>(static_cast<std::int64_t>(Random() % 2000000000000000) - 1000000000000000);
    case 8: return std::uniform_real_distribution<double>(-1, 1)(Random);  // 16 or 17 digits mostly
    case 9: return std::uniform_real_distribution<double>(-1e6, 1e6)(Random);
    case 0: return static_cast<double>(static_cast<int>(Random() % 2001) - 1000) / 8;
    case 1: return static_cast<double>(static_cast<std::int64_t>(Random() % 2000000) - 1000000) / 1000;  // 0.001 steps
    case 2: return Random() % 2 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
    case 3: return std::ldexp(static_cast<double>(Random() % 1000 + 1), -1074);  // subnormal
    case 4: return -0.0;
    default: {
        // any finite bit pattern
        for (;;) {
            const std::uint64_t bits = Random();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            if (std::isfinite(v)) return v;
        }
    }
    }
}

/// Any finite 80-bit value with all 64 significand bits, or a double.
Extended AnyExtended(std::mt19937_64& Random) {
    if (Random() % 3 == 0) return AnyDouble(Random);
    const std::uint64_t significand = Random() | (std::uint64_t{1} << 63);
    const auto signExponent = static_cast<std::uint16_t>((0x3FFF - 200 + Random() % 400) | (Random() % 2 ? 0x8000 : 0));
    Extended v = 0;
    std::memcpy(&v, &significand, 8);
    std::memcpy(reinterpret_cast<char*>(&v) + 8, &signExponent, 2);
    return v;
}

/// The same cells as Grid holds, each row made of its texts and exact values
/// (the rows a grid holds once it is edited or typed).
SystemGrid AsTexts(const SystemGrid& Grid) {
    SystemGrid plain(Grid.LayoutOrder());
    for (std::int32_t r = 1; r <= Grid.LayoutOrder(); ++r) {
        // a visited cell of stored numbers carries its text itself: keep the texts while the row is built
        std::vector<std::string> texts;
        std::vector<CellRef> cells;
        for (const CellRef cell : Grid.Row(r)) {
            texts.emplace_back(cell.Text);
            cells.emplace_back(cell.Col, std::string_view(), cell.Exact, cell.Exact ? cell.Value : 0);
        }
        for (std::size_t k = 0; k < cells.size(); ++k) cells[k].Text = texts[k];
        plain.SetRow(r, cells);
    }
    return plain;
}

/// Every row as a calculation reads it with Separator: the values' bits, or
/// the cell named by the error. A row whose extent the copy tells without
/// supplying it (RowSpan) must have the supplied row's extent; Told counts
/// those rows. A row the copy sums without supplying it (RowResidual) must
/// give the bits of the sum over the supplied row, over unknowns of 80 bits
/// and over doubles alike; Summed counts those rows.
/// A row the copy gives as stored doubles (RowDoubles) must give what storing
/// the supplied values as doubles gives, over a span wider than the row, and
/// refuse a span that cuts the row off; Doubled counts those rows. The
/// order asked for is the grid's plus Beyond: one more takes the free terms
/// from the "X" column.
std::vector<std::string> Supplied(const SystemGrid& Grid, char Separator, int* Told = nullptr, int* Summed = nullptr,
                                  int* Doubled = nullptr, int Beyond = 0) {
    const auto copy = Grid.Copy();
    const auto n = static_cast<std::uint16_t>(Grid.LayoutOrder() + Beyond);
    std::vector<std::string> rows;
    TFreeList list;
    // unknowns of mixed signs and magnitudes, one with all 64 significand bits
    std::vector<Extended> x(n);
    for (int j = 0; j < n; ++j) x[static_cast<std::size_t>(j)] = (j % 2 ? -1 : 1) * std::ldexp(1.0L + j / 3.0L, 7 * j - 20);
    // and the same rounded to doubles, for the sum over unknowns that are doubles
    std::vector<double> xd(x.begin(), x.end());
    for (int i = 0; i < n; ++i) {
        Extended b = 0;
        std::string row;
        try {
            std::int32_t first = -1, last = -1;
            const bool told = copy->RowSpan(i, first, last, Separator);
            copy->SupplyRow(i, n, list, b, Separator);
            if (told) {
                EXPECT_FALSE(list.Empty()) << "row " << i;
                if (!list.Empty()) {
                    EXPECT_EQ(first, list.First().Col) << "row " << i;
                    EXPECT_EQ(last, list.Last().Col) << "row " << i;
                }
                if (Told) ++*Told;
            }
            for (std::size_t k = 0; k < list.Count(); ++k) {
                row += std::to_string(list[k].Col) + ':';
                row.append(reinterpret_cast<const char*>(&list[k].Value), 10);
            }
            row.append(reinterpret_cast<const char*>(&b), 10);
            Extended summed = 0;
            if (copy->RowResidual(i, n, x.data(), summed, Separator)) {
                Extended sum = b;
                for (const TListItem& e : list) sum = sum + e.Value * x[static_cast<std::size_t>(e.Col)];
                EXPECT_EQ(std::memcmp(&summed, &sum, 10), 0) << "row " << i << ": " << summed << " for " << sum;
                Extended overDoubles = 0, sumOverDoubles = b;
                EXPECT_TRUE(copy->RowResidual(i, n, xd.data(), overDoubles, Separator)) << "row " << i;
                for (const TListItem& e : list)
                    sumOverDoubles = sumOverDoubles + e.Value * static_cast<Extended>(xd[static_cast<std::size_t>(e.Col)]);
                EXPECT_EQ(std::memcmp(&overDoubles, &sumOverDoubles, 10), 0) << "row " << i << " over doubles";
                if (Summed) ++*Summed;
            }
            // the span −1 … n: one column beyond the matrix on either side
            std::vector<double> band(static_cast<std::size_t>(n) + 2, 1.0);
            double stored = 1.0;
            if (copy->RowDoubles(i, n, -1, n, band.data(), stored, Separator)) {
                std::vector<double> expected(band.size(), 0.0);
                for (const TListItem& e : list) expected[static_cast<std::size_t>(e.Col + 1)] = StoreDouble(e.Value);
                EXPECT_EQ(std::memcmp(band.data(), expected.data(), band.size() * sizeof(double)), 0) << "row " << i;
                const double storedB = StoreDouble(b);
                EXPECT_EQ(std::memcmp(&stored, &storedB, sizeof stored), 0) << "row " << i;
                if (!list.Empty()) {
                    EXPECT_FALSE(copy->RowDoubles(i, n, list.First().Col + 1, n, band.data(), stored, Separator));
                    EXPECT_FALSE(copy->RowDoubles(i, n, -1, list.Last().Col - 1, band.data(), stored, Separator));
                }
                if (Doubled) ++*Doubled;
            }
        } catch (const ECellValueError& e) {
            row = "error at " + std::to_string(e.Row) + "," + std::to_string(e.Col) + " " + e.Text;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string DenseBytes(std::mt19937_64& Random, int N) {
    std::vector<double> values(static_cast<std::size_t>(N) * (N + 1));
    for (double& v : values) v = Random() % 5 == 0 ? 0.0 : AnyDouble(Random);
    return test::Doubles(values);
}

std::string BandBytes(std::mt19937_64& Random, int N, int M) {
    std::vector<double> values{static_cast<double>(M)};
    for (int i = 0; i < N; ++i) {
        for (int j = std::max(0, i - M); j <= std::min(N - 1, i + M); ++j) values.push_back(AnyDouble(Random));
        values.push_back(AnyDouble(Random));
    }
    return test::Doubles(values);
}

std::string SparseBytes(std::mt19937_64& Random, int N) {
    std::string bytes = test::SparseRecord(static_cast<std::uint16_t>(N), 0, 0);
    for (int i = 0; i < N; ++i)
        for (int j = 0; j <= N; ++j)
            if (Random() % 3 != 0)
                bytes += test::SparseRecord(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j), AnyExtended(Random));
    return bytes;
}

TEST(StoredNumberRows, AreTheTextsTheyStandForToTheLastBit) {
    std::mt19937_64 random(1412);
    int summedAll = 0;  // rows summed without supplying them, in every round
    int doubledAll = 0;  // rows given as stored doubles, in every round
    for (int round = 0; round < 12; ++round) {
        const char separator = round % 2 ? ',' : '.';
        const char other = round % 2 ? '.' : ',';
        // the last round's rows hold more than the 64 cells whose values are checked at a time
        const int n = round == 11 ? 100 : 3 + round % 7;
        const std::pair<FileFormat, std::string> files[] = {
            {FileFormat::Dense, DenseBytes(random, n)},
            {FileFormat::Band, BandBytes(random, n, round % 3)},
            {FileFormat::Sparse, SparseBytes(random, n)},
        };
        for (const auto& [format, bytes] : files) {
            SCOPED_TRACE(std::string(ExtensionOf(format)) + " round " + std::to_string(round));
            MemorySource in(bytes);
            SystemGrid read = ReadSystem(format, in, separator);
            SystemGrid plain = AsTexts(read);

            // texts, exact values and what a calculation reads, with the
            // reader's separator and with the other one (which reads the texts
            // as they stand)
            ASSERT_TRUE(read == plain);
            ASSERT_EQ(test::CellsOf(read), test::CellsOf(plain));
            for (std::int32_t r = 1; r <= n; ++r)
                for (std::int32_t c = 1; c <= n + 1; ++c) {
                    ASSERT_EQ(read.HasExactValue(r, c), plain.HasExactValue(r, c)) << r << "," << c;
                    ASSERT_EQ(read.ExactText(r, c, separator), plain.ExactText(r, c, separator)) << r << "," << c;
                }
            // the sparsity portrait sees the same nonzeros (−0 and subnormals among the cells)
            const TSparsityPortrait portraitRead = CountSparsity(read, n);
            const TSparsityPortrait portraitPlain = CountSparsity(plain, n);
            ASSERT_EQ(portraitRead.Counts, portraitPlain.Counts);
            ASSERT_EQ(portraitRead.Nonzeros, portraitPlain.Nonzeros);
            // the rows of stored numbers tell their extents and their
            // residuals, with their own separator only
            int told = 0, toldOther = 0, toldPlain = 0, summed = 0, summedOther = 0, summedPlain = 0;
            int doubled = 0, doubledOther = 0, doubledPlain = 0;
            ASSERT_EQ(Supplied(read, separator, &told, &summed, &doubled),
                      Supplied(plain, separator, &toldPlain, &summedPlain, &doubledPlain));
            ASSERT_EQ(Supplied(read, other, &toldOther, &summedOther, &doubledOther),
                      Supplied(plain, other, &toldPlain, &summedPlain, &doubledPlain));
            EXPECT_GT(told, 0);
            EXPECT_EQ(toldOther + toldPlain, 0);
            summedAll += summed;
            EXPECT_EQ(summedOther + summedPlain, 0);
            // rows of doubles only: the sparse format stores 80-bit values
            if (format == FileFormat::Sparse) {
                EXPECT_EQ(doubled, 0);
            }
            doubledAll += doubled;
            EXPECT_EQ(doubledOther + doubledPlain, 0);

            // a snapshot taken before an edit keeps what it read
            const auto before = read.Copy();
            read.SetCell(1, 1, "2");
            plain.SetCell(1, 1, "2");
            ASSERT_TRUE(read == plain);
            ASSERT_EQ(Supplied(read, separator), Supplied(plain, separator));
            TFreeList list;
            Extended b = 0;
            before->SupplyRow(0, static_cast<std::uint16_t>(n), list, b, separator);

            // a new order keeps the coefficients and moves the free terms
            for (const int order : {n + 2, n - 1}) {
                read.SetOrder(order);
                plain.SetOrder(order);
                ASSERT_TRUE(read == plain) << "order " << order;
                ASSERT_EQ(Supplied(read, separator), Supplied(plain, separator)) << "order " << order;
            }

            // and what is written is the same file, in every format
            for (const FileFormat written : {format, FileFormat::Text, FileFormat::MatrixMarket}) {
                StringSink fromRead, fromPlain;
                WriteSystem(written, read, fromRead, separator);
                WriteSystem(written, plain, fromPlain, separator);
                ASSERT_EQ(fromRead.Bytes, fromPlain.Bytes) << ExtensionOf(written);
            }
        }
    }
    EXPECT_GT(summedAll, 0);
    EXPECT_GT(doubledAll, 0);
}

// A run's unknowns go into the "X" column of rows read from a binary file as
// stored numbers: those rows stay rows of stored numbers, a snapshot keeps
// what it read, and the grid is the one that rows of texts make with the same
// texts, whatever the texts are.
TEST(StoredNumberRows, TakeARunsUnknownsAndStayCompact) {
    std::mt19937_64 random(2026);
    for (const char separator : {'.', ','}) {
        const int n = 6;
        const std::pair<FileFormat, std::string> files[] = {
            {FileFormat::Dense, DenseBytes(random, n)},
            {FileFormat::Band, BandBytes(random, n, 1)},
            {FileFormat::Sparse, SparseBytes(random, n)},
        };
        for (const auto& [format, bytes] : files) {
            SCOPED_TRACE(std::string(ExtensionOf(format)) + " with '" + separator + "'");
            MemorySource in(bytes);
            SystemGrid read = ReadSystem(format, in, separator);
            SystemGrid plain = AsTexts(read);
            const auto snapshot = read.Copy();
            std::vector<std::string> before;
            for (std::int32_t r = 1; r <= n; ++r) before.emplace_back(snapshot->Cell(r, n + 2));

            // twice over: the first run fills the column, the second replaces or empties it
            for (int run = 0; run < 2; ++run) {
                for (std::int32_t r = 1; r <= n; ++r) {
                    // as a run makes them (an unknown of 0 empties its cell), then texts a user may leave there
                    const Extended x = (r + run) % 3 == 0 ? 0 : AnyExtended(random);
                    const std::string made = x != 0 ? FormatGeneral(x, separator) : std::string();
                    const std::string texts[] = {made, "0.10", "abc", "1E4000", std::string("1") + separator + "5"};
                    const std::string& text = r <= 2 ? made : texts[static_cast<std::size_t>(r + run) % std::size(texts)];
                    const bool wasNumbers = read.SharedRow(r) && read.SharedRow(r)->HoldsNumbers();
                    read.SetCell(r, n + 2, text);
                    plain.SetCell(r, n + 2, text);
                    ASSERT_EQ(read.Cell(r, n + 2), plain.Cell(r, n + 2)) << "row " << r << ": " << text;
                    if (wasNumbers && text == made && !text.empty()) {
                        EXPECT_TRUE(read.SharedRow(r)->HoldsNumbers()) << "row " << r << ": " << text;
                    }
                }
                ASSERT_TRUE(read == plain);
                ASSERT_EQ(Supplied(read, separator), Supplied(plain, separator));
                // an order one more than the grid's: its free terms are the "X" cells
                ASSERT_EQ(Supplied(read, separator, nullptr, nullptr, nullptr, 1),
                          Supplied(plain, separator, nullptr, nullptr, nullptr, 1));
                for (const FileFormat written : {format, FileFormat::Text}) {
                    StringSink fromRead, fromPlain;
                    WriteSystem(written, read, fromRead, separator);
                    WriteSystem(written, plain, fromPlain, separator);
                    ASSERT_EQ(fromRead.Bytes, fromPlain.Bytes) << ExtensionOf(written);
                }
            }
            for (std::int32_t r = 1; r <= n; ++r) EXPECT_EQ(snapshot->Cell(r, n + 2), before[static_cast<std::size_t>(r - 1)]);
            // a new order moves the unknowns with the free terms
            for (const int order : {n + 2, n - 1}) {
                read.SetOrder(order);
                plain.SetOrder(order);
                ASSERT_TRUE(read == plain) << "order " << order;
            }
        }
    }
}

// A file whose grid takes 16 MiB or more has its rows carved from an arena (by
// the dense reader itself, by the row collector the band and sparse readers
// share): the same file written back, and the arena's blocks given back with
// the grid.
TEST(StoredNumberRows, ALargeFileReadIntoAnArenaIsTheFileToTheLastBit) {
    std::mt19937_64 random(65);
    const std::pair<FileFormat, std::string> files[] = {
        {FileFormat::Dense, DenseBytes(random, 1400)},
        {FileFormat::Band, BandBytes(random, 40000, 20)},
    };
    const std::uint64_t before = detail::RowArena::BytesInUse();
    for (const auto& [format, bytes] : files) {
        SCOPED_TRACE(ExtensionOf(format));
        {
            MemorySource in(bytes);
            const SystemGrid read = ReadSystem(format, in);
            EXPECT_GT(detail::RowArena::BytesInUse(), before);
            StringSink written;
            WriteSystem(format, read, written);
            EXPECT_TRUE(written.Bytes == bytes);
        }
        EXPECT_EQ(detail::RowArena::BytesInUse(), before);
    }
}

// A band file of four million records or more is read in two parts at once,
// the second from where its rows begin, from memory and from a file alike:
// the same file written back, rows without a cell included; a bad value in
// the second part fails the read and leaves no row behind.
TEST(StoredNumberRows, ALargeBandFileReadInTwoPartsIsTheFileToTheLastBit) {
    // full-precision numbers (cheap to write back), some −0, subnormals and
    // ±DBL_MAX, and rows of zeros (no cell at all) at the start, in either
    // part and at the end
    std::mt19937_64 random(66);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const double specials[] = {-0.0, 5e-324, -2.5e-310, DBL_MAX, -DBL_MAX};
    const int n = 40000, m = 52;  // 4,240,001 records
    std::vector<double> values{static_cast<double>(m)};
    for (int i = 0; i < n; ++i) {
        const bool empty = i == 0 || i == n / 2 - 30 || i == n / 2 + 30 || i == n - 1;
        const int count = std::min(n - 1, i + m) - std::max(0, i - m) + 2;
        for (int k = 0; k < count; ++k)
            values.push_back(empty ? 0.0 : random() % 97 == 0 ? specials[random() % 5] : uniform(random));
    }
    const std::string bytes = test::Doubles(values);
    const std::uint64_t before = detail::RowArena::BytesInUse();
    test::TempDir dir("two-parts");
    const std::string file = dir.File("band.lmt");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "from a file" : "from memory");
        MemorySource in(bytes);
        const SystemGrid read = fromFile ? ReadSystemFile(FileFormat::Band, file) : ReadSystem(FileFormat::Band, in);
        EXPECT_FALSE(read.Row(1).begin() != read.Row(1).end());
        EXPECT_FALSE(read.Row(n).begin() != read.Row(n).end());
        StringSink written;
        WriteSystem(FileFormat::Band, read, written);
        EXPECT_TRUE(written.Bytes == bytes);
    }
    EXPECT_EQ(detail::RowArena::BytesInUse(), before);

    // a NaN in the last row: the second part's reader meets it
    std::vector<double> bad = values;
    bad[bad.size() - 2] = std::numeric_limits<double>::quiet_NaN();
    const std::string badBytes = test::Doubles(bad);
    MemorySource in(badBytes);
    EXPECT_THROW(ReadSystem(FileFormat::Band, in), EInOutError);
    EXPECT_EQ(detail::RowArena::BytesInUse(), before);
}

TEST(StoredNumberRows, TheViewsOfCellTextsStayValidAcrossManyCalls) {
    std::mt19937_64 random(7);
    const std::string bytes = DenseBytes(random, 40);
    MemorySource in(bytes);
    const SystemGrid grid = ReadSystem(FileFormat::Dense, in);
    const SystemGrid plain = AsTexts(grid);
    // views taken first stay what they were while every other cell is asked for
    std::vector<std::string_view> first;
    for (std::int32_t c = 1; c <= 41; ++c) first.push_back(grid.Cell(1, c));
    for (std::int32_t r = 1; r <= 40; ++r)
        for (std::int32_t c = 1; c <= 41; ++c) ASSERT_EQ(grid.Cell(r, c), plain.Cell(r, c));
    for (std::int32_t c = 1; c <= 41; ++c) EXPECT_EQ(first[static_cast<std::size_t>(c - 1)], plain.Cell(1, c));
}

} // namespace
} // namespace zynt
