#pragma once
// A block of cells as text, the way spreadsheets exchange it on the clipboard:
// cells separated by TAB, rows ended by a newline. Pasted text without a TAB
// whose lines split evenly on ';' (or on ',' where ',' is not the decimal
// separator) is taken as such a block too, so CSV-style rows paste as cells.

#include <string>
#include <string_view>
#include <vector>

namespace zynt {

/// Rows of cell texts; rows may differ in length (a short row leaves the rest alone).
using TextBlock = std::vector<std::vector<std::string>>;

/// Rows joined by '\n' (each row ends with one), cells by TAB.
std::string JoinBlock(const TextBlock& Block);

/// Splits clipboard text into a block: lines at "\r\n" or '\n' (a last empty
/// line is dropped), cells at TAB; without any TAB, at ';' or ',' when every
/// non-empty line then has the same number of fields (more than one), ','
/// only when Separator is not ','. A field wrapped in double quotes loses
/// them ("" inside stands for one quote). Blanks around a cell are dropped.
TextBlock SplitBlock(std::string_view Text, char Separator = '.');

} // namespace zynt
