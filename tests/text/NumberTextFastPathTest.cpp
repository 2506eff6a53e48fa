// The fast conversions against the C library's, over many random values and
// texts: they must agree bit for bit and character for character.

#include "text/NumberText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zynt {
namespace {

constexpr int kSamples = 1000000;

bool SameBits(Extended a, Extended b) { return std::memcmp(&a, &b, 10) == 0; }

class RandomNumbers {
public:
    explicit RandomNumbers(std::uint64_t Seed) : Engine_(Seed) {}

    int Uniform(int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Engine_); }

    // One value of a kind chosen at random: any 80-bit value, a stored double,
    // a quotient like a solver's result, or a neighbour of a power of ten.
    Extended Value() {
        Extended v = 0;
        switch (Uniform(0, 4)) {
        case 0: { // any significand, binary exponents around and beyond the fast range
            const std::uint64_t Significand = Engine_() | (std::uint64_t{1} << 63);
            v = std::ldexp(static_cast<Extended>(Significand), Uniform(-60, 150) - 63);
            break;
        }
        case 1:
            v = static_cast<double>(std::ldexp(static_cast<Extended>(Engine_() | (std::uint64_t{1} << 63)),
                                               Uniform(-60, 150) - 63));
            break;
        case 2:
            v = static_cast<Extended>(Uniform(1, 100000)) / Uniform(1, 100000) * std::pow(10.0L, Uniform(-10, 20));
            break;
        case 3: { // 10^m, and 10^m less half a unit of the 15th digit, a few ulps either way
            Extended Base;
            const std::string Exponent = "e" + std::to_string(Uniform(-16, 45));
            TryStrToFloatPlain((Uniform(0, 1) ? "1" : "9.999999999999995") + Exponent, Base);
            v = Base;
            for (int Steps = Uniform(-4, 4); Steps != 0; Steps += Steps > 0 ? -1 : 1)
                v = std::nextafter(v, Steps > 0 ? std::numeric_limits<Extended>::infinity() : 0.0L);
            break;
        }
        default: // 16 and 17 digit decimals: many lie on or next to a rounding tie
            TryStrToFloatPlain(Digits(Uniform(16, 17)) + "e" + std::to_string(Uniform(-30, 30)), v);
            break;
        }
        return Uniform(0, 1) ? -v : v;
    }

    std::string Digits(int Count) {
        std::string Out;
        for (int i = 0; i < Count; ++i) Out += static_cast<char>('0' + Uniform(i == 0 ? 1 : 0, 9));
        return Out;
    }

    // A number text as a cell may hold it: blanks, sign, leading zeros, up to
    // 22 digits on either side of the separator, an exponent now and then.
    std::string Text(char Separator) {
        std::string Out(Uniform(0, 8) == 0 ? Uniform(1, 2) : 0, ' ');
        if (int Sign = Uniform(0, 3); Sign < 2) Out += Sign ? '-' : '+';
        const int IntegerDigits = Uniform(0, 22);
        const int FractionDigits = IntegerDigits == 0 ? Uniform(1, 22) : Uniform(0, 22);
        if (Uniform(0, 5) == 0) Out += "00";
        for (int i = 0; i < IntegerDigits; ++i) Out += static_cast<char>('0' + Uniform(0, 9));
        if (FractionDigits > 0 || Uniform(0, 10) == 0) {
            Out += Separator;
            for (int i = 0; i < FractionDigits; ++i) Out += static_cast<char>('0' + Uniform(0, 9));
        }
        if (Uniform(0, 2) == 0) {
            Out += Uniform(0, 1) ? 'E' : 'e';
            if (int Sign = Uniform(0, 2); Sign < 2) Out += Sign ? '-' : '+';
            Out += std::to_string(Uniform(0, 20) == 0 ? Uniform(0, 5100) : Uniform(0, 40));
        }
        if (Uniform(0, 8) == 0) Out += ' ';
        return Out;
    }

private:
    std::mt19937_64 Engine_;
};

TEST(NumberTextFastPath, FormatGeneralMatchesTheCLibrary) {
    RandomNumbers Random(20240501);
    for (int i = 0; i < kSamples; ++i) {
        const Extended v = Random.Value();
        const std::string Fast = FormatGeneral(v);
        const std::string Plain = FormatGeneralPlain(v);
        ASSERT_EQ(Fast, Plain) << "value " << Plain << " (" << static_cast<double>(v) << "), sample " << i;
    }
}

