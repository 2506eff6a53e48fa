#pragma once
// The method registry: the ten display names, their classes and the factory.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "solvers/Framework.h"
#include "solvers/RunOptions.h"

namespace zynt {

inline constexpr int MethodCount = 10;

/// Display names in combo-box order. Seven spell Gauss with a Latin "c".
extern const std::array<std::string, MethodCount> MethodNames;

/// Builds a solver of one method and gives it what it takes from Options.
using TSolverFactory = std::unique_ptr<TZYNT> (*)(std::uint16_t Order, TRowSupplier Supplier,
                                                  TProgressChannel& Progress, const TRunOptions& Options);
/// The class of each method, parallel to MethodNames.
extern const std::array<TSolverFactory, MethodCount> MethodClasses;

/// A new solver of the method Options.MethodName, set up from Options (the
/// iterations' settings, the separator of the texts it writes); "Не определен
/// метод ZYNT" for an empty name, "Ошибочное имя метода ZYNT" for one not in
/// MethodNames, the reason of IterationSettingsError for settings no
/// iteration can take.
std::unique_ptr<TZYNT> CreateSolver(const TRunOptions& Options, std::uint16_t Order, TRowSupplier Supplier,
                                    TProgressChannel& Progress);
/// The same with the default options (the point as separator, the classic iteration).
std::unique_ptr<TZYNT> CreateSolver(const std::string& Name, std::uint16_t Order, TRowSupplier Supplier,
                                    TProgressChannel& Progress);

/// Index of the first element equal to S (exact, case-sensitive), or −1.
template <class Names>
int IndexOfName(std::string_view S, const Names& names) {
    int i = 0;
    for (const auto& name : names) {
        if (std::string_view(name) == S) return i;
        ++i;
    }
    return -1;
}

/// Appends every element of Names to Strings, in order.
template <class Names>
void AddNames(const Names& names, std::vector<std::string>& Strings) {
    for (const auto& name : names) Strings.emplace_back(name);
}

} // namespace zynt
