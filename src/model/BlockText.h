#pragma once
// A block of cells as text, the way spreadsheets exchange it on the clipboard:
// cells separated by TAB, rows ended by a newline. Pasted text without a TAB
// whose lines split evenly on ';' (or on ',' where ',' is not the decimal
// separator) is taken as such a block too, so CSV-style rows paste as cells.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/SystemGrid.h"

namespace zynt {

/// Rows of cell texts; rows may differ in length (a short row leaves the rest alone).
using TextBlock = std::vector<std::vector<std::string>>;

/// Rows joined by '\n' (each row ends with one), cells by TAB.
std::string JoinBlock(const TextBlock& Block);

/// The cells Top … Bottom × Left … Right of Grid (data rows from 1, columns
/// from 1 up to the "X" column) as JoinBlock joins a block, an empty cell as
/// an empty field. A cell that keeps a binary file's number is given as the
/// shortest text that reads back to that number (FormatShortest with
/// Separator), so that the text pastes as the file's number; every other cell
/// as its text. Nothing when the text would be longer than MaxChars: a block
/// of R rows and W columns is at least R·W characters (its TABs and
/// newlines), which is checked before any cell is visited.
std::optional<std::string> GridBlockText(const SystemGrid& Grid, std::int32_t Top, std::int32_t Left,
                                         std::int32_t Bottom, std::int32_t Right, char Separator,
                                         std::size_t MaxChars);

/// Splits clipboard text into a block: lines at "\r\n" or '\n' (a last empty
/// line is dropped), cells at TAB; without any TAB, at ';' or ',' when every
/// non-empty line then has the same number of fields (more than one), ','
/// only when Separator is not ','. A field wrapped in double quotes loses
/// them ("" inside stands for one quote). Blanks around a cell are dropped.
TextBlock SplitBlock(std::string_view Text, char Separator = '.');

} // namespace zynt