// A double's digits are worked out in integers, without the x87: doubles
// of every binade that path takes and beyond, short and long decimals stored
// as doubles, doubles exactly halfway between two 15-digit texts (m·2^−(k+1)
// with m odd: D·10^k = m·5^k/2) and their neighbours, and the doubles
// beside a power of ten and beside the 9.99…95 that rounds up to one.
TEST(NumberTextFastPath, FormattingADoubleMatchesTheCLibrary) {
    RandomNumbers Random(20261218);
    std::mt19937_64 bits(20261218);
    const auto nudged = [&](double d) {
        for (int steps = Random.Uniform(-3, 3); steps != 0; steps += steps > 0 ? -1 : 1)
            d = std::nextafter(d, steps > 0 ? HUGE_VAL : 0.0);
        return d;
    };
    for (int i = 0; i < kSamples; ++i) {
        double d = 0;
        switch (i % 5) {
        case 0:  // any significand, from below 10^−13 to beyond 10^15
            d = std::ldexp(static_cast<double>(bits() >> 11 | std::uint64_t{1} << 52), Random.Uniform(-70, 70) - 52);
            break;
        case 1: {  // a decimal of 1 to 17 digits, rounded to a double
            Extended v = 0;
            TryStrToFloatPlain(Random.Digits(Random.Uniform(1, 17)) + "e" + std::to_string(Random.Uniform(-30, 20)), v);
            d = static_cast<double>(v);
            break;
        }
        case 2: {  // on a tie of the 15th digit, or next to one
            const int k = Random.Uniform(1, 22);
            // m·5^k/2 in [10^14, 10^15): m odd, below 2^53
            const double low = 2e14 / std::pow(5.0, k), high = std::min(2e15 / std::pow(5.0, k), 9e15);
            if (high <= low + 2) continue;
            const auto m = static_cast<std::uint64_t>(std::uniform_real_distribution<double>(low, high)(bits)) | 1;
            d = std::ldexp(static_cast<double>(m), -(k + 1));
            if (Random.Uniform(0, 1)) d = nudged(d);
            break;
        }
        case 3: {  // beside 10^m and beside 9.999999999999995·10^m
            Extended v = 0;
            const std::string exponent = "e" + std::to_string(Random.Uniform(-16, 17));
            TryStrToFloatPlain((Random.Uniform(0, 1) ? "1" : "9.999999999999995") + exponent, v);
            d = nudged(static_cast<double>(v));
            break;
        }
        default:  // a whole number, up to 10^17
            d = std::trunc(std::ldexp(static_cast<double>(bits() >> 11), Random.Uniform(-53, 4)));
            break;
        }
        if (Random.Uniform(0, 1)) d = -d;
        const std::string Plain = FormatGeneralPlain(d);
        ASSERT_EQ(FormatGeneral(d), Plain) << "double " << Plain << " (" << d << "), sample " << i;
    }
}

TEST(NumberTextFastPath, FormattingWithTheValueGivesWhatTheTextReadsBackAs) {
    RandomNumbers Random(20261216);
    for (char Separator : {'.', ','})
        for (int i = 0; i < kSamples / 2; ++i) {
            Extended v = Random.Value();
            // Readers format stored doubles, small integers and zeros as well.
            if (i % 7 == 0) v = static_cast<double>(v);
            if (i % 101 == 0) v = static_cast<Extended>(Random.Uniform(-100000, 100000));
            if (i % 1009 == 0) v = i % 2 ? 0.0L : -0.0L;
            char Out[kGeneralTextMax];
            Extended Value = 0;
            const std::string Text(Out, FormatGeneralWithValue(v, Separator, Out, Value));
            ASSERT_EQ(Text, FormatGeneral(v, Separator)) << "sample " << i;
            Extended Read = 0;
            ASSERT_TRUE(TryStrToFloat(Text, Read, Separator)) << Text;
            ASSERT_TRUE(SameBits(Value, Read)) << Text << ", sample " << i;
            // the value alone, of a double and of the double its text stands for
            // (a short decimal, whose text reads back to it)
            for (const double d : {static_cast<double>(v), static_cast<double>(Read)}) {
                Extended Whole = 0;
                FormatGeneralWithValue(d, Separator, Out, Whole);
                ASSERT_TRUE(SameBits(GeneralTextValue(d), Whole)) << d << ", sample " << i;
            }
        }
    for (const double d : {DBL_MAX, -DBL_MAX, DBL_MIN, 4.9e-324, -0.0, 0.0, 1e15, 999999999999999.0, 1e15 - 0.5,
                           0.1, 2500.3, 9.999999999999995, 1e-5, 123456789012345e-200})
        ASSERT_TRUE(SameBits(GeneralTextValue(d), static_cast<Extended>(StrToFloat(FormatGeneral(d))))) << d;
}

