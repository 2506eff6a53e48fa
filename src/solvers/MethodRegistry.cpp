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

// What each method takes from the run options; overloads pick the most
// derived class, so a method that needs nothing takes nothing.
void Configure(TZYNT&, const TRunOptions&) {}

void Configure(TDAOGaus& Solver, const TRunOptions& Options) {
    // its dumps are read by people, in their own notation
    Solver.DumpSeparator = Options.Separator;
}

void Configure(TZejdel& Solver, const TRunOptions& Options) {
    // the stage label shows each sweep's residual in the user's notation
    Solver.Separator = Options.Separator;
    Solver.Tolerance = Options.Iterations.Tolerance;
    Solver.RelativeTolerance = Options.Iterations.RelativeTolerance;
    Solver.MaxSweeps = Options.Iterations.MaxSweeps;
}

void Configure(TSecRelax& Solver, const TRunOptions& Options) {
    Configure(static_cast<TZejdel&>(Solver), Options);
    Solver.RelaxFactor = Options.Iterations.Omega;
}

template <class T>
std::unique_ptr<TZYNT> Make(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress,
                            const TRunOptions& Options) {
    auto Solver = std::make_unique<T>(Order, std::move(Supplier), Progress);
    Configure(*Solver, Options);
    return Solver;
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

std::unique_ptr<TZYNT> CreateSolver(const TRunOptions& Options, std::uint16_t Order, TRowSupplier Supplier,
                                    TProgressChannel& Progress) {
    if (Options.MethodName.empty()) throw std::runtime_error("Не определен метод ZYNT");
    const int k = IndexOfName(Options.MethodName, MethodNames);
    if (k < 0) throw std::runtime_error("Ошибочное имя метода ZYNT");
    if (const std::string Error = IterationSettingsError(Options.Iterations); !Error.empty())
        throw std::invalid_argument(Error);
    return MethodClasses[static_cast<std::size_t>(k)](Order, std::move(Supplier), Progress, Options);
}

std::unique_ptr<TZYNT> CreateSolver(const std::string& Name, std::uint16_t Order, TRowSupplier Supplier,
                                    TProgressChannel& Progress) {
    TRunOptions Options;
    Options.MethodName = Name;
    return CreateSolver(Options, Order, std::move(Supplier), Progress);
}

} // namespace zynt
