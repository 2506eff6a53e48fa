#include "progress/ProgressChannel.h"

namespace zynt {

namespace {

// One-digit numbers get a leading zero; longer ones are written as they are.
void AppendTwoDigits(std::string& Out, std::int32_t V) {
    if (V < 10) Out += '0';
    Out += std::to_string(V);
}

} // namespace

std::string FormatElapsed(std::int32_t S) {
    const std::int32_t m = S / 60;
    const std::int32_t h = m / 60;
    const std::int32_t mm = m % 60;
    const std::int32_t ss = S % 60;
    std::string Out;
    if (h > 0) {
        AppendTwoDigits(Out, h);
        Out += ':';
    }
    AppendTwoDigits(Out, mm);
    Out += ':';
    AppendTwoDigits(Out, ss);
    return Out;
}

} // namespace zynt
