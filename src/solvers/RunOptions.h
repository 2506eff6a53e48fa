#pragma once
// The settings of one run, built once when the run starts and handed to
// CreateSolver, which gives each method the part it needs.
//
// The precision is not here: it is the process-wide selector (Precision in
// storage/Items.h) that entries read when they are created.

#include <cmath>
#include <cstdint>
#include <string>

#include "text/Extended.h"

namespace zynt {

/// The stopping rule and relaxation factor of the iterative methods. The
/// defaults are the methods' classic ones: ω = 1, an absolute tolerance of
/// 1e-5 on the root-mean-square residual of a sweep, no limit of sweeps.
struct TIterationSettings {
    /// The relaxation factor of successive relaxation, 0 < ω < 2 (Gauss-Seidel takes no ω).
    double Omega = 1.0;
    /// A sweep whose rms residual is at most this ends the iteration.
    Extended Tolerance = 0.00001L;
    /// true: Tolerance is relative to the rms of the free terms (rms ≤ Tolerance · rms(b)).
    bool RelativeTolerance = false;
    /// The most sweeps a run may make before it fails; 0 for no limit.
    std::uint64_t MaxSweeps = 0;

    bool operator==(const TIterationSettings&) const = default;
};

/// Why Settings cannot drive an iteration, in the user's words; empty when they can.
inline std::string IterationSettingsError(const TIterationSettings& Settings) {
    if (!(Settings.Omega > 0 && Settings.Omega < 2))
        return "Параметр релаксации ω должен быть больше 0 и меньше 2";
    if (!(Settings.Tolerance > 0) || !std::isfinite(Settings.Tolerance))
        return "Точность итераций должна быть положительным числом";
    return {};
}

/// What a run hands to CreateSolver.
struct TRunOptions {
    /// The method as the method box shows it (an entry of MethodNames).
    std::string MethodName;
    /// The decimal separator of the user's locale, for the texts a method writes
    /// (the stage label of the iterations, the dumps of the list-array optimal method).
    char Separator = '.';
    TIterationSettings Iterations;
};

} // namespace zynt
