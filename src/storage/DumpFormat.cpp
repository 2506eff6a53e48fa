#include "storage/DumpFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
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

} // namespace zynt
