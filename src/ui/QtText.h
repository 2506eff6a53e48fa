#pragma once
// The core's texts (UTF-8 std::string) as Qt strings.

#include <QString>

#include <string_view>

namespace zynt {

inline QString Q(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

} // namespace zynt
