#include <algorithm>
#include <cstdint>
#include <string>

#include "files/FileFormats.h"
#include "files/RecordIO.h"
#include "text/NumberText.h"

namespace zynt {

namespace {

bool IsSeparator(char Ch) { return Ch == ' ' || Ch == '\t'; }

} // namespace

SystemGrid ReadText(ByteSource& In, char Separator) {
    // the cells hold the file's characters; a field and its separator take
    // four characters or more, as a rule
    detail::EnsureMemoryForGrid(SystemGrid::MemoryFor(0, In.Size() / 4, In.Size(), false) + detail::IoChunk);
    detail::BufferedReader in(In);
    std::string line;

    // the order is the number of fields of the first line, less one; here
    // any run of blanks and TABs separates two fields
    in.GetLine(line);
    std::int64_t fields = 0;
    bool inField = false;
    for (const char ch : line) {
        if (IsSeparator(ch)) {
            inField = false;
        } else if (!inField) {
            inField = true;
            ++fields;
        }
    }
    if (fields - 1 < SystemGrid::MinOrder || fields - 1 > SystemGrid::MaxOrder) throw EOrderError();
    const auto n = static_cast<std::int32_t>(fields - 1);
    SystemGrid grid(n);

    // every token is converted, also beyond the grid; a blank or TAB ends a
    // token, so doubled, leading or trailing separators give an empty token,
    // which is no number
    in.Rewind();
    std::int64_t r = 1;
    detail::RowCollector row;
    while (in.GetLine(line)) {
        std::int64_t c = 1;
        std::size_t start = 0;
        auto endToken = [&](std::size_t end) {
            const std::string_view token(line.data() + start, end - start);
            // "0", the field the writer gives an empty cell, is read at a glance
            if (token != "0" && StrToFloat(token, Separator) != 0 && r <= n && c <= n + 2)
                row.Add(static_cast<std::int32_t>(c), token);
            ++c;
            start = end + 1;
        };
        for (std::size_t k = 0; k < line.size(); ++k) {
            if (IsSeparator(line[k])) endToken(k);
            else if (k + 1 == line.size()) endToken(k + 1);
        }
        if (r <= n) row.Flush(grid, static_cast<std::int32_t>(r));
        ++r;
    }
    return grid;
}

namespace {

/// Appends Count fields of "0" to Line.
void AppendZeroFields(std::string& Line, std::size_t Count) {
    static const std::string kZeros = [] {
        std::string zeros;
        for (int i = 0; i < 256; ++i) zeros += "0\t";
        return zeros;
    }();
    for (; Count > 0;) {
        const std::size_t now = std::min<std::size_t>(Count, kZeros.size() / 2);
        Line.append(kZeros, 0, 2 * now);
        Count -= now;
    }
}

/// Row R's line: the cells of columns 1 … N + 1, an empty one as "0", each
/// followed by a TAB; then CR LF.
void AppendLine(const SystemGrid& Grid, std::int32_t R, std::int32_t N, char Separator, std::string& Line) {
    std::int32_t next = 1;
    for (const CellRef field : Grid.Row(R)) {
        if (field.Col > N + 1) break;
        if (field.Col < next) continue;  // columns ascend from 1; a count below must not go negative
        AppendZeroFields(Line, static_cast<std::size_t>(field.Col - next));
        if (field.Exact) Line += FormatShortest(field.Value, Separator);
        else Line += field.Text;
        Line += '\t';
        next = field.Col + 1;
    }
    AppendZeroFields(Line, static_cast<std::size_t>(N + 2 - next));
    Line += "\r\n";
}

} // namespace

void WriteText(const SystemGrid& Grid, ByteSink& Out, char Separator) {
    // fields are the cells' texts as they stand: nothing is converted; a cell
    // that keeps an exact value is written as the shortest text of that value,
    // which takes a microsecond or so, hence the lines are made on all cores
    const std::int32_t n = Grid.LayoutOrder();
    detail::BufferedWriter out(Out);
    detail::WriteRowsInParallel(
        out, n, [&](std::int32_t) { return static_cast<std::uint64_t>(n) + 1; },
        [&](std::int32_t R, std::string& Line) { AppendLine(Grid, R, n, Separator, Line); });
    out.Flush();
}

} // namespace zynt
