/*
 * Pins down the conversions between Extended, an 80-bit floating point value, and text, and from
 * text to 32-bit integers. Tables of cases drive the tests: each general-format case goes through
 * FormatGeneral and FormatGeneralPlain, and each readable number through StrToFloat and
 * TryStrToFloatPlain, so a pair that drifts apart fails on the same row. Values read back are
 * compared by their bits, which catches an error in the last place or a lost minus on zero.
 * Rejected texts must raise EConvertError with the text quoted in the message.
 */
#include "text/NumberText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace zynt {
namespace {

// Bit identity of two 80-bit values (the sign of zero included), not ==.
::testing::AssertionResult SameBits(Extended Actual, Extended Expected) {
    // An 80-bit value fills 10 bytes, while its storage is usually 12 or 16. The rest is padding
    // with unspecified content, so comparing sizeof(Extended) bytes could fail for equal values.
    if (std::memcmp(&Actual, &Expected, 10) == 0) return ::testing::AssertionSuccess();
    // Both numbers are rounded for the message, so values that differ only in their lowest bits
    // can print alike here.
    return ::testing::AssertionFailure() << "got " << FormatGeneralPlain(Actual) << " (" << static_cast<double>(Actual)
                                         << "), expected " << static_cast<double>(Expected);
}

struct FormatCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* Name;
    Extended Value;
    char Separator;
    const char* Text;
};

class FormatGeneralTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatGeneralTest, WritesTheGeneralFormat) {
    const FormatCase& C = GetParam();
    EXPECT_EQ(FormatGeneral(C.Value, C.Separator), C.Text);
    EXPECT_EQ(FormatGeneralPlain(C.Value, C.Separator), C.Text);
}

const Extended kInf = std::numeric_limits<Extended>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Boundaries, FormatGeneralTest,
    ::testing::Values(
        FormatCase{"Zero", 0.0L, '.', "0"},
        FormatCase{"NegativeZero", -0.0L, '.', "0"},
        FormatCase{"One", 1.0L, '.', "1"},
        FormatCase{"NegativeInteger", -2.0L, '.', "-2"},
        FormatCase{"Half", 2.5L, '.', "2.5"},
        FormatCase{"Eighth", 0.125L, '.', "0.125"},
        FormatCase{"FourDecimals", 1234.5678L, '.', "1234.5678"},
        FormatCase{"Third", 1.0L / 3, '.', "0.333333333333333"},
        FormatCase{"TwoThirdsRoundUp", 2.0L / 3, '.', "0.666666666666667"},
        FormatCase{"NegativeThird", -1.0L / 3, '.', "-0.333333333333333"},
        FormatCase{"DoubleNoise", 0.1 + 0.2, '.', "0.3"},
        FormatCase{"SmallestFixed", 0.00001L, '.', "0.00001"},
        FormatCase{"BelowSmallestFixed", 0.000009L, '.', "9E-6"},
        FormatCase{"RoundsUpToSmallestFixed", 0.0000099999999999999999L, '.', "0.00001"},
        FormatCase{"JustBelowFixedKeepsDigits", 0.00000999999999999999L, '.', "9.99999999999999E-6"},
        FormatCase{"SmallFixedDigits", -0.000012345L, '.', "-0.000012345"},
        FormatCase{"FifteenIntegerDigits", 999999999999999.0L, '.', "999999999999999"},
        FormatCase{"FifteenDigitsRounded", 123456789012345.6L, '.', "123456789012346"},
        FormatCase{"SixteenIntegerDigits", 1e15L, '.', "1E15"},
        FormatCase{"CarryIntoSixteenDigits", 999999999999999.9L, '.', "1E15"},
        FormatCase{"SixteenDigitsScientific", 1234567890123456.0L, '.', "1.23456789012346E15"},
        FormatCase{"CarryToTen", 9.999999999999999L, '.', "10"},
        FormatCase{"NoCarryAtFifteen", 9.99999999999999L, '.', "9.99999999999999"},
        FormatCase{"CarryToOne", 0.99999999999999999L, '.', "1"},
        FormatCase{"TieToEvenUp", 123456789012345.5L, '.', "123456789012346"},
        FormatCase{"TieToEvenDown", 123456789012344.5L, '.', "123456789012344"},
        FormatCase{"TieInScientificDown", 1234567890123445.0L, '.', "1.23456789012344E15"},
        FormatCase{"TieInScientificUp", 1234567890123435.0L, '.', "1.23456789012344E15"},
        FormatCase{"JustAboveTie", 123456789012344.5L + 1.0L / 1024, '.', "123456789012345"},
        FormatCase{"Huge", 1e20L, '.', "1E20"},
        FormatCase{"TinyFraction", 1.5e-6L, '.', "1.5E-6"},
        FormatCase{"NegativeHuge", -2.5e17L, '.', "-2.5E17"},
        FormatCase{"ThreeDigitExponent", 1e100L, '.', "1E100"},
        FormatCase{"NegativeThreeDigitExponent", -1e-100L, '.', "-1E-100"},
        FormatCase{"Largest", LDBL_MAX, '.', "1.18973149535723E4932"},
        FormatCase{"SmallestDenormal", std::numeric_limits<Extended>::denorm_min(), '.', "3.64519953188247E-4951"},
        FormatCase{"PowerOfTenJustBelow", std::nextafter(1e30L, 0.0L), '.', "1E30"},
        FormatCase{"CommaFixed", 2.5L, ',', "2,5"},
        FormatCase{"CommaSmall", 0.00001L, ',', "0,00001"},
        FormatCase{"CommaScientific", 1.5e-6L, ',', "1,5E-6"},
        FormatCase{"CommaInteger", 1e14L, ',', "100000000000000"},
        FormatCase{"NotANumber", std::numeric_limits<Extended>::quiet_NaN(), '.', "NAN"},
        FormatCase{"Infinity", kInf, '.', "INF"},
        FormatCase{"NegativeInfinity", -kInf, '.', "-INF"}),
    [](const ::testing::TestParamInfo<FormatCase>& Info) { return std::string(Info.param.Name); });

