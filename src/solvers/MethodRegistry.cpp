#include "solvers/MethodRegistry.h"

#include <stdexcept>
#include <utility>

#include "solvers/ArrayGauss.h"
#include "solvers/BandGauss.h"
#include "solvers/IterativeMethods.h"
#include "solvers/LinkedGauss.h"
#include "solvers/ListArrayGauss.h"
#include "solvers/ListArrayOptimalGauss.h"
#include "solvers/OptimalGauss.h"
#include "solvers/SwapGauss.h"

namespace zynt {

// The word for Gauss holds a Latin "c" in seven names (at two different
// places); entries 1 and 2 are Cyrillic throughout. Lookups compare bytes.
const std::array<std::string, MethodCount> MethodNames = {
    "Метод Гауcса",
    "Метод Гаусса с выбором гл. элемента",
    "Метод Гаусса. Ленточная матрица",
    "Метод Гаусcа. Подгружаемая матрица",
    "Метод Гаусcа, оптимальный",
    "Метод Гаусcа, список-массив",
    "Метод Гаусcа, ОСМ",
    "Метод Гаусcа, массив",
    "Метод Гаусcа-Зейделя",
    "Метод последовательной релаксации",
};

namespace {

template <class T>
std::unique_ptr<TZYNT> Make(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress) {
    return std::make_unique<T>(Order, std::move(Supplier), Progress);
}

} // namespace

const std::array<TSolverFactory, MethodCount> MethodClasses = {
    /*0*/ &Make<TDGaus>,
    /*1*/ &Make<TDMainGaus>,
    /*2*/ &Make<TBGaus>,
    /*3*/ &Make<TLGaus>,
    /*4*/ &Make<TOGaus>,
    /*5*/ &Make<TDAGaus>,
    /*6*/ &Make<TDAOGaus>,
    /*7*/ &Make<TAGaus>,
    /*8*/ &Make<TZejdel>,
    /*9*/ &Make<TSecRelax>,
};

std::unique_ptr<TZYNT> CreateSolver(const std::string& Name, std::uint16_t Order, TRowSupplier Supplier,
                                    TProgressChannel& Progress) {
    if (Name.empty()) throw std::runtime_error("Не определен метод ZYNT");
    const int k = IndexOfName(Name, MethodNames);
    if (k < 0) throw std::runtime_error("Ошибочное имя метода ZYNT");
    return MethodClasses[static_cast<std::size_t>(k)](Order, std::move(Supplier), Progress);
}

} // namespace zynt
