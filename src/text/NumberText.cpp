#include "text/NumberText.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include <locale.h>

namespace zynt {

namespace {

__extension__ typedef unsigned __int128 U128;

constexpr int kDigits = 15;
constexpr std::uint64_t kLow = 100000000000000ULL;   // 10^14: the smallest 15-digit number
constexpr std::uint64_t kHigh = 1000000000000000ULL; // 10^15

// 10^0 … 10^27 are exact in 64 significand bits (5^27 < 2^64), so a product or
// quotient with one of them is rounded once, correctly.
constexpr int kExactPow10 = 27;
constexpr std::array<Extended, kExactPow10 + 1> kPow10 = [] {
    std::array<Extended, kExactPow10 + 1> Table{};
    Extended P = 1;
    for (auto& Entry : Table) {
        Entry = P;
        P *= 10;
    }
    return Table;
}();

Extended Scale(Extended a, int k) { return k >= 0 ? a * kPow10[k] : a / kPow10[-k]; }

// Base^0 … Base^(Count − 1) in 64 bits.
constexpr auto kPowersOf = [](std::uint64_t Base, std::size_t Count) {
    std::array<std::uint64_t, kExactPow10 + 1> table{};
    std::uint64_t p = 1;
    for (std::size_t k = 0; k < Count; ++k, p *= Base) table[k] = p;
    return table;
};
// 5^0 … 5^27 (5^27 < 2^64)
constexpr auto kFives = kPowersOf(5, kExactPow10 + 1);

// ---------------------------------------------------------------- to text

// "00" … "99": two digits per table look-up.
constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Digits: the 15 significant digits as an integer in [10^14, 10^15); X: the
// decimal exponent of the first.
std::size_t ComposeTo(char* Out, bool Negative, std::uint64_t Digits, int X, char Separator) {
    // Two independent 32-bit halves of 7 and 8 digits, two digits at a time.
    char D[kDigits];
    auto TwoDigits = [](char* To, std::uint32_t& V) {
        const std::uint32_t Pair = V % 100;
        V /= 100;
        std::memcpy(To, kDigitPairs + 2 * Pair, 2);
    };
    auto High = static_cast<std::uint32_t>(Digits / 100000000);
    auto Low = static_cast<std::uint32_t>(Digits % 100000000);
    for (int i = 13; i >= 7; i -= 2) TwoDigits(D + i, Low);
    for (int i = 5; i >= 1; i -= 2) TwoDigits(D + i, High);
    D[0] = static_cast<char>('0' + High);
    int Len = kDigits;
    while (Len > 1 && D[Len - 1] == '0') --Len;

    // At most sign, 15 digits, separator and "E-4951", or sign, "0",
    // separator, 4 zeros and 15 digits: within kGeneralTextMax.
    char* p = Out;
    auto Append = [&p](const char* From, int Count) {
        for (int i = 0; i < Count; ++i) *p++ = From[i];
    };
    auto Zeros = [&p](int Count) {
        for (int i = 0; i < Count; ++i) *p++ = '0';
    };
    if (Negative) *p++ = '-';
    if (X >= kDigits || X < -5) {
        *p++ = D[0];
        if (Len > 1) {
            *p++ = Separator;
            Append(D + 1, Len - 1);
        }
        *p++ = 'E';
        if (X < 0) *p++ = '-';
        p = std::to_chars(p, Out + kGeneralTextMax, X < 0 ? -X : X).ptr;
    } else if (X >= 0) {
        if (Len <= X + 1) {
            Append(D, Len);
            Zeros(X + 1 - Len);
        } else {
            Append(D, X + 1);
            *p++ = Separator;
            Append(D + X + 1, Len - X - 1);
        }
    } else {
        *p++ = '0';
        *p++ = Separator;
        Zeros(-X - 1);
        Append(D, Len);
    }
    return static_cast<std::size_t>(p - Out);
}

std::string Compose(bool Negative, std::uint64_t Digits, int X, char Separator) {
    char Out[kGeneralTextMax];
    return std::string(Out, ComposeTo(Out, Negative, Digits, X, Separator));
}

// The binary exponent and the 64-bit significand, read from the 80-bit layout.
int BinaryExponent(Extended v) {
    std::uint16_t SignExponent;
    std::memcpy(&SignExponent, reinterpret_cast<const unsigned char*>(&v) + 8, sizeof SignExponent);
    return (SignExponent & 0x7FFF) - 16383;
}
std::uint64_t Significand(Extended v) {
    std::uint64_t S;
    std::memcpy(&S, &v, sizeof S);
    return S;
}

/// The value Significand·2^(Exponent − 63), a significand whose top bit is
/// set and an exponent in the normal range: the 80-bit layout filled in.
Extended FromFields(std::uint64_t Significand, int Exponent) {
    unsigned char bytes[sizeof(Extended)] = {};
    std::memcpy(bytes, &Significand, sizeof Significand);
    const auto signExponent = static_cast<std::uint16_t>(Exponent + 16383);
    std::memcpy(bytes + 8, &signExponent, sizeof signExponent);
    Extended v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

// 2^63: adding it to 0 <= x < 2^63 leaves no bit below the units, so the sum
// is x rounded to an integer (nearest, ties to even) and its significand holds
// 2^63 + that integer. Cheaper than floor and a conversion on the x87.
constexpr Extended kTwo63 = 9223372036854775808.0L;

std::uint64_t RoundedInteger(Extended x, Extended& Rounded) {
    const Extended Sum = x + kTwo63;
    Rounded = Sum - kTwo63;
    return Significand(Sum) - (std::uint64_t{1} << 63);
}

// The rounded product p lies within 2^-14 of the exact one; farther than this
// from a half, its rounding to an integer is the exact value's rounding.
constexpr Extended kTieMargin = 1.0L / 4096;

bool RoundToInteger(Extended p, std::uint64_t& N) {
    Extended Rounded;
    N = RoundedInteger(p, Rounded);
    return std::fabs(std::fabs(p - Rounded) - 0.5L) > kTieMargin;
}

// 15 significant digits of a > 0 from one correctly rounded scaling by an
// exact power of ten. False when a is outside the range of the exact powers or
// the rounding cannot be told from the scaled value; the C library decides then.
// E2 is a's binary exponent (BinaryExponent), which a caller holding a
// double reads from its bits rather than through memory.
inline bool FastDigits(Extended a, int E2, std::uint64_t& N, int& X) {
    // X0 <= floor(log10 a) <= X0 + 1, so a·10^(14−X0) lies in [10^14, 10^16).
    // floor(e · log10 2) as (e · 78913) >> 18, exact for |e| < 1650; a is normal here.
    if (E2 < -200 || E2 > 200) return false;
    const int X0 = (E2 * 78913) >> 18;
    const int k = kDigits - 1 - X0;
    if (k > kExactPow10 || k - 1 < -kExactPow10) return false;

    const Extended p = Scale(a, k);
    if (p < kHigh - 1) {
        if (p < kLow) return false;
        X = X0;
        return RoundToInteger(p, N);
    }
    const Extended q = Scale(a, k - 1);
    if (q >= kLow + 1) {
        X = X0 + 1;
        if (!RoundToInteger(q, N)) return false;
        if (N == kHigh) { // carried into a 16th digit: 9.99…95 → 10
            N = kLow;
            ++X;
        }
        return true;
    }
    // a lies next to a power of ten: its digits are 999999999999999…
    // or 1000000000000000…, and p, q tell which rounding applies.
    if (p < kHigh - 0.5L - kTieMargin) {
        N = kHigh - 1;
        X = X0;
        return true;
    }
    if (q > kLow + 0.5L + kTieMargin) {
        N = kLow + 1;
        X = X0 + 1;
        return true;
    }
    if (p > kHigh - 0.5L + kTieMargin && q < kLow + 0.5L - kTieMargin) {
        N = kLow;
        X = X0 + 1;
        return true;
    }
    return false;
}

/// The 15 significant digits of a double D = M·2^(E2 − 52) > 0 (M its
/// significand with the leading bit) as FastDigits gives them, worked out in
/// integers: p = D·10^k = M·5^k·2^(E2 − 52 + k) is one 128-bit product, whose
/// shift gives the integer part and the exact rest, rounded to nearest and on
/// a tie to the even integer, as the C library rounds. No rounding to tell
/// apart, and no x87 operation. False where k leaves 0 … 27 (D below about
/// 10^−13 or from 10^15 on).
bool DoubleDigits(std::uint64_t M, int E2, std::uint64_t& N, int& X) {
    // floor(log10 D) or one less: p lies in [10^14, 10^16) at the first scale
    for (int x = (E2 * 78913) >> 18;; ++x) {
        const int k = kDigits - 1 - x;
        const int shift = 52 - E2 - k;
        if (k < 0 || k > kExactPow10 || shift <= 0 || shift >= 128) return false;
        const U128 product = static_cast<U128>(M) * kFives[static_cast<std::size_t>(k)];
        const U128 whole = product >> shift;
        if (whole >= kHigh) continue;  // 16 digits: the next scale
        const U128 rest = product & ((U128{1} << shift) - 1);
        const U128 half = U128{1} << (shift - 1);
        N = static_cast<std::uint64_t>(whole);
        if (rest > half || (rest == half && (N & 1) != 0)) ++N;
        X = x;
        if (N == kHigh) {  // carried into a 16th digit: 9.99…95 → 10
            N = kLow;
            ++X;
        }
        return true;
    }
}

std::string NonFinite(Extended v) {
    if (std::isnan(v)) return "NAN";
    return v < 0 ? "-INF" : "INF";
}

// ---------------------------------------------------------------- from text

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number text taken apart: value = ±Mantissa · 10^Exponent, exactly unless
// Dropped (nonzero digits beyond the 19th, which no 64-bit mantissa holds).
struct ScannedNumber {
    bool Negative = false;
    std::uint64_t Mantissa = 0;
    int Significant = 0;
    bool Dropped = false;
    std::int64_t Exponent = 0;
    std::string_view Trimmed;
};

constexpr int kMantissaDigits = 19; // 10^19 − 1 < 2^64
constexpr std::int64_t kExponentCap = 1000000000;

// Blanks, sign, digits with at most one Separator and at least one digit,
// an optional exponent "E" or "e" with sign and at least one digit, blanks.
bool Scan(std::string_view Text, char Separator, ScannedNumber& S) {
    std::size_t i = 0;
    std::size_t End = Text.size();
    while (i < End && Text[i] == ' ') ++i;
    while (End > i && Text[End - 1] == ' ') --End;
    S.Trimmed = Text.substr(i, End - i);

    if (i < End && (Text[i] == '+' || Text[i] == '-')) {
        S.Negative = Text[i] == '-';
        ++i;
    }
    bool AnyDigit = false;
    auto TakeDigit = [&S, &AnyDigit](char c, bool Fraction) {
        AnyDigit = true;
        const unsigned d = static_cast<unsigned>(c - '0');
        if (S.Significant == 0 && d == 0) {
            if (Fraction) --S.Exponent;
        } else if (S.Significant < kMantissaDigits) {
            S.Mantissa = S.Mantissa * 10 + d;
            ++S.Significant;
            if (Fraction) --S.Exponent;
        } else {
            if (d != 0) S.Dropped = true;
            if (!Fraction) ++S.Exponent;
        }
    };
    while (i < End && IsDigit(Text[i])) TakeDigit(Text[i++], false);
    if (i < End && Text[i] == Separator) {
        ++i;
        while (i < End && IsDigit(Text[i])) TakeDigit(Text[i++], true);
    }
    if (!AnyDigit) return false;

    if (i < End && (Text[i] == 'E' || Text[i] == 'e')) {
        ++i;
        bool NegativeExponent = false;
        if (i < End && (Text[i] == '+' || Text[i] == '-')) {
            NegativeExponent = Text[i] == '-';
            ++i;
        }
        if (i == End || !IsDigit(Text[i])) return false;
        std::int64_t E = 0;
        for (; i < End && IsDigit(Text[i]); ++i)
            if (E < kExponentCap) E = E * 10 + (Text[i] - '0');
        S.Exponent += NegativeExponent ? -E : E;
    }
    return i == End;
}

locale_t CLocale() {
    static const locale_t C = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return C;
}

int BitLength(U128 N) {
    const auto high = static_cast<std::uint64_t>(N >> 64);
    if (high != 0) return 128 - __builtin_clzll(high);
    const auto low = static_cast<std::uint64_t>(N);
    return low != 0 ? 64 - __builtin_clzll(low) : 0;
}

/// Q·2^Scale rounded to 64 significant bits, to nearest and on a tie to the
/// even one, for a Q of at least 65 bits; Sticky: some nonzero part lies
/// below Q's last bit.
Extended RoundedToExtended(U128 Q, bool Sticky, int Scale) {
    const int shift = BitLength(Q) - 64;
    auto m = static_cast<std::uint64_t>(Q >> shift);
    const U128 rest = Q & ((U128{1} << shift) - 1);
    const U128 half = U128{1} << (shift - 1);
    int exponent = Scale + shift;
    if (rest > half || (rest == half && (Sticky || (m & 1) != 0))) {
        if (++m == 0) {
            // 2^64: one bit more
            m = std::uint64_t{1} << 63;
            ++exponent;
        }
    }
    return FromFields(m, exponent + 63);
}

/// The value of a text that Scan took apart with digits Dropped, for a text
/// of at most 38 significant digits (the shortest exact texts of stored
/// doubles have up to 21), by exact 128-bit integer arithmetic: its digits
/// taken again as M, M·10^E = M·5^E·2^E, where a quotient by 5^−E keeps 65
/// bits or more and its remainder tells the rest. False where that
/// arithmetic cannot give it.
bool ConvertWide(const ScannedNumber& S, Extended& Value) {
    if (!S.Dropped) return false;
    // the significant digits after the 19th: Scan's Exponent leaves them out
    std::uint64_t high = 0, low = 0;
    int taken = 0;
    for (const char c : S.Trimmed) {
        if (c == 'E' || c == 'e') break;
        if (!IsDigit(c) || (taken == 0 && c == '0')) continue;
        const auto d = static_cast<unsigned>(c - '0');
        if (taken < kMantissaDigits) {
            high = high * 10 + d;
        } else if (taken < 2 * kMantissaDigits) {
            low = low * 10 + d;
        } else if (d != 0) {
            return false;
        } else {
            continue;  // zeros beyond the 38th add nothing
        }
        ++taken;
    }
    const std::int64_t exponent = S.Exponent - (taken - kMantissaDigits);
    if (exponent < -kExactPow10 || exponent > kExactPow10) return false;
    // 10^0 … 10^19 fit in 64 bits
    static constexpr auto kTens = kPowersOf(10, kMantissaDigits + 1);
    // at least 10^19 > 2^63: 64 bits or more
    const U128 m = static_cast<U128>(high) * kTens[static_cast<std::size_t>(taken - kMantissaDigits)] + low;
    const int e = static_cast<int>(exponent);
    const std::uint64_t pow5 = kFives[static_cast<std::size_t>(e < 0 ? -e : e)];
    Extended r = 0;
    if (e >= 0) {
        U128 product = 0;
        if (__builtin_mul_overflow(m, static_cast<U128>(pow5), &product)) return false;
        r = BitLength(product) <= 64 ? FromFields(static_cast<std::uint64_t>(product), e + 63)
                                     : RoundedToExtended(product, false, e);
    } else {
        const int shift = 127 - BitLength(m);
        const U128 scaled = m << shift;
        const U128 quotient = scaled / pow5;
        if (BitLength(quotient) < 65) return false;
        r = RoundedToExtended(quotient, scaled % pow5 != 0, e - shift);
    }
    Value = S.Negative ? -r : r;
    return true;
}

// A text that Scan accepted, converted by the C library in the "C" locale.
bool ConvertPlain(const ScannedNumber& S, char Separator, Extended& Value) {
    std::string Buffer(S.Trimmed);
    if (Separator != '.')
        for (char& c : Buffer)
            if (c == Separator) c = '.';
    const Extended R = strtold_l(Buffer.c_str(), nullptr, CLocale());
    // Beyond the 80-bit range is no value; below it the value underflows to 0.
    if (std::isinf(R)) return false;
    Value = R;
    return true;
}

[[noreturn]] void RaiseConvertError(std::string_view Text, const char* What) {
    std::string Message;
    Message.reserve(Text.size() + 40);
    Message += '\'';
    Message += Text;
    Message += "' is not a valid ";
    Message += What;
    throw EConvertError(Message);
}

} // namespace

std::string FormatGeneralPlain(Extended v, char Separator) {
    if (!std::isfinite(v)) return NonFinite(v);
    if (v == 0) return "0";
    char Buffer[64];
    std::snprintf(Buffer, sizeof Buffer, "%.14Le", std::fabs(v));
    // d.dddddddddddddde±x; the point is the C library's locale's, so skip any non-digit.
    std::uint64_t N = 0;
    const char* p = Buffer;
    for (; *p != 'e'; ++p)
        if (IsDigit(*p)) N = N * 10 + static_cast<std::uint64_t>(*p - '0');
    const int X = std::atoi(p + 1);
    return Compose(std::signbit(v), N, X, Separator);
}

namespace {

/// Whether a = |v| is a whole number below 10^15, whose text is its own
/// digits: then they are written to Out, after a minus for Negative, and
/// Length is their count.
[[gnu::always_inline]] inline bool WholeTextTo(Extended a, bool Negative, char* Out, std::size_t& Length) {
    if (!(a >= 1 && a < kHigh)) return false;
    Extended Rounded;
    const std::uint64_t Whole = RoundedInteger(a, Rounded);
    if (Rounded != a) return false;
    char* p = Out;
    if (Negative) *p++ = '-';
    Length = static_cast<std::size_t>(std::to_chars(p, Out + kGeneralTextMax, Whole).ptr - Out);
    return true;
}

} // namespace

namespace {

/// FormatGeneralTo for a normal double whose digits DoubleDigits gives, its
/// length to Length; false for any other double.
bool DoubleTextTo(double v, char Separator, char* Out, std::size_t& Length) {
    std::uint64_t Bits;
    std::memcpy(&Bits, &v, sizeof Bits);
    const int Biased = static_cast<int>((Bits >> 52) & 0x7FF);
    std::uint64_t N;
    int X;
    if (Biased == 0 || Biased == 0x7FF ||
        !DoubleDigits((Bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52), Biased - 1023, N, X))
        return false;
    Length = ComposeTo(Out, (Bits >> 63) != 0, N, X, Separator);
    return true;
}

} // namespace

std::size_t FormatGeneralTo(double v, char Separator, char* Out) {
    std::size_t Length = 0;
    if (DoubleTextTo(v, Separator, Out, Length)) return Length;
    return FormatGeneralTo(static_cast<Extended>(v), Separator, Out);
}

std::size_t FormatGeneralTo(Extended v, char Separator, char* Out) {
    if (std::isfinite(v) && v != 0) {
        // a value that is a double, as unknowns stored as doubles are: its digits in integers
        std::size_t Length = 0;
        if (const double d = static_cast<double>(v); d == v && DoubleTextTo(d, Separator, Out, Length)) return Length;
        const bool Negative = std::signbit(v);
        const Extended a = std::fabs(v);
        if (WholeTextTo(a, Negative, Out, Length)) return Length;
        std::uint64_t N;
        int X;
        if (FastDigits(a, BinaryExponent(a), N, X)) return ComposeTo(Out, Negative, N, X, Separator);
    }
    const std::string Text = FormatGeneralPlain(v, Separator);
    std::memcpy(Out, Text.data(), Text.size());
    return Text.size();
}

std::string FormatGeneral(Extended v, char Separator) {
    char Out[kGeneralTextMax];
    return std::string(Out, FormatGeneralTo(v, Separator, Out));
}

namespace {

/// FormatGeneralWithValue for a finite nonzero v = ±a whose binary exponent
/// is E2. The callers take sign and exponent from wherever they are cheapest.
[[gnu::always_inline]] inline std::size_t FormatNonzeroWithValue(Extended v, bool Negative, Extended a, int E2,
                                                               char Separator, char* Out, Extended& Value) {
    std::size_t Whole = 0;
    if (WholeTextTo(a, Negative, Out, Whole)) {
        // Its own digits: the text reads back as v exactly.
        Value = v;
        return Whole;
    }
    std::uint64_t N;
    int X;
    if (FastDigits(a, E2, N, X)) {
        const std::size_t Length = ComposeTo(Out, Negative, N, X, Separator);
        // The text stands for N·10^(X−14) exactly, whichever notation it
        // takes and however many trailing zeros it drops.
        const int e = X - (kDigits - 1);
        if (e >= -kExactPow10 && e <= kExactPow10) {
            const Extended R = Scale(static_cast<Extended>(N), e);
            Value = Negative ? -R : R;
        } else if (!TryStrToFloat(std::string_view(Out, Length), Value, Separator)) {
            Value = 0;
        }
        return Length;
    }
    const std::string Text = FormatGeneral(v, Separator);
    std::memcpy(Out, Text.data(), Text.size());
    if (!TryStrToFloat(Text, Value, Separator)) Value = 0;
    return Text.size();
}

} // namespace

std::size_t FormatGeneralWithValue(Extended v, char Separator, char* Out, Extended& Value) {
    if (std::isfinite(v) && v != 0)
        return FormatNonzeroWithValue(v, std::signbit(v), std::fabs(v), BinaryExponent(v), Separator, Out, Value);
    const std::string Text = FormatGeneral(v, Separator);
    std::memcpy(Out, Text.data(), Text.size());
    if (!TryStrToFloat(Text, Value, Separator)) Value = 0;
    return Text.size();
}

std::size_t FormatGeneralWithValue(double v, char Separator, char* Out, Extended& Value) {
    std::uint64_t Bits;
    std::memcpy(&Bits, &v, sizeof Bits);
    const int Biased = static_cast<int>((Bits >> 52) & 0x7FF);
    // A normal double: its exponent is the 80-bit value's.
    if (Biased != 0 && Biased != 0x7FF)
        return FormatNonzeroWithValue(v, (Bits >> 63) != 0, std::fabs(v), Biased - 1023, Separator, Out, Value);
    return FormatGeneralWithValue(static_cast<Extended>(v), Separator, Out, Value);
}

Extended GeneralTextValue(double v) {
    std::uint64_t Bits;
    std::memcpy(&Bits, &v, sizeof Bits);
    const int Biased = static_cast<int>((Bits >> 52) & 0x7FF);
    if (Biased != 0 && Biased != 0x7FF) {
        // the steps of FormatNonzeroWithValue that give the value, without composing
        const Extended a = std::fabs(static_cast<Extended>(v));
        if (a >= 1 && a < kHigh) {
            Extended Rounded;
            RoundedInteger(a, Rounded);
            if (Rounded == a) return v;
        }
        std::uint64_t N;
        int X;
        if (FastDigits(a, Biased - 1023, N, X)) {
            const int e = X - (kDigits - 1);
            if (e >= -kExactPow10 && e <= kExactPow10) {
                const Extended R = Scale(static_cast<Extended>(N), e);
                return (Bits >> 63) != 0 ? -R : R;
            }
        }
    }
    char Text[kGeneralTextMax];
    Extended Value = 0;
    FormatGeneralWithValue(v, '.', Text, Value);
    return Value;
}

namespace {

/// Digits (no leading or trailing zeros) with the decimal exponent X of the
/// first, in the notation of the general format.
std::string ComposeDigits(bool Negative, std::string_view Digits, int X, char Separator) {
    std::string out;
    if (Negative) out += '-';
    const int len = static_cast<int>(Digits.size());
    if (X >= kDigits || X < -5) {
        out += Digits[0];
        if (len > 1) {
            out += Separator;
            out.append(Digits.substr(1));
        }
        out += 'E';
        out += std::to_string(X);
    } else if (X >= 0) {
        if (len <= X + 1) {
            out.append(Digits);
            out.append(static_cast<std::size_t>(X + 1 - len), '0');
        } else {
            out.append(Digits.substr(0, static_cast<std::size_t>(X + 1)));
            out += Separator;
            out.append(Digits.substr(static_cast<std::size_t>(X + 1)));
        }
    } else {
        out += '0';
        out += Separator;
        out.append(static_cast<std::size_t>(-X - 1), '0');
        out.append(Digits);
    }
    return out;
}

/// Takes "d.ddde±x" (as printf and to_chars write it) apart into digits
/// without trailing zeros and the exponent.
void SplitScientific(std::string_view Text, std::string& Digits, int& X) {
    Digits.clear();
    std::size_t i = 0;
    for (; i < Text.size() && Text[i] != 'e'; ++i)
        if (IsDigit(Text[i])) Digits += Text[i];
    while (Digits.size() > 1 && Digits.back() == '0') Digits.pop_back();
    X = i + 1 < Text.size() ? std::atoi(std::string(Text.substr(i + 1)).c_str()) : 0;
}

bool SameBits(Extended a, Extended b) { return std::memcmp(&a, &b, 10) == 0; }

/// What a double's correctly rounded text of 26 digits tells of its shorter
/// texts. The digits of A > 0 rounded to Count ≤ 21 places are those of the
/// 26 rounded to Count, unless the rest is exactly a half; and such a text
/// lies within half a unit of the 26th digit of its distance to those 26.
/// It reads back to A as an 80-bit value when it lies within half an ulp of
/// A's 64-bit significand (an A of 53 bits is even there, so the bound
/// itself reads back); below a power of two the ulp is half as wide.
class LongDigits {
public:
    /// Fraction: A's binary fraction, A = Fraction·2^e with 0.5 ≤ Fraction < 1.
    LongDigits(double A, double Fraction) {
        char buffer[64];
        const char* end =
            std::to_chars(buffer, buffer + sizeof buffer, A, std::chars_format::scientific, kLong - 1).ptr;
        // "d.ddd…e±x": the first digit, the point, the other 25, then the exponent
        digits_[0] = static_cast<char>(buffer[0] - '0');
        for (int k = 1; k < kLong; ++k) digits_[k] = static_cast<char>(buffer[k + 1] - '0');
        const char* exponent = buffer + kLong + 2;
        if (*exponent == '+') ++exponent;
        std::from_chars(exponent, end, x_);
        // half an ulp in units of the 26th digit: 2^(e2−64) / 10^(X−25) with
        // A = f·2^e2 = m·10^X, that is (m / f)·2^−64·10^25, all exact but m
        std::uint64_t leading = 0;
        for (int k = 0; k < 19; ++k) leading = leading * 10 + static_cast<std::uint64_t>(digits_[k]);
        const Extended m = static_cast<Extended>(leading) / kPow10[18];
        const Extended f = 2 * static_cast<Extended>(Fraction);
        above_ = m / f * (kPow10[25] * 0x1p-64L);
        below_ = f == 1 ? above_ / 2 : above_;
    }

