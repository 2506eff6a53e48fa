#include "files/MatrixMarketFormat.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "files/FileFormats.h"
#include "files/RecordIO.h"
#include "text/NumberText.h"

namespace zynt {

namespace {

/// The longest line the format allows.
constexpr std::size_t kMaxLine = 1024;
constexpr std::string_view kBanner = "%%MatrixMarket";

enum class Field { Real, Integer, Pattern };
enum class Symmetry { General, Symmetric, SkewSymmetric };

/// One entry of the matrix as it goes into the grid: its cell and where its
/// text lies in the texts read. Length 0 is a pattern entry, whose text is "1".
struct Entry {
    std::int32_t Row;
    std::int32_t Col;
    std::uint64_t Begin;
    std::uint32_t Length;
    bool Negate;  // the cell gets the text with the opposite sign
    bool Zero;    // the cell stays empty; kept so that a repeated cell is found
};

bool IsBlank(char Ch) { return Ch == ' ' || Ch == '\t'; }
bool IsDigit(char Ch) { return Ch >= '0' && Ch <= '9'; }

bool EqualsIgnoringCase(std::string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return (X >= 'A' && X <= 'Z' ? X - 'A' + 'a' : X) == Y;
           });
}

/// A field for a message: control characters as "?", at most 40 characters.
std::string Shown(std::string_view Text) {
    std::string shown;
    for (const char ch : Text.substr(0, 40)) shown += static_cast<unsigned char>(ch) < 0x20 ? '?' : ch;
    return Text.size() > 40 ? shown + "…" : shown;
}
std::string Quoted(std::string_view Text) { return "\"" + Shown(Text) + "\""; }

/// Splits Line at runs of blanks and TABs into Fields (room for Max); the
/// number of fields, Max + 1 when there are more.
std::size_t SplitFields(std::string_view Line, std::string_view* Fields, std::size_t Max) {
    std::size_t count = 0;
    std::size_t k = 0;
    while (k < Line.size()) {
        while (k < Line.size() && IsBlank(Line[k])) ++k;
        if (k == Line.size()) break;
        const std::size_t start = k;
        while (k < Line.size() && !IsBlank(Line[k])) ++k;
        if (count == Max) return Max + 1;
        Fields[count++] = Line.substr(start, k - start);
    }
    return count;
}

/// One Matrix Market file read line by line: its header, then its entries.
class MatrixMarketReader {
public:
    MatrixMarketReader(ByteSource& In, std::string What) : in_(In), size_(In.Size()), what_(std::move(What)) {}

    [[noreturn]] void Fail(const std::string& Why) const { throw EInOutError(what_ + ": " + Why); }
    [[noreturn]] void FailAtLine(const std::string& Why) const {
        Fail("line " + std::to_string(line_) + ": " + Why);
    }

    /// The banner, the comments and the size line.
    void ReadHeader() {
        std::string line;
        if (!ReadLine(line, true)) Fail("the file is empty");
        std::string_view words[5];
        const std::size_t count = SplitFields(line, words, 5);
        if (count == 0 || words[0] != kBanner) FailAtLine("the file does not begin with \"%%MatrixMarket\"");
        if (count != 5) FailAtLine("the banner must name the object, format, field and symmetry");
        if (!EqualsIgnoringCase(words[1], "matrix")) FailAtLine("only a matrix can be read, not a " + Quoted(words[1]));

        if (EqualsIgnoringCase(words[2], "coordinate")) array_ = false;
        else if (EqualsIgnoringCase(words[2], "array")) array_ = true;
        else FailAtLine("unknown format " + Quoted(words[2]));

        if (EqualsIgnoringCase(words[3], "real") || EqualsIgnoringCase(words[3], "double")) field_ = Field::Real;
        else if (EqualsIgnoringCase(words[3], "integer")) field_ = Field::Integer;
        else if (EqualsIgnoringCase(words[3], "pattern")) field_ = Field::Pattern;
        else if (EqualsIgnoringCase(words[3], "complex")) FailAtLine("complex matrices are not supported");
        else FailAtLine("unknown field " + Quoted(words[3]));
        if (array_ && field_ == Field::Pattern) FailAtLine("an array file cannot be a pattern");

        if (EqualsIgnoringCase(words[4], "general")) symmetry_ = Symmetry::General;
        else if (EqualsIgnoringCase(words[4], "symmetric")) symmetry_ = Symmetry::Symmetric;
        else if (EqualsIgnoringCase(words[4], "skew-symmetric")) symmetry_ = Symmetry::SkewSymmetric;
        else if (EqualsIgnoringCase(words[4], "hermitian")) FailAtLine("Hermitian matrices are not supported");
        else FailAtLine("unknown symmetry " + Quoted(words[4]));

        // the size line: rows, columns and, in a coordinate file, the number of entries
        if (!NextDataLine(line)) Fail("the size line is missing");
        std::string_view sizes[3];
        const std::size_t want = array_ ? 2 : 3;
        if (SplitFields(line, sizes, want) != want)
            FailAtLine(array_ ? "the size line must hold the rows and the columns"
                              : "the size line must hold the rows, the columns and the number of entries");
        rows_ = ParseCount(sizes[0]);
        cols_ = ParseCount(sizes[1]);
        if (!array_) entries_ = ParseCount(sizes[2]);
        if (symmetry_ != Symmetry::General && rows_ != cols_)
            FailAtLine("a symmetric or skew-symmetric matrix must be square, not " + Shape());
    }

