#pragma once
// The 80-bit extended number and the errors of arithmetic, files and lists.
//
// Every solver computes in `long double` (x87 extended, 64-bit significand)
// and rounds only when it stores. Floating-point faults are never signals:
// the checks below turn a zero divisor, 0/0 and a value that leaves the range
// of its storage format into C++ exceptions before anything is stored.

#include <cfloat>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

static_assert(LDBL_MANT_DIG == 64, "ZYNT needs the 80-bit x87 extended type as long double");
static_assert(sizeof(double) == 8 && DBL_MANT_DIG == 53, "ZYNT needs IEEE doubles");

namespace zynt {

using Extended = long double;

/// Base of the arithmetic faults: a zero divisor, an invalid operation, an overflow.
class EMathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EZeroDivide : public EMathError {
public:
    EZeroDivide() : EMathError("Floating point division by zero") {}
};
class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError("Invalid floating point operation") {}
};
/// 0/0: Divide's invalid operation, told apart from a NaN met elsewhere.
class EZeroOverZero : public EInvalidOp {};
class EOverflow : public EMathError {
public:
    EOverflow() : EMathError("Floating point overflow") {}
};

/// A file operation failed (create, open, position, read, write, close, delete).
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// An index outside a list, e.g. the first entry of an empty supplied row.
class EListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The fault of a value that is not finite: EInvalidOp for a NaN, else
/// EOverflow. Kept out of line, so that the checks below stay small enough to
/// be inlined into the solvers' loops.
[[noreturn, gnu::cold, gnu::noinline]] inline void RaiseNotFinite(Extended v) {
    if (std::isnan(v)) throw EInvalidOp();
    throw EOverflow();
}

/// Rounds an 80-bit value to the nearest double (ties to even).
/// A finite value whose rounding leaves the double range, and an infinity,
/// raise EOverflow; a NaN raises EInvalidOp.
inline double StoreDouble(Extended v) {
    const double d = static_cast<double>(v);
    if (!std::isfinite(d)) [[unlikely]] RaiseNotFinite(d);
    return d;
}

/// The x87 unit's sticky fault flags, invalid operation and overflow: a
/// rounding store of a value beyond the double range sets the overflow flag,
/// and the flags stay set until cleared. A loop that stores many values
/// unchecked asks X87FaultsRaised once after them and, only when it answers
/// yes, checks the values it stored one by one (StoreDouble). A flag another
/// computation left set costs only that one needless check; clear it then.
inline bool X87FaultsRaised() {
    unsigned short status;
    asm volatile("fnstsw %0" : "=am"(status) : : "memory");
    return (status & 0x9) != 0;  // IE, OE
}
inline void ClearX87Faults() { asm volatile("fnclex" : : : "memory"); }

/// An 80-bit result checked before it is used or stored: infinity is an
/// overflow, NaN an invalid operation.
inline Extended CheckExtended(Extended v) {
    if (!std::isfinite(v)) [[unlikely]] RaiseNotFinite(v);
    return v;
}

/// The fault of a / 0, out of line as RaiseNotFinite is.
[[noreturn, gnu::cold, gnu::noinline]] inline void RaiseDivisionByZero(Extended a) {
    if (a == 0) throw EZeroOverZero();
    if (std::isnan(a)) throw EInvalidOp();
    throw EZeroDivide();
}

/// a / b with the faults of the unmasked x87: 0/0 is invalid, x/0 divides by
/// zero, a quotient beyond the 80-bit range overflows.
inline Extended Divide(Extended a, Extended b) {
    if (b == 0) [[unlikely]] RaiseDivisionByZero(a);
    return CheckExtended(a / b);
}

} // namespace zynt