TEST(NumberTextFastPath, StrToFloatMatchesTheCLibrary) {
    RandomNumbers Random(20240502);
    for (int i = 0; i < kSamples; ++i) {
        const char Separator = i % 4 == 0 ? ',' : '.';
        const std::string Text = Random.Text(Separator);
        Extended Fast = 0;
        Extended Plain = 0;
        const bool FastOk = TryStrToFloat(Text, Fast, Separator);
        const bool PlainOk = TryStrToFloatPlain(Text, Plain, Separator);
        ASSERT_EQ(FastOk, PlainOk) << "text '" << Text << "'";
        if (FastOk) {
            ASSERT_TRUE(SameBits(Fast, Plain)) << "text '" << Text << "'";
        }
    }
}

// Texts of 20 to 38 significant digits (the shortest exact texts of stored
// doubles have 17 to 21) that lie exactly halfway between two 80-bit values,
// and a unit of one more digit either side: the exact midpoints round to the
// even neighbour, the others to the nearer one, as the C library rounds them.
TEST(NumberTextFastPath, LongTextsOnAndBesideHalfwayPointsMatchTheCLibrary) {
    __extension__ typedef unsigned __int128 U128;
    const auto decimal = [](U128 N) {
        std::string Digits;
        do {
            Digits.insert(Digits.begin(), static_cast<char>('0' + static_cast<int>(N % 10)));
            N /= 10;
        } while (N != 0);
        return Digits;
    };
    // Digits with the point Places digits from the right, as a text
    const auto withPoint = [](std::string Digits, int Places) {
        if (Places == 0) return Digits;
        const int size = static_cast<int>(Digits.size());
        if (size <= Places) Digits.insert(0, static_cast<std::size_t>(Places + 1 - size), '0');
        Digits.insert(Digits.size() - static_cast<std::size_t>(Places), ".");
        return Digits;
    };
    // rounding up that carries into the next power of two: 2^64 − 1/2 (a
    // tie beside an odd significand), 2^64 − 1/4, 2^65 − 1/2, 2^70 − 2^5 …
    for (const char* Text : {"18446744073709551615.5", "18446744073709551615.75", "18446744073709551615.25",
                             "-36893488147419103231.5", "1180591620717411303392", "1180591620717411303391.99",
                             "0.0000018446744073709551615500", "1.8446744073709551615500000001E-7"}) {
        Extended Fast = 0;
        Extended Plain = 0;
        ASSERT_TRUE(TryStrToFloat(Text, Fast)) << Text;
        ASSERT_TRUE(TryStrToFloatPlain(Text, Plain)) << Text;
        ASSERT_TRUE(SameBits(Fast, Plain)) << "text '" << Text << "'";
    }
    std::mt19937_64 Engine(20261217);
    for (int i = 0; i < 200000; ++i) {
        // the midpoint (2m + 1)·2^(t − 1) of m·2^t and (m + 1)·2^t, m of 64 bits
        const U128 odd = 2 * static_cast<U128>(Engine() | (std::uint64_t{1} << 63)) + 1;
        const int shift = static_cast<int>(Engine() % 61) - 20;  // t − 1
        std::string Digits;
        int Places = 0;
        if (shift >= 0) {
            Digits = decimal(odd << shift);
        } else {
            U128 n = odd;
            for (int k = 0; k < -shift; ++k) n *= 5;  // (2m + 1)·5^k / 10^k
            Digits = decimal(n);
            Places = -shift;
        }
        for (int side = -1; side <= 1; ++side) {
            std::string Text = withPoint(Digits, Places);
            if (side != 0) {
                // one unit of a further digit above or below the midpoint
                if (Places == 0) Text += '.';
                if (side > 0) {
                    Text += '1';
                } else {
                    // …d − 0.1 unit: borrow from the last digit
                    std::size_t k = Text.size() - 1;
                    while (Text[k] == '0' || Text[k] == '.') {
                        if (Text[k] == '0') Text[k] = '9';
                        --k;
                    }
                    --Text[k];
                    Text += '9';
                }
            }
            if (Engine() % 2) Text.insert(0, "-");
            Extended Fast = 0;
            Extended Plain = 0;
            ASSERT_TRUE(TryStrToFloat(Text, Fast)) << Text;
            ASSERT_TRUE(TryStrToFloatPlain(Text, Plain)) << Text;
            ASSERT_TRUE(SameBits(Fast, Plain)) << "text '" << Text << "'";
        }
    }
}

TEST(NumberTextFastPath, TypicalCellTextsConvertExactly) {
    for (const char* Text : {"1", "-3", "2.5", "0.125", "1234.5678", "1E-7", "0.333333333333333", "-2"}) {
        Extended Fast = 0;
        Extended Plain = 0;
        ASSERT_TRUE(TryStrToFloat(Text, Fast));
        ASSERT_TRUE(TryStrToFloatPlain(Text, Plain));
        EXPECT_TRUE(SameBits(Fast, Plain)) << Text;
        EXPECT_EQ(FormatGeneral(Fast), FormatGeneralPlain(Fast)) << Text;
    }
}