    std::int64_t Rows() const { return rows_; }
    std::int64_t Cols() const { return cols_; }
    std::string Shape() const { return std::to_string(rows_) + " × " + std::to_string(cols_); }

    /// Reads the entries (the rows and columns at most 65,533 by now) into
    /// Entries, their texts into Texts; column c becomes c + ColumnShift, and
    /// Negate gives every entry the opposite sign. The size line must tell
    /// the truth: fewer or more entries than it says are refused.
    void ReadEntries(std::vector<Entry>& Entries, std::string& Texts, std::int32_t ColumnShift, bool Negate) {
        const std::int64_t cells = symmetry_ == Symmetry::General     ? rows_ * cols_
                                   : symmetry_ == Symmetry::Symmetric ? rows_ * (rows_ + 1) / 2
                                                                      : rows_ * (rows_ - 1) / 2;
        const std::int64_t count = array_ ? cells : entries_;
        if (count > cells)
            Fail("the size line announces " + std::to_string(count) + " entries, but the " + Shape() +
                 " matrix holds only " + std::to_string(cells));
        // an entry takes a line of two bytes at least ("1" and its line end),
        // of a coordinate file four ("1 1") or six ("1 1 1"); the last may lack its line end
        const std::uint64_t least = array_ ? 2 : field_ == Field::Pattern ? 4 : 6;
        if (static_cast<std::uint64_t>(count) * least > size_ + 1)
            Fail("the file is too short for the " + std::to_string(count) + " entries it announces");
        // every entry of a symmetric file fills two cells; the texts are the file's at most
        const std::uint64_t copies = symmetry_ == Symmetry::General ? 1 : 2;
        const std::uint64_t stored = static_cast<std::uint64_t>(count) * copies;
        detail::EnsureMemoryForGrid(SystemGrid::MemoryFor(static_cast<std::uint64_t>(rows_), stored, size_ * copies, false) +
                                    stored * sizeof(Entry) + size_ + detail::IoChunk);
        // an array file names every cell, zeros included: only its nonzeros are kept
        if (!array_) Entries.reserve(Entries.size() + stored);
        // the texts are the file's at most: no copy as they grow (pages never written stay unused)
        Texts.reserve(Texts.size() + size_);

        std::string line;
        std::string_view fields[3];
        const std::size_t want = array_ ? 1 : field_ == Field::Pattern ? 2 : 3;
        // the next cell of an array file: column by column, of a symmetric one
        // the lower triangle with its diagonal, of a skew-symmetric one without it
        const std::int64_t below = symmetry_ == Symmetry::SkewSymmetric ? 1 : 0;
        std::int64_t row = 1 + below, col = 1;
        for (std::int64_t k = 0; k < count; ++k) {
            if (!NextDataLine(line))
                Fail("the file ends after " + std::to_string(k) + " of its " + std::to_string(count) + " entries");
            if (SplitFields(line, fields, want) != want)
                FailAtLine("an entry must have " + std::to_string(want) + (want == 1 ? " field" : " fields"));
            std::int64_t r = row, c = col;
            std::string_view text = fields[0];
            if (array_) {
                if (symmetry_ == Symmetry::General) {
                    if (++row > rows_) row = 1, ++col;
                } else if (++row > rows_) {
                    ++col;
                    row = col + below;
                }
            } else {
                r = ParseIndex(fields[0], rows_, "row");
                c = ParseIndex(fields[1], cols_, "column");
                text = want == 3 ? fields[2] : std::string_view();
            }
            const bool zero = field_ != Field::Pattern && IsZero(text);
            if (array_ && zero) continue;  // its cell comes only once and stays empty
            if (symmetry_ == Symmetry::SkewSymmetric && r == c && !zero)
                FailAtLine("a skew-symmetric matrix has zeros on its diagonal");

            Entry entry{static_cast<std::int32_t>(r), static_cast<std::int32_t>(c + ColumnShift), Texts.size(),
                        static_cast<std::uint32_t>(text.size()), Negate, zero};
            Texts.append(text);
            Entries.push_back(entry);
            if (symmetry_ != Symmetry::General && r != c) {
                std::swap(entry.Row, entry.Col);
                entry.Negate = Negate != (symmetry_ == Symmetry::SkewSymmetric);
                Entries.push_back(entry);
            }
        }
        if (NextDataLine(line)) FailAtLine("more entries than the " + std::to_string(count) + " the file announces");
    }

private:
    /// The next line, without its line end (LF, or CR LF); false at the end.
    /// A comment line is skipped without being kept unless KeepComment.
    bool ReadLine(std::string& Line, bool KeepComment) {
        Line.clear();
        int ch = in_.Get();
        if (ch < 0) return false;
        ++line_;
        const bool keep = KeepComment || ch != '%';
        for (; ch >= 0 && ch != '\n'; ch = in_.Get()) {
            if (!keep) continue;
            if (Line.size() > kMaxLine) FailAtLine("a line may hold 1024 characters at most");
            Line.push_back(static_cast<char>(ch));
        }
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        if (Line.size() > kMaxLine) FailAtLine("a line may hold 1024 characters at most");
        if (!keep) Line = "%";
        return true;
    }

