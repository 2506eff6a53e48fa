#pragma once
// The method registry: the ten display names, their classes and the factory.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "solvers/Framework.h"

namespace zynt {

inline constexpr int MethodCount = 10;

/// Display names in combo-box order. Seven spell Gauss with a Latin "c".
extern const std::array<std::string, MethodCount> MethodNames;

using TSolverFactory = std::unique_ptr<TZYNT> (*)(std::uint16_t Order, TRowSupplier Supplier,
                                                  TProgressChannel& Progress);
/// The class of each method, parallel to MethodNames.
extern const std::array<TSolverFactory, MethodCount> MethodClasses;

/// A new solver of the named method; "Не определен метод ZYNT" for an empty
/// name, "Ошибочное имя метода ZYNT" for one not in MethodNames.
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
