#pragma once
// Text dumps of rows and matrices: the 13-character scientific format and a
// text file that raises EInOutError.

#include <string>
#include <string_view>

#include "storage/SafeWriter.h"
#include "text/Extended.h"

namespace zynt {

/// v in exactly 13 characters: " 1.5000E+0000", "-1.2300E-0003" (sign or
/// blank, five significant digits, "E", exponent sign, four exponent digits).
std::string FormatSci13(Extended v);

/// A text file written through SafeWriter: a temporary file beside FileName,
/// renamed over FileName by Close(), so a failed write never leaves half a file
/// behind and a link planted in the folder is never written through. Every
/// failing create, write, close or rename raises EInOutError naming the file.
class TTextFile {
public:
    explicit TTextFile(const std::string& FileName);
    // destroyed without Close(): the temporary file is dropped silently
    TTextFile(const TTextFile&) = delete;
    TTextFile& operator=(const TTextFile&) = delete;

    void Write(std::string_view Text);
    void Close();

private:
    SafeWriter writer_;
};

} // namespace zynt