struct ParseCase {
    const char* Text;
    char Separator;
    Extended Value;
};

class StrToFloatTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StrToFloatTest, ReadsTheCorrectlyRoundedValue) {
    const ParseCase& C = GetParam();
    // These cases have no names and are numbered by googletest, so the message carries the text to
    // identify the row.
    EXPECT_TRUE(SameBits(StrToFloat(C.Text, C.Separator), C.Value)) << "text '" << C.Text << "'";
    Extended Plain = 0;
    // ASSERT ends the test when the text is refused; otherwise the next check would compare the
    // initial 0 and report a second, misleading failure.
    ASSERT_TRUE(TryStrToFloatPlain(C.Text, Plain, C.Separator));
    EXPECT_TRUE(SameBits(Plain, C.Value)) << "text '" << C.Text << "'";
}

// Spaces around the number, a leading plus, extra zeros and a missing digit group on one side of
// the separator are accepted. "-0" must keep its sign. Too small a value, as in "1E-5000", quietly
// becomes 0, whereas too large a one is an error in the table of bad texts. The long rows hold
// more digits than an Extended can keep, so they must round to the same bits as the compiler's
// literal.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToFloatTest,
    ::testing::Values(ParseCase{"1", '.', 1.0L}, ParseCase{"-3", '.', -3.0L}, ParseCase{"+2", '.', 2.0L},
                      ParseCase{"2.5", '.', 2.5L}, ParseCase{"0.125", '.', 0.125L},
                      ParseCase{"1234.5678", '.', 1234.5678L}, ParseCase{"1E-7", '.', 1e-7L},
                      ParseCase{"1e+3", '.', 1000.0L}, ParseCase{"2.5E2", '.', 250.0L},
                      ParseCase{"0.333333333333333", '.', 0.333333333333333L}, ParseCase{"  1.5  ", '.', 1.5L},
                      ParseCase{".5", '.', 0.5L}, ParseCase{"5.", '.', 5.0L}, ParseCase{"-0", '.', -0.0L},
                      ParseCase{"0001.2500", '.', 1.25L}, ParseCase{"1,5", ',', 1.5L},
                      ParseCase{"-1,5E-6", ',', -1.5e-6L},
                      ParseCase{"12345678901234567890123", '.', 12345678901234567890123.0L},
                      ParseCase{"0.1000000000000000000000000000001", '.', 0.1000000000000000000000000000001L},
                      ParseCase{"1E4000", '.', 1e4000L}, ParseCase{"1.189731495357231765E4932", '.', LDBL_MAX},
                      ParseCase{"1E-5000", '.', 0.0L}, ParseCase{"3.6451995318824746025E-4951", '.',
                                                                  std::numeric_limits<Extended>::denorm_min()}));

struct BadCase {
    const char* Text;
    char Separator;
};

class StrToFloatErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(StrToFloatErrorTest, RaisesWithTheTextInTheMessage) {
    const BadCase& C = GetParam();
    try {
        StrToFloat(C.Text, C.Separator);
        // FAIL returns from the test, so TryStrToFloat below is tried only once StrToFloat has
        // raised. An exception of another type is not caught here and fails the test too.
        FAIL() << "'" << C.Text << "' was accepted";
    } catch (const EConvertError& E) {
        // The text is quoted exactly as passed, spaces and tabs included: three spaces give "'   '
        // is not a valid floating point value".
        EXPECT_EQ(std::string(E.what()), std::string("'") + C.Text + "' is not a valid floating point value");
    }
    // Only the returned flag is checked; what a refused text leaves in this variable is not
    // tested.
    Extended Ignored;
    EXPECT_FALSE(TryStrToFloat(C.Text, Ignored, C.Separator));
}

