#pragma once
// The 13-character scientific format of the text dumps of rows and vectors
// (the dumps themselves are written through SafeWriter).

#include <string>

#include "text/Extended.h"

namespace zynt {

/// v in exactly 13 characters: " 1.5000E+0000", "-1.2300E-0003" (sign or
/// blank, five significant digits, "E", exponent sign, four exponent digits).
std::string FormatSci13(Extended v);

} // namespace zynt
