#include "storage/DumpFormat.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace zynt {

std::string FormatSci13(Extended v) {
    std::string out;
    out.reserve(13);
    out += (v < 0) ? '-' : ' ';
    if (v == 0) {
        out += "0.0000E+0000";
        return out;
    }
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? "NAN" : "INF";
        return out;
    }
    char buf[64];
    // "d.dddde+XX": glibc rounds the exact 80-bit value to five digits, and a
    // carry to 10.0000 already shows in the exponent.
    std::snprintf(buf, sizeof buf, "%.4Le", std::fabs(v));
    const char* e = std::strchr(buf, 'e');
    out.append(buf, 6);
    out += 'E';
    const long exponent = std::strtol(e + 1, nullptr, 10);
    out += exponent < 0 ? '-' : '+';
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04ld", exponent < 0 ? -exponent : exponent);
    out += digits;
    return out;
}

namespace {
[[noreturn]] void Fail(const std::string& What, const std::string& Name, int Err) {
    throw EInOutError(What + " \"" + Name + "\": " + std::strerror(Err));
}
} // namespace

TTextFile::TTextFile(const std::string& FileName) : name_(FileName), temp_(FileName + ".~tmp") {
    file_ = std::fopen(temp_.c_str(), "wb");
    if (file_ == nullptr) Fail("Cannot create file", name_, errno);
}

TTextFile::~TTextFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
        std::remove(temp_.c_str());
    }
}

void TTextFile::Write(std::string_view Text) {
    if (Text.empty()) return;
    if (std::fwrite(Text.data(), 1, Text.size(), file_) != Text.size()) Fail("Cannot write file", name_, errno);
}

void TTextFile::Close() {
    std::FILE* f = file_;
    if (f == nullptr) return;
    file_ = nullptr;
    if (std::fclose(f) != 0) {
        const int err = errno;
        std::remove(temp_.c_str());
        Fail("Cannot write file", name_, err);
    }
    if (std::rename(temp_.c_str(), name_.c_str()) != 0) {
        const int err = errno;
        std::remove(temp_.c_str());
        Fail("Cannot write file", name_, err);
    }
}

} // namespace zynt
