#pragma once
// Numbers as text: the general decimal format and the locale's conversion.
//
// The decimal separator is a parameter (the desktop program passes the
// user's locale separator, zynt-solve the C library's). Conversions are
// correctly rounded to the 80-bit value and fast enough for every cell of a
// large grid.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/Extended.h"

namespace zynt {

/// A text that is no number: "'%s' is not a valid floating point value" or
/// "'%s' is not a valid integer value".
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// v in the general format: up to 15 significant digits, fixed notation when
/// the integer part has at most 15 digits and |v| >= 0.00001, else scientific
/// ("1E20", "1.5E-6").
std::string FormatGeneral(Extended v, char Separator = '.');

/// The most characters FormatGeneral writes ("-1.23456789012345E-4951").
inline constexpr std::size_t kGeneralTextMax = 32;

/// FormatGeneral(v) written to Out (room for kGeneralTextMax characters);
/// returns the length.
std::size_t FormatGeneralTo(Extended v, char Separator, char* Out);
/// The same for a double, without the x87 where its digits can be had in integers.
std::size_t FormatGeneralTo(double v, char Separator, char* Out);

/// For a file reader that turns stored numbers into cell texts: FormatGeneral(v)
/// written to Out (room for kGeneralTextMax characters; returns the length),
/// and in Value what StrToFloat reads back from that text with the same
/// Separator, found without reading it: the text is ±D·10^e for its digits
/// D, and both this and StrToFloat round that exact number once, correctly.
/// v must be finite.
std::size_t FormatGeneralWithValue(Extended v, char Separator, char* Out, Extended& Value);
/// The same for a stored double, without passing it through memory.
std::size_t FormatGeneralWithValue(double v, char Separator, char* Out, Extended& Value);
/// Only the Value of FormatGeneralWithValue(v, …), bit for bit, mostly
/// found without writing the text.
Extended GeneralTextValue(double v);

/// The shortest decimal text that StrToFloat reads back as exactly v (all 80
/// bits, the sign of zero included): at most 21 significant digits, fixed
/// notation when the first digit's exponent lies in −5 … 14 as in the general
/// format, else "1.2345678901234567E300". For values a cell keeps beside a
/// shorter display text. v must be finite.
std::string FormatShortest(Extended v, char Separator = '.');

/// Text to the correctly rounded 80-bit value: optional blanks and sign,
/// digits with Separator, optional exponent. Raises EConvertError otherwise.
Extended StrToFloat(std::string_view Text, char Separator = '.');

/// Like StrToFloat, without an exception: false when Text is no number.
bool TryStrToFloat(std::string_view Text, Extended& Value, char Separator = '.');

/// Decimal integer text to a number. Raises EConvertError otherwise.
std::int32_t StrToInt(std::string_view Text);

/// The same conversions done entirely by the C library (snprintf "%.14Le",
/// strtold): slower, and the reference that the fast conversions above must
/// match bit for bit.
std::string FormatGeneralPlain(Extended v, char Separator = '.');
bool TryStrToFloatPlain(std::string_view Text, Extended& Value, char Separator = '.');

} // namespace zynt