    /// Whether the correctly rounded text of Count digits reads back;
    /// nothing when the 26 digits cannot tell.
    std::optional<bool> ReadsBack(int Count) const {
        bool up = false;
        U128 distance = 0;
        if (!Rounding(Count, up, distance)) return std::nullopt;
        const Extended units = distance >> 64 == 0 ? static_cast<Extended>(static_cast<std::uint64_t>(distance))
                                                   : static_cast<Extended>(distance);
        const Extended bound = up ? above_ : below_;
        // the bound is known to 2^−59 of itself (m from 19 of the digits); 2^−50 leaves room
        constexpr Extended kMargin = 0x1p-50L;
        if (units + 0.5L < bound * (1 - kMargin)) return true;
        if (units - 0.5L > bound * (1 + kMargin)) return false;
        return std::nullopt;
    }

    /// The text of Count digits, for a Count that ReadsBack could tell.
    std::string Text(int Count, bool Negative, char Separator) const {
        bool up = false;
        U128 distance = 0;
        Rounding(Count, up, distance);
        char digits[kLong];
        for (int k = 0; k < Count; ++k) digits[k] = static_cast<char>('0' + digits_[k]);
        int x = x_;
        int last = Count - 1;
        if (up) {
            for (; last >= 0 && digits[last] == '9'; --last) digits[last] = '0';
            if (last < 0) {
                // 9…9 rounded up: a one of the next decade
                digits[0] = '1';
                ++x;
            } else {
                ++digits[last];
            }
        }
        int length = Count;
        while (length > 1 && digits[length - 1] == '0') --length;
        return ComposeDigits(Negative, std::string_view(digits, static_cast<std::size_t>(length)), x, Separator);
    }

private:
    static constexpr int kLong = 26;

