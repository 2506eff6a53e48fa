#pragma once
// The iterative methods: Gauss-Seidel (TZejdel) and successive relaxation (TSecRelax).

#include <cstdint>
#include <stdexcept>
#include <string>

#include "solvers/Framework.h"
#include "solvers/RunOptions.h"
#include "storage/Items.h"

namespace zynt {

/// Raised when an iteration has made its limit of sweeps without meeting its
/// tolerance; the message says so in the user's words.
class ESweepLimit : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Gauss-Seidel iteration ("Метод Гаусcа-Зейделя"). Keeps no matrix: every
/// sweep asks the supplier for each row again and updates the unknowns in
/// place, until the RMS of the row residuals met during a sweep is at most
/// Tolerance (or Tolerance times the rms of the free terms, when
/// RelativeTolerance). Converges for diagonally dominant systems; others may
/// diverge (an overflow ends the run) or run until cancelled or until
/// MaxSweeps (ESweepLimit); use an elimination method for them. Vector is a
/// chain in the precision chosen at creation. Every sweep's rms goes to the
/// stage label and to ReportSweep.
class TZejdel : public TZYNT {
public:
    TZejdel(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress);

    std::string GetName() const override;
    void Solve() override;

    /// Stores the new value X of one unknown.
    virtual void SetUnknown(TFloatItem* Entry, Extended X);

    Extended Tolerance;
    bool RelativeTolerance = false;
    /// The most sweeps Solve makes; 0 for no limit.
    std::uint64_t MaxSweeps = 0;
    /// Sweeps made by the last Solve.
    std::uint64_t Sweeps = 0;
    /// Decimal separator of the rms in the stage text (the user's locale).
    char Separator = '.';
};

/// Successive relaxation ("Метод последовательной релаксации"): Gauss-Seidel
/// whose new value is x_old + ω·(X − x_old), added in 80 bits and rounded once.
/// ω = RelaxFactor, 0 < ω < 2; ω = 1 makes the sweeps those of Gauss-Seidel.
class TSecRelax : public TZejdel {
public:
    TSecRelax(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress);

    std::string GetName() const override;
    void SetUnknown(TFloatItem* Entry, Extended X) override;

    double RelaxFactor;
};

} // namespace zynt