// Value → text → value → text: the second text is the first, with either separator.
TEST(NumberTextRoundTrip, TextOfAValueReadsBackToTheSameText) {
    RandomNumbers Random(20240503);
    for (int i = 0; i < kSamples / 4; ++i) {
        const char Separator = i % 2 ? ',' : '.';
        const std::string Text = FormatGeneral(Random.Value(), Separator);
        const Extended Back = StrToFloat(Text, Separator);
        ASSERT_EQ(FormatGeneral(Back, Separator), Text);
    }
}

// A text of at most 15 significant digits is what FormatGeneral writes for its own value.
TEST(NumberTextRoundTrip, FifteenDigitTextsSurvive) {
    RandomNumbers Random(20240504);
    for (int i = 0; i < kSamples / 4; ++i) {
        const std::string Digits = Random.Digits(Random.Uniform(1, 15));
        const std::string Text = Digits + "E" + std::to_string(Random.Uniform(-40, 40));
        const Extended v = StrToFloat(Text);
        ASSERT_TRUE(SameBits(StrToFloat(FormatGeneral(v)), v)) << Text << " became " << FormatGeneral(v);
    }
}

// The shortest text reads back to the value bit for bit, and one digit fewer,
// correctly rounded, does not; its digits are the value's, correctly rounded.
TEST(NumberTextRoundTrip, ShortestTextReadsBackExactlyAndIsShortest) {
    RandomNumbers Random(20261216);
    std::mt19937_64 Bits(20261217);
    // random values; stored doubles (the kept numbers): any bit pattern,
    // subnormals, full-precision numbers of a cell's range, and doubles of
    // short significands, whose exact decimals end in a five where a count
    // of digits cuts them in halves; then every double that is a power of
    // two (its values that read back lie closer below it than above) and
    // its two neighbours
    std::vector<Extended> Values;
    for (int i = 0; i < kSamples / 20; ++i) Values.push_back(Random.Value());
    for (int i = 0; i < kSamples / 10; ++i) {
        double d = 0;
        std::uint64_t b = Bits();
        switch (i % 4) {
        case 0:
            std::memcpy(&d, &b, sizeof d);
            break;
        case 1:
            b &= 0x800FFFFFFFFFFFFFULL;
            std::memcpy(&d, &b, sizeof d);
            break;
        case 2:
            d = std::ldexp(static_cast<double>(b >> 11) / 0x1p53, Random.Uniform(-40, 40));
            break;
        default:
            d = std::ldexp(static_cast<double>(b >> Random.Uniform(11, 62)), Random.Uniform(-80, 40));
            break;
        }
        if (d != 0 && std::isfinite(d)) Values.push_back(i % 8 < 4 ? -d : d);
    }
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        for (const double d : {p, std::nextafter(p, 0.0), std::nextafter(p, 2 * p)})
            if (d != 0 && std::isfinite(d)) Values.push_back(e % 2 ? -d : d);
    }
    // the significant digits of a text: no leading or trailing zeros
    const auto significant = [](std::string_view Text, char Mark) {
        std::string Digits;
        for (std::size_t k = 0; k < Text.size() && Text[k] != Mark; ++k)
            if (Text[k] >= '0' && Text[k] <= '9' && (!Digits.empty() || Text[k] != '0')) Digits += Text[k];
        while (!Digits.empty() && Digits.back() == '0') Digits.pop_back();
        return Digits;
    };
    for (std::size_t i = 0; i < Values.size(); ++i) {
        const char Separator = i % 2 ? ',' : '.';
        const Extended v = Values[i];
        const std::string Text = FormatShortest(v, Separator);
        ASSERT_LE(Text.size(), kGeneralTextMax) << Text;  // the room a run's unknown has
        Extended Back = 0;
        ASSERT_TRUE(TryStrToFloat(Text, Back, Separator)) << Text;
        ASSERT_TRUE(SameBits(Back, v)) << Text;
        const std::string Significant = significant(Text, 'E');
        const int Digits = static_cast<int>(Significant.size());
        char Rounded[64];
        std::snprintf(Rounded, sizeof Rounded, "%.*Le", Digits - 1, v);  // the point is the C locale's
        ASSERT_EQ(Significant, significant(Rounded, 'e')) << Text << " against " << Rounded;
        if (Digits <= 1) continue;
        char Fewer[64];
        std::snprintf(Fewer, sizeof Fewer, "%.*Le", Digits - 2, v);
        ASSERT_TRUE(TryStrToFloatPlain(Fewer, Back)) << Fewer;
        ASSERT_FALSE(SameBits(Back, v)) << Text << " has a shorter form " << Fewer;
    }
}

} // namespace
} // namespace zynt