    /// The next line that is neither a comment nor blank; false at the end.
    bool NextDataLine(std::string& Line) {
        while (ReadLine(Line, false))
            if (!Line.empty() && Line.front() != '%' && !std::all_of(Line.begin(), Line.end(), IsBlank)) return true;
        return false;
    }

    /// A size: decimal digits, at most 15 of them.
    std::int64_t ParseCount(std::string_view Text) const {
        if (Text.empty() || Text.size() > 15 || !std::all_of(Text.begin(), Text.end(), IsDigit))
            FailAtLine(Quoted(Text) + " is no size");
        std::int64_t value = 0;
        for (const char ch : Text) value = value * 10 + (ch - '0');
        return value;
    }

    /// A 1-based index within 1 … Limit.
    std::int64_t ParseIndex(std::string_view Text, std::int64_t Limit, const char* What) const {
        if (Text.empty() || !std::all_of(Text.begin(), Text.end(), IsDigit))
            FailAtLine(Quoted(Text) + " is no " + What + " index");
        std::int64_t value = 0;
        for (const char ch : Text)
            if ((value = value * 10 + (ch - '0')) > Limit) break;
        if (value < 1 || value > Limit)
            FailAtLine(std::string(What) + " " + Shown(Text) + " lies outside the " + Shape() + " matrix");
        return value;
    }

    /// Whether a value field is 0; refuses a field that is no number of the file's kind.
    bool IsZero(std::string_view Text) const {
        if (field_ == Field::Integer) {
            const std::size_t digits = Text.empty() || (Text[0] != '+' && Text[0] != '-') ? 0 : 1;
            if (digits == Text.size() ||
                !std::all_of(Text.begin() + static_cast<std::ptrdiff_t>(digits), Text.end(), IsDigit))
                FailAtLine(Quoted(Text) + " is no integer");
        }
        Extended value = 0;
        // the format's decimal mark is the point, whatever the separator in use
        if (!TryStrToFloat(Text, value, '.')) FailAtLine(Quoted(Text) + " is no number");
        return value == 0;
    }

    detail::BufferedReader in_;
    std::uint64_t size_;
    std::string what_;
    std::uint64_t line_ = 0;
    bool array_ = false;
    Field field_ = Field::Real;
    Symmetry symmetry_ = Symmetry::General;
    std::int64_t rows_ = 0, cols_ = 0, entries_ = 0;
};

/// The cell text of an entry: the file's text with its sign turned where the
/// entry says so and its decimal point as Separator (built in Scratch when it changes).
std::string_view CellText(const Entry& E, const std::string& Texts, char Separator, std::string& Scratch) {
    std::string_view text = E.Length == 0 ? std::string_view("1") : std::string_view(Texts).substr(E.Begin, E.Length);
    if (!E.Negate && (Separator == '.' || text.find('.') == std::string_view::npos)) return text;
    Scratch.clear();
    if (E.Negate) {
        if (text.front() == '-') {
            text.remove_prefix(1);
        } else {
            Scratch.push_back('-');
            if (text.front() == '+') text.remove_prefix(1);
        }
    }
    Scratch.append(text);
    if (Separator != '.') std::replace(Scratch.begin(), Scratch.end(), '.', Separator);
    return Scratch;
}

} // namespace

