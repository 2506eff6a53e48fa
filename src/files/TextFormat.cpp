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
            if (StrToFloat(token, Separator) != 0 && r <= n && c <= n + 2)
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

void WriteText(const SystemGrid& Grid, ByteSink& Out, char Separator) {
    // fields are the cells' texts as they stand: nothing is converted; a cell
    // that keeps an exact value is written as the shortest text of that value
    const std::int32_t n = Grid.LayoutOrder();
    detail::BufferedWriter out(Out);
    for (std::int32_t r = 1; r <= n; ++r) {
        const RowView row = Grid.Row(r);
        auto cell = row.begin();
        for (std::int32_t c = 1; c <= n + 1; ++c) {
            if (cell != row.end() && (*cell).Col == c) {
                const CellRef field = *cell;
                if (field.Exact) out.Put(FormatShortest(field.Value, Separator));
                else out.Put(field.Text);
                ++cell;
            } else {
                out.Put("0", 1);
            }
            out.Put("\t", 1);
        }
        out.Put("\r\n", 2);
    }
    out.Flush();
}

} // namespace zynt
