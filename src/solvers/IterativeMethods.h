#pragma once
// The iterative methods: Gauss-Seidel (TZejdel) and successive relaxation (TSecRelax).

#include <cstdint>
#include <string>

#include "solvers/Framework.h"
#include "storage/Items.h"

namespace zynt {

/// Gauss-Seidel iteration ("Метод Гаусcа-Зейделя"). Keeps no matrix: every
/// sweep asks the supplier for each row again and updates the unknowns in
/// place, until the RMS of the row residuals met during a sweep is at most
/// Tolerance. Converges for diagonally dominant systems; others may diverge
/// (an overflow ends the run) or run until cancelled; use an elimination
/// method for them. Vector is a chain in the precision chosen at creation.
class TZejdel : public TZYNT {
public:
    TZejdel(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress);

    std::string GetName() const override;
    void Solve() override;

    /// Stores the new value X of one unknown.
    virtual void SetUnknown(TFloatItem* Entry, Extended X);

    Extended Tolerance;
    /// Sweeps made by the last Solve.
    std::uint64_t Sweeps = 0;
    /// Decimal separator of the rms in the stage text (the user's locale).
    char Separator = '.';
};

/// Successive relaxation ("Метод последовательной релаксации"): Gauss-Seidel
/// whose new value is x_old + ω·(X − x_old), added in 80 bits and rounded once.
class TSecRelax : public TZejdel {
public:
    TSecRelax(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress);

    std::string GetName() const override;
    void SetUnknown(TFloatItem* Entry, Extended X) override;

    double RelaxFactor;
};

} // namespace zynt