SystemGrid ReadMatrixMarket(ByteSource& In, char Separator, const FreeTermsOpener& OpenFreeTerms) {
    MatrixMarketReader matrix(In, "Matrix Market");
    matrix.ReadHeader();
    // a system is the n × (n+1) matrix [A | B] or the n × n matrix A
    const std::int64_t rows = matrix.Rows(), cols = matrix.Cols();
    if (cols != rows && cols != rows + 1)
        matrix.Fail("the " + matrix.Shape() + " matrix is no system: it must be n × (n+1) or n × n");
    if (rows < SystemGrid::MinOrder || rows > SystemGrid::MaxOrder) throw EOrderError();
    const auto n = static_cast<std::int32_t>(rows);

    std::vector<Entry> entries;
    std::string texts;
    matrix.ReadEntries(entries, texts, 0, false);
    if (cols == n) {
        // the right-hand side r of A·x = r beside it gives the free terms B = −r
        if (const std::unique_ptr<ByteSource> source = OpenFreeTerms ? OpenFreeTerms() : nullptr) {
            MatrixMarketReader freeTerms(*source, "Matrix Market free terms");
            freeTerms.ReadHeader();
            if (freeTerms.Rows() != n || freeTerms.Cols() != 1)
                freeTerms.Fail("the " + freeTerms.Shape() + " matrix must be " + std::to_string(n) + " × 1");
            freeTerms.ReadEntries(entries, texts, n, true);
        }
    }

    // the entries come in any order: sorted by cell, they fill the grid row by row
    std::sort(entries.begin(), entries.end(),
              [](const Entry& A, const Entry& B) { return A.Row != B.Row ? A.Row < B.Row : A.Col < B.Col; });
    SystemGrid grid(n);
    detail::RowCollector row;
    std::string scratch;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& entry = entries[k];
        const bool rowEnds = k + 1 == entries.size() || entries[k + 1].Row != entry.Row;
        if (!rowEnds && entries[k + 1].Col == entry.Col)
            matrix.Fail("the cell (" + std::to_string(entry.Row) + ", " + std::to_string(entry.Col) +
                        ") is given more than once");
        if (!entry.Zero) row.Add(entry.Col, CellText(entry, texts, Separator, scratch));
        if (rowEnds) row.Flush(grid, entry.Row);
    }
    return grid;
}

SystemGrid ReadMatrixMarket(ByteSource& In, char Separator) { return ReadMatrixMarket(In, Separator, {}); }

std::string FreeTermsFileName(std::string_view MatrixFileName) {
    const std::size_t slash = MatrixFileName.rfind('/');
    const std::size_t dot = MatrixFileName.rfind('.');
    const bool hasExt = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    return std::string(MatrixFileName.substr(0, hasExt ? dot : MatrixFileName.size())) + "_b.mtx";
}

SystemGrid ReadMatrixMarketFile(const std::string& FileName, char Separator) {
    FileSource source(FileName);
    const std::string freeTerms = FreeTermsFileName(FileName);
    return ReadMatrixMarket(source, Separator, [&freeTerms]() -> std::unique_ptr<ByteSource> {
        std::error_code error;
        if (!std::filesystem::exists(freeTerms, error)) return nullptr;
        return std::make_unique<FileSource>(freeTerms);
    });
}

void WriteMatrixMarket(const SystemGrid& Grid, ByteSink& Out, char Separator) {
    const std::int32_t n = Grid.LayoutOrder();
    // the size line comes before the entries: count the nonzero cells of [A | B] first
    std::uint64_t count = 0;
    for (std::int32_t r = 1; r <= n; ++r) {
        const RowView row = Grid.Row(r);
        for (auto cell = row.begin(); cell != row.end() && cell.Col() <= n + 1; ++cell)
            if (CheckExtended(cell.Number(Separator)) != 0) ++count;
    }

    detail::BufferedWriter out(Out);
    const std::string order = std::to_string(n);
    out.Put("%%MatrixMarket matrix coordinate real general\n");
    out.Put("% column " + std::to_string(n + 1) + " holds the free terms b: row i is a_i1*x_1 + ... + a_i" + order +
            "*x_" + order + " + b_i = 0, so A*x = -b\n");
    out.Put(order + " " + std::to_string(n + 1) + " " + std::to_string(count) + "\n");
    // a value's shortest exact text takes a microsecond or so: the lines are made on all cores
    detail::WriteRowsInParallel(
        out, n, [&](std::int32_t R) { return static_cast<std::uint64_t>(Grid.Row(R).size()) + 1; },
        [&](std::int32_t R, std::string& Lines) {
            const std::string rowText = std::to_string(R);
            const RowView row = Grid.Row(R);
            for (auto cell = row.begin(); cell != row.end() && cell.Col() <= n + 1; ++cell) {
                const Extended v = cell.Number(Separator);
                if (v == 0) continue;
                Lines += rowText;
                Lines += ' ';
                Lines += std::to_string(cell.Col());
                Lines += ' ';
                Lines += FormatShortest(v, '.');
                Lines += '\n';
            }
        });
    out.Flush();
}

} // namespace zynt