    /// Whether rounding to Count digits goes up, and how many units of the
    /// 26th digit the rounded text lies from the 26; false for a rest of
    /// exactly a half, whose rounding they do not tell.
    bool Rounding(int Count, bool& Up, U128& Distance) const {
        // a rest of 19 digits at most fits in 64 bits
        if (kLong - Count <= 19) return RoundingIn<std::uint64_t>(Count, Up, Distance);
        return RoundingIn<U128>(Count, Up, Distance);
    }
    template <class Unsigned>
    bool RoundingIn(int Count, bool& Up, U128& Distance) const {
        Unsigned rest = 0, unit = 1;
        for (int k = Count; k < kLong; ++k) {
            rest = rest * 10 + static_cast<unsigned>(digits_[k]);
            unit *= 10;
        }
        const Unsigned half = unit / 2;
        Up = rest > half;
        Distance = Up ? unit - rest : rest;
        return rest != half;
    }

    char digits_[kLong];
    int x_ = 0;
    Extended above_ = 0;
    Extended below_ = 0;
};

/// The least count of digits, from Least to 21, for which ReadsBack holds,
/// or 22 when none does; 0 when ReadsBack cannot tell a count it needs.
/// Once a count reads back, every larger one does: its text is at least as
/// close to the value, whose interval of values that read back to it is as
/// wide below as above. So the count is bisected, two or three reads instead
/// of four or five; below a power of two, where the interval is half as wide
/// and a closer text may fall outside, the counts are tried in turn.
template <class Test>
int LeastCountReadingBack(int Least, bool PowerOfTwo, Test&& ReadsBack) {
    constexpr int kMost = 21;
    if (PowerOfTwo) {
        for (int count = Least; count <= kMost; ++count) {
            const std::optional<bool> reads = ReadsBack(count);
            if (!reads) return 0;
            if (*reads) return count;
        }
        return kMost + 1;
    }
    int most = kMost;
    bool found = false;
    while (Least < most) {
        const int middle = Least + (most - Least) / 2;
        const std::optional<bool> reads = ReadsBack(middle);
        if (!reads) return 0;
        if (*reads) {
            most = middle;
            found = true;
        } else {
            Least = middle + 1;
        }
    }
    if (found) return most;
    const std::optional<bool> reads = ReadsBack(kMost);
    if (!reads) return 0;
    return *reads ? kMost : kMost + 1;
}

} // namespace

std::string FormatShortest(Extended v, char Separator) {
    const bool Negative = std::signbit(v);
    if (v == 0) return Negative ? "-0" : "0";
    const Extended a = std::fabs(v);
    std::string digits;
    int X = 0;
    char buffer[64];
    const double d = static_cast<double>(a);
    if (std::isfinite(d) && SameBits(static_cast<Extended>(d), a)) {
        // A stored double (the usual kept number). No text shorter than the
        // double's own shortest one reads back to it (the values that read
        // back to the 80-bit value read back to the double too), so a count
        // of digits below that one never reads back.
        int exponent = 0;
        const double fraction = std::frexp(d, &exponent);
        const bool powerOfTwo = fraction == 0.5;
        // Told from 26 digits: the counts from one on are searched.
        const LongDigits longDigits(d, fraction);
        int count = LeastCountReadingBack(1, powerOfTwo, [&](int Count) { return longDigits.ReadsBack(Count); });
        if (count > 0 && count <= 21) return longDigits.Text(count, Negative, Separator);
        if (count == 0) {
            // Else each text is read back. The C++ library formats doubles
            // fast, correctly rounded to any number of digits; the counts
            // start at the double's own shortest text.
            const auto own = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
            SplitScientific(std::string_view(buffer, static_cast<std::size_t>(own.ptr - buffer)), digits, X);
            // Text := the correctly rounded text of Count digits
            const auto compose = [&](int Count) {
                const auto end =
                    std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific, Count - 1);
                SplitScientific(std::string_view(buffer, static_cast<std::size_t>(end.ptr - buffer)), digits, X);
                return ComposeDigits(Negative, digits, X, Separator);
            };
            count = LeastCountReadingBack(static_cast<int>(digits.size()), powerOfTwo,
                                          [&](int Count) -> std::optional<bool> {
                                              Extended back = 0;
                                              return TryStrToFloat(compose(Count), back, Separator) &&
                                                     SameBits(back, v);
                                          });
            if (count <= 21) return compose(count);
        }
    }
    // the shortest digits that a correctly rounding reader takes back to a;
    // StrToFloat rounds correctly, so they read back, and the check below
    // only guards that promise
    const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::scientific);
    if (shortest.ec == std::errc()) {
        SplitScientific(std::string_view(buffer, static_cast<std::size_t>(shortest.ptr - buffer)), digits, X);
        std::string text = ComposeDigits(Negative, digits, X, Separator);
        Extended back = 0;
        if (TryStrToFloat(text, back, Separator) && SameBits(back, v)) return text;
    }
    // correctly rounded digits, one more at a time: 21 always suffice for 64 bits
    std::string text;
    for (int count = 1; count <= 21; ++count) {
        const int length = std::snprintf(buffer, sizeof buffer, "%.*Le", count - 1, a);
        SplitScientific(std::string_view(buffer, static_cast<std::size_t>(length)), digits, X);
        text = ComposeDigits(Negative, digits, X, Separator);
        Extended back = 0;
        if (TryStrToFloat(text, back, Separator) && SameBits(back, v)) break;
    }
    return text;
}