// Several of these would pass a plain strtold: a leading tab, "0x10", "INF" and "NAN". The last
// two are also texts that FormatGeneral writes, so its output cannot always be read back. The
// separator must match exactly, hence "1,5" fails with a point and "1.5" with a comma.
// "-1e99999999999" has an exponent beyond 32 bits and must still count as overflow.
INSTANTIATE_TEST_SUITE_P(Texts, StrToFloatErrorTest,
                         ::testing::Values(BadCase{"", '.'}, BadCase{"   ", '.'}, BadCase{"abc", '.'},
                                           BadCase{"1.5.2", '.'}, BadCase{"1,5", '.'}, BadCase{"1.5", ','},
                                           BadCase{".", '.'}, BadCase{"-", '.'}, BadCase{"+-1", '.'},
                                           BadCase{"1 2", '.'}, BadCase{"\t1", '.'}, BadCase{"1e", '.'},
                                           BadCase{"1e+", '.'}, BadCase{"e5", '.'}, BadCase{".e1", '.'},
                                           BadCase{"1.5f", '.'}, BadCase{"0x10", '.'}, BadCase{"INF", '.'},
                                           BadCase{"NAN", '.'}, BadCase{"1E5000", '.'}, BadCase{"-1e99999999999", '.'},
                                           BadCase{"1 000", '.'}));

// The shortest text that reads back to the very value: the display format's
// look, as many digits as the value needs and no more.
TEST(FormatShortest, WritesAsFewDigitsAsReadBackExactly) {
    struct Case {
        Extended Value;
        char Separator;
        const char* Text;
    };
    // The digit count follows the gap to the neighbouring values. The smallest denormal is about
    // 3.645E-4951 and its neighbours are 0 and twice that, so the single digit in "4E-4951" is
    // enough, where FormatGeneral writes 15. A third needs 20 digits. Negative zero keeps its sign
    // here, unlike in FormatGeneral, because "0" would read back with different bits.
    const Case cases[] = {
        {0.0L, '.', "0"},
        {-0.0L, '.', "-0"},
        {7.0L, '.', "7"},
        {0.1L, ',', "0,1"},
        {-2500.3L, '.', "-2500.3"},
        {1e20L, '.', "1E20"},
        {1.5e-6L, '.', "1.5E-6"},
        {0.00001L, '.', "0.00001"},
        // a double that needs 17 digits as a double needs more as an 80-bit value
        {static_cast<Extended>(1.0000000000011369), '.', "1.0000000000011368684"},
        {static_cast<Extended>(DBL_MAX), '.', "1.7976931348623157081E308"},
        {static_cast<Extended>(-DBL_TRUE_MIN), '.', "-4.940656458412465442E-324"},
        {LDBL_MAX, '.', "1.189731495357231765E4932"},
        {LDBL_TRUE_MIN, '.', "4E-4951"},
        {1.0L / 3, '.', "0.33333333333333333334"},
    };
    for (const Case& c : cases) {
        const std::string text = FormatShortest(c.Value, c.Separator);
        EXPECT_EQ(text, c.Text);
        // The round trip is checked apart from the expected text, with the same separator both
        // ways; a wrong literal in the table could otherwise hide a loss.
        EXPECT_TRUE(SameBits(StrToFloat(text, c.Separator), c.Value)) << text;
    }
}

TEST(StrToInt, ReadsDecimalIntegers) {
    // A leading zero does not mean octal: "007" is 7. INT32_MIN has its own row because its
    // magnitude, 2147483648, does not fit a positive 32-bit integer.
    const struct {
        const char* Text;
        std::int32_t Value;
    } Cases[] = {{"0", 0},       {"-5", -5},
                 {" 12 ", 12},   {"+7", 7},
                 {"007", 7},     {"2147483647", 2147483647},
                 {"-2147483648", INT32_MIN}};
    for (const auto& C : Cases) EXPECT_EQ(StrToInt(C.Text), C.Value) << "text '" << C.Text << "'";
}

TEST(StrToInt, RaisesWithTheTextInTheMessage) {
    // Both limits are overstepped by one, and the twenty nines exceed 64 bits as well, so a wider
    // intermediate type does not by itself catch them.
    for (const char* Text : {"", " ", "-", "2147483648", "-2147483649", "99999999999999999999", "1.5", "1e3", "0x10",
                             "$10", "1 2", "x"}) {
        try {
            StrToInt(Text);
            // Unlike FAIL, ADD_FAILURE does not return, so the remaining texts are still tried.
            ADD_FAILURE() << "'" << Text << "' was accepted";
        } catch (const EConvertError& E) {
            EXPECT_EQ(std::string(E.what()), std::string("'") + Text + "' is not a valid integer value");
        }
    }
}

} // namespace
} // namespace zynt
