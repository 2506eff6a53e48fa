#pragma once
// Text dumps of rows and matrices (Parts 4.1, 4.2): the 13-character
// scientific format and a text file that raises EInOutError.

#include <cstdio>
#include <string>
#include <string_view>

#include "storage/Extended.h"

namespace zynt {

/// v in exactly 13 characters: " 1.5000E+0000", "-1.2300E-0003" (sign or
/// blank, five significant digits, "E", exponent sign, four exponent digits).
std::string FormatSci13(Extended v);

/// A text file written to a temporary file beside FileName and renamed over
/// FileName by Close(), so a failed write never leaves half a file behind.
/// Every failing create, write, close or rename raises EInOutError.
class TTextFile {
public:
    explicit TTextFile(const std::string& FileName);
    ~TTextFile();  // without Close(): drops the temporary file silently
    TTextFile(const TTextFile&) = delete;
    TTextFile& operator=(const TTextFile&) = delete;

    void Write(std::string_view Text);
    void Close();

private:
    std::string name_;
    std::string temp_;
    std::FILE* file_ = nullptr;
};

} // namespace zynt