bool TryStrToFloatPlain(std::string_view Text, Extended& Value, char Separator) {
    ScannedNumber S;
    return Scan(Text, Separator, S) && ConvertPlain(S, Separator, Value);
}

bool TryStrToFloat(std::string_view Text, Extended& Value, char Separator) {
    ScannedNumber S;
    if (!Scan(Text, Separator, S)) return false;
    if (!S.Dropped && S.Exponent >= -kExactPow10 && S.Exponent <= kExactPow10) {
        // An exact mantissa and an exact power of ten: one correctly rounded operation.
        const auto M = static_cast<Extended>(S.Mantissa);
        const Extended R = S.Exponent >= 0 ? M * kPow10[S.Exponent] : M / kPow10[-S.Exponent];
        Value = S.Negative ? -R : R;
        return true;
    }
    if (ConvertWide(S, Value)) return true;
    return ConvertPlain(S, Separator, Value);
}

Extended StrToFloat(std::string_view Text, char Separator) {
    Extended Value;
    if (!TryStrToFloat(Text, Value, Separator)) RaiseConvertError(Text, "floating point value");
    return Value;
}

std::int32_t StrToInt(std::string_view Text) {
    std::size_t i = 0;
    std::size_t End = Text.size();
    while (i < End && Text[i] == ' ') ++i;
    while (End > i && Text[End - 1] == ' ') --End;
    bool Negative = false;
    if (i < End && (Text[i] == '+' || Text[i] == '-')) {
        Negative = Text[i] == '-';
        ++i;
    }
    if (i == End) RaiseConvertError(Text, "integer value");
    std::int64_t V = 0;
    for (; i < End; ++i) {
        if (!IsDigit(Text[i])) RaiseConvertError(Text, "integer value");
        V = V * 10 + (Text[i] - '0');
        if (V > std::int64_t{1} << 31) RaiseConvertError(Text, "integer value");
    }
    if (Negative) V = -V;
    if (V > INT32_MAX || V < INT32_MIN) RaiseConvertError(Text, "integer value");
    return static_cast<std::int32_t>(V);
}

} // namespace zynt
