// Conversions per second each way on typical cell texts and results, against
// the C library's conversions (snprintf, strtold) measured in the same run.

#include "text/NumberText.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace {

using zynt::Extended;

// The texts are taken in rotation, so the reported rate is an average over this mix of integers,
// fractions and an exponent form.
const std::array<const char*, 8> kTexts = {"1", "-3", "2.5", "0.125", "1234.5678", "1E-7", "0.333333333333333", "-2"};

std::array<Extended, 8> Results() {
    return {-2.0L, 3.0L, 1.0L / 3, 2.0L / 3, -0.1L, 1234.5678L, 2.5L, 1e-7L};
}

template <bool Fast>
void StrToFloat(benchmark::State& State) {
    std::size_t i = 0;
    for (auto _ : State) {
        Extended v;
        // Fast is a template constant, so each instance contains one conversion and no choice at
        // run time.
        const bool Ok = Fast ? zynt::TryStrToFloat(kTexts[i], v) : zynt::TryStrToFloatPlain(kTexts[i], v);
        // Both the flag and the value are marked as used, otherwise the conversion could be
        // optimised away.
        benchmark::DoNotOptimize(Ok);
        benchmark::DoNotOptimize(v);
        i = (i + 1) % kTexts.size();
    }
    State.SetItemsProcessed(State.iterations());
}

template <bool Fast>
void FormatGeneral(benchmark::State& State) {
    // Made once before the loop, so only the formatting is timed.
    const auto Values = Results();
    std::size_t i = 0;
    for (auto _ : State) {
        // The time includes creating and destroying the returned string.
        std::string Text = Fast ? zynt::FormatGeneral(Values[i]) : zynt::FormatGeneralPlain(Values[i]);
        benchmark::DoNotOptimize(Text);
        i = (i + 1) % Values.size();
    }
    State.SetItemsProcessed(State.iterations());
}

BENCHMARK(StrToFloat<true>)->Name("StrToFloat/fast");
BENCHMARK(StrToFloat<false>)->Name("StrToFloat/strtold");
BENCHMARK(FormatGeneral<true>)->Name("FormatGeneral/fast");
BENCHMARK(FormatGeneral<false>)->Name("FormatGeneral/snprintf");

} // namespace

BENCHMARK_MAIN();
