/*
 * Turns a block of cells into TAB-separated text and such text back into cells. Splitting cuts the
 * text into lines, settles one delimiter for the whole block, then cuts each line into fields with
 * it; the guess for text without TABs runs the same field splitter on trial. Lines are views into
 * the caller's text, while the fields handed back are strings of their own. Writing a grid's range
 * walks the filled cells, pads the gaps with TABs and gives up once the size limit is passed.
 */
#include "model/BlockText.h"

#include <algorithm>

#include "text/NumberText.h"

namespace zynt {

namespace {

std::string_view Trim(std::string_view Text) {
    const auto Blank = [](char C) { return C == ' ' || C == '\t' || C == '\r'; };
    while (!Text.empty() && Blank(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && Blank(Text.back())) Text.remove_suffix(1);
    return Text;
}

std::vector<std::string_view> Lines(std::string_view Text) {
    std::vector<std::string_view> Result;
    std::size_t Start = 0;
    // The test is <= so that the end of the text yields a last, possibly empty line: "a\n" gives
    // "a" and "", and the empty one is dropped below. Empty text thus ends up with no lines.
    while (Start <= Text.size()) {
        std::size_t End = Text.find('\n', Start);
        if (End == std::string_view::npos) End = Text.size();
        std::string_view Line = Text.substr(Start, End - Start);
        if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
        Result.push_back(Line);
        Start = End + 1;
    }
    // text ending with a newline has no row after it
    if (!Result.empty() && Result.back().empty()) Result.pop_back();
    return Result;
}

/// Fields of Line at Delimiter, honouring double quotes (not between TABs).
std::vector<std::string> Fields(std::string_view Line, char Delimiter) {
    std::vector<std::string> Result;
    if (Delimiter == '\t' || Line.find('"') == std::string_view::npos) {
        // the common case, a spreadsheet's TAB rows: slices, no quotes to honour
        std::size_t Start = 0;
        // There is one field more than there are delimiters, so an empty line gives a single empty
        // field.
        while (true) {
            const std::size_t End = Line.find(Delimiter, Start);
            Result.emplace_back(Trim(Line.substr(Start, End == std::string_view::npos ? End : End - Start)));
            if (End == std::string_view::npos) return Result;
            Start = End + 1;
        }
    }
    std::string Field;
    bool Quoted = false;
    bool WasQuoted = false;
    for (std::size_t I = 0; I < Line.size(); ++I) {
        const char C = Line[I];
        if (Quoted) {
            // The doubled quote has to be tested before the closing one: "a""b" in quotes reads as
            // a"b.
            if (C == '"' && I + 1 < Line.size() && Line[I + 1] == '"') {
                Field += '"';
                ++I;
            } else if (C == '"') {
                Quoted = false;
            } else {
                Field += C;
            }
        } else if (C == '"' && Trim(Field).empty() && Delimiter != '\t') {
            // A quote opens a quoted field only when nothing but blanks stands before it; in 5" it
            // stays an ordinary character. The blanks collected so far are dropped.
            Quoted = WasQuoted = true;
            Field.clear();
        } else if (C == Delimiter) {
            // Blanks inside quotes belong to the cell, so a quoted field is not trimmed.
            Result.emplace_back(WasQuoted ? Field : std::string(Trim(Field)));
            Field.clear();
            WasQuoted = false;
        } else {
            Field += C;
        }
    }
    // No delimiter follows the last field, so it is added here; a quote still open ends with the
    // line.
    Result.emplace_back(WasQuoted ? Field : std::string(Trim(Field)));
    return Result;
}

/// The delimiter of text without TABs: one that splits every non-empty line into the same count > 1.
char GuessDelimiter(const std::vector<std::string_view>& Rows, char Separator) {
    for (const char Candidate : {';', ','}) {
        if (Candidate == Separator) continue;
        std::size_t Count = 0;
        bool Even = true;
        for (std::string_view Row : Rows) {
            if (Trim(Row).empty()) continue;
            const std::size_t N = Fields(Row, Candidate).size();
            // Fields returns at least one field, so a Count of 0 can only mean that no non-empty
            // line has been seen yet.
            if (Count == 0) Count = N;
            if (N != Count) Even = false;
        }
        if (Even && Count > 1) return Candidate;
    }
    // The caller comes here only for text without a TAB, so this answer leaves each line as one
    // field.
    return '\t';
}

} // namespace

std::string JoinBlock(const TextBlock& Block) {
    std::string Text;
    for (const auto& Row : Block) {
        for (std::size_t C = 0; C < Row.size(); ++C) {
            if (C > 0) Text += '\t';
            Text += Row[C];
        }
        Text += '\n';
    }
    return Text;
}

std::optional<std::string> GridBlockText(const SystemGrid& Grid, std::int32_t Top, std::int32_t Left,
                                         std::int32_t Bottom, std::int32_t Right, char Separator,
                                         std::size_t MaxChars) {
    // An empty range is an empty string, distinct from the nullopt that reports text over the
    // limit.
    if (Top > Bottom || Left > Right) return std::string();
    const auto rows = static_cast<std::uint64_t>(Bottom - Top + 1);
    const auto width = static_cast<std::uint64_t>(Right - Left + 1);
    // a row's W − 1 TABs and its newline, before any cell's text
    if (rows * width > MaxChars) return std::nullopt;
    std::string Text;
    Text.reserve(static_cast<std::size_t>(rows * width));
    for (std::int32_t R = Top; R <= Bottom; ++R) {
        // the row's filled cells in one walk, each after the TABs up to its column
        std::int32_t At = Left;
        const RowView Filled = Grid.Row(R);
        for (auto It = Filled.begin(); It != Filled.end() && It.Col() <= Right; ++It) {
            if (It.Col() < Left) continue;
            const CellRef Cell = *It;
            // At is the column whose field is being written. With Left = 2 and Right = 5, a cell
            // in column 4 gets two TABs before it and one after it, the three that four columns
            // need.
            Text.append(static_cast<std::size_t>(Cell.Col - At), '\t');
            At = Cell.Col;
            if (Cell.Exact)
                Text += FormatShortest(Cell.Value, Separator);
            else
                Text += Cell.Text;
            // Checked after each cell as well as each row, so a long row stops early instead of
            // being built in full.
            if (Text.size() > MaxChars) return std::nullopt;
        }
        Text.append(static_cast<std::size_t>(Right - At), '\t');
        Text += '\n';
        if (Text.size() > MaxChars) return std::nullopt;
    }
    return Text;
}

TextBlock SplitBlock(std::string_view Text, char Separator) {
    const std::vector<std::string_view> Rows = Lines(Text);
    // A single TAB anywhere settles the delimiter for all lines, and quotes are then plain
    // characters.
    const char Delimiter = Text.find('\t') != std::string_view::npos ? '\t' : GuessDelimiter(Rows, Separator);
    TextBlock Block;
    Block.reserve(Rows.size());
    for (std::string_view Row : Rows) Block.push_back(Fields(Row, Delimiter));
    return Block;
}

} // namespace zynt
