#include "app/CalculationRunner.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <new>
#include <stdexcept>

#include "model/GridCopy.h"
#include "model/SystemGrid.h"
#include "solvers/Framework.h"
#include "solvers/MethodRegistry.h"
#include "solvers/WorkTeam.h"
#include "storage/Items.h"
#include "storage/MemoryGuard.h"
#include "storage/PageBlocks.h"
#include "storage/Rows.h"
#include "text/NumberText.h"

namespace zynt {

namespace {

constexpr const char* kFinished = "Расчет закончен";
constexpr const char* kCancelled = "Расчет преран";
constexpr const char* kFailed = "Ошибка решения ZYNT";

const std::string kOrderRange = " (допустимо от " + std::to_string(SystemGrid::MinOrder) + " до " +
                                std::to_string(SystemGrid::MaxOrder) + ")";

/// An order text the run cannot take; its message is the cause.
class EOrderText : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int kPivotingMethod = 1;    // the one method that exchanges rows
constexpr int kBandMethod = 2;
constexpr int kFirstArrayMethod = 5;   // 5 … 7 store their matrices as doubles at every precision
constexpr int kLastArrayMethod = 7;
constexpr int kFirstIterativeMethod = 8;
// The unknowns' texts are made in blocks of rows, shared out on all cores
// where there are enough; a text costs about as much as this many cells.
constexpr std::int32_t kTextBlockRows = 512;
constexpr std::uint64_t kTextCells = 64;

std::string Quoted(std::string_view Text) { return "«" + std::string(Text) + "»"; }

/// Works out the cells' values of rows 1 … Rows of Grid once, on all cores
/// (ValuesAhead). The grid keeps what it worked out, a text that is no number
/// included, which the run still meets when it asks for that row.
void ConvertRowsAhead(const GridCopy& Grid, std::int32_t Rows, char Separator) {
    // Each row counts as a thousand cells: from 64 rows on the work is shared.
    ForEachRowInParallel(Rows, std::uint64_t{1024} * static_cast<std::uint64_t>(std::max(Rows, 0)),
                         [&](std::int32_t Row, unsigned) {
                             try {
                                 Grid.ConvertRow(Row, Separator);
                             } catch (...) {
                                 // out of memory: the run works the row out in its own time
                             }
                         });
}

/// "Строка 2, столбец 3" or "Строка 2, столбец B" for the free term.
std::string CellName(std::int32_t Row, std::int32_t Col, std::int32_t Order) {
    return "Строка " + std::to_string(Row) + ", столбец " + (Col == Order + 1 ? std::string("B") : std::to_string(Col));
}

struct CellValue {
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    std::string Text;
};

/// The value the run used for Cell: its kept exact value, else its text's.
/// False for a text that is no number.
bool ValueOf(const CellRef& Cell, char Separator, Extended& Value) {
    Value = Cell.Value;
    return Cell.Exact || TryStrToFloat(Cell.Text, Value, Separator);
}

/// The first cell of rows 1 … n (coefficients and free term), row by row, whose value Pick picks.
template <class Test>
std::optional<CellValue> FindCell(const GridCopy& Grid, std::int32_t Order, char Separator, Test Pick) {
    for (std::int32_t r = 1; r <= Order && r < Grid.RowCount(); ++r) {
        for (const CellRef cell : Grid.Row(r)) {
            if (cell.Col > Order + 1) break;
            Extended v = 0;
            if (ValueOf(cell, Separator, v) && Pick(cell.Col, v)) return CellValue{r, cell.Col, std::string(cell.Text)};
        }
    }
    return std::nullopt;
}

/// The first row 1 … n without a nonzero coefficient, or 0.
std::int32_t FirstEmptyRow(const GridCopy& Grid, std::int32_t Order, char Separator) {
    for (std::int32_t r = 1; r <= Order; ++r) {
        bool any = false;
        for (const CellRef cell : Grid.Row(r)) {
            if (cell.Col > Order) break;
            Extended v = 0;
            if (!ValueOf(cell, Separator, v) || v != 0) {
                any = true;
                break;
            }
        }
        if (!any) return r;
    }
    return 0;
}

/// The first row 1 … n whose diagonal coefficient is empty or 0, or 0.
std::int32_t FirstZeroDiagonal(const GridCopy& Grid, std::int32_t Order, char Separator) {
    for (std::int32_t r = 1; r <= Order; ++r) {
        const RowView row = Grid.Row(r);
        const auto diagonal = std::find_if(row.begin(), row.end(), [r](const CellRef& Cell) { return Cell.Col == r; });
        Extended v = 0;
        if (diagonal == row.end() || !ValueOf(*diagonal, Separator, v) || v == 0) return r;
    }
    return 0;
}

/// An arithmetic fault: a zero pivot, a zero diagonal for the iterations, a
/// divergence, or a cell the run's storage cannot hold.
RunFailure DescribeMathError(const EMathError& Error, const CalculationInput& Input, std::int32_t Order, int Method) {
    const GridCopy* grid = Input.Grid.get();
    const bool iterative = Method >= kFirstIterativeMethod;
    // the iterations divide by the diagonal: a zero there gives x/0 or 0/0
    if (grid && iterative && !dynamic_cast<const EOverflow*>(&Error)) {
        if (const std::int32_t r = FirstZeroDiagonal(*grid, Order, Input.Separator))
            return {CellName(r, r, Order) + ": диагональный коэффициент равен нулю — итерации невозможны", r, r};
    }
    // a direct method's 0/0 is a zero pivot too, over a sum that became 0 as well
    if (dynamic_cast<const EZeroDivide*>(&Error) || (!iterative && dynamic_cast<const EZeroOverZero*>(&Error))) {
        if (grid) {
            if (const std::int32_t r = FirstEmptyRow(*grid, Order, Input.Separator))
                return {"Строка " + std::to_string(r) + ": все коэффициенты нулевые — система вырождена", r, 1};
        }
        // the method with row exchanges meets a zero pivot only in a singular system
        if (Method == kPivotingMethod) return {"Деление на ноль: нулевой ведущий элемент — система вырождена"};
        return {"Деление на ноль: нулевой ведущий элемент — система вырождена"
                " или требует метода с выбором главного элемента"};
    }
    if (dynamic_cast<const EOverflow*>(&Error)) {
        // a cell beyond the doubles' range where the run stores doubles
        const bool doubles = Precision.load() < 2 || (Method >= kFirstArrayMethod && Method <= kLastArrayMethod);
        if (grid && doubles) {
            if (auto cell = FindCell(*grid, Order, Input.Separator,
                                     [](std::int32_t, Extended v) { return std::fabs(v) > DBL_MAX; }))
                return {CellName(cell->Row, cell->Col, Order) + ": " + Quoted(cell->Text) +
                            " — вне диапазона чисел двойной точности",
                        cell->Row, cell->Col};
        }
        return {iterative ? "Переполнение: итерации расходятся (матрица не диагонально доминантна?)"
                          : "Переполнение: промежуточное значение вышло за пределы формата хранения"};
    }
    if (dynamic_cast<const EInvalidOp*>(&Error))
        return {iterative ? "Недопустимая операция: итерации расходятся"
                          : "Недопустимая операция с плавающей точкой (0/0 или ∞ − ∞)"};
    return {Error.what()};
}

/// What went wrong, as the user should read it, for the exception Error of
/// a run of Order (0 when the order was not known yet) by method Method.
RunFailure Describe(std::exception_ptr Error, const CalculationInput& Input, std::int32_t Order, int Method) {
    RunFailure failure;
    const GridCopy* grid = Input.Grid.get();
    try {
        std::rethrow_exception(Error);
    } catch (const ECellValueError& error) {
        failure = {CellName(error.Row, error.Col, Order) + ": " + Quoted(error.Text) + " — не число", error.Row,
                   error.Col};
    } catch (const EOrderText& error) {
        failure.Cause = error.what();
    } catch (const std::bad_alloc&) {
        failure.Cause = "Не хватает памяти для матрицы порядка " + std::to_string(Order) + " этим методом";
    } catch (const EMathError& error) {
        failure = DescribeMathError(error, Input, Order, Method);
    } catch (const EListError&) {
        if (grid) {
            if (const std::int32_t r = FirstEmptyRow(*grid, Order, Input.Separator))
                return {"Строка " + std::to_string(r) + ": все коэффициенты нулевые — система вырождена", r, 1};
        }
        failure.Cause = "Система не подходит этому методу";
    } catch (const std::exception& error) {
        failure.Cause = error.what();
    } catch (...) {
        failure.Cause = "Неизвестная ошибка";
    }
    return failure;
}


} // namespace

RunOutcome RunCalculation(const CalculationInput& Input, TProgressChannel& Progress, const XSink& Sink,
                          RunFailure* Failure) {
    std::unique_ptr<TZYNT> solver;
    RunOutcome outcome = RunOutcome::Failed;
    const char* closing = kFailed;
    std::int32_t n = 0;
    const int method = IndexOfName(Input.MethodName, MethodNames);
    std::exception_ptr error;
    try {
        // the order text as a number within the range the solvers carry
        std::int32_t typed = 0;
        try {
            typed = StrToInt(Input.OrderText);
        } catch (const EConvertError&) {
            throw EOrderText("Порядок системы " + Quoted(Input.OrderText) + " — не целое число" + kOrderRange);
        }
        if (typed < SystemGrid::MinOrder || typed > SystemGrid::MaxOrder)
            throw EOrderText("Порядок системы " + std::to_string(typed) + " вне допустимых пределов" + kOrderRange);
        if (!Input.Grid) throw std::invalid_argument("no grid");
        // A grid laid out wider than n would hand the solver columns beyond
        // its matrix and take a coefficient column for the free terms.
        if (typed < Input.Grid->ColCount() - 3)
            throw EOrderText("Порядок системы " + std::to_string(typed) + " меньше порядка таблицы " +
                             std::to_string(Input.Grid->ColCount() - 3));
        n = typed;
        const auto order = static_cast<std::uint16_t>(n);
        // the solver of the named method, reading the snapshot of the grid, set up from the run's options
        const TRunOptions options{Input.MethodName, Input.Separator, Input.Iterations};
        solver = CreateSolver(options, order, MakeRowSupplier(Input.Grid, order, Input.Separator), Progress);
        // the band width is told from the rows' extents where the grid knows them
        solver->RowSpan = MakeRowSpan(Input.Grid, Input.Separator);
        // and the residual summed straight from the rows of stored numbers
        solver->RowResidual = MakeRowResidual(Input.Grid, order, Input.Separator);
        solver->RowResidualOfDoubles = MakeRowResidualOfDoubles(Input.Grid, order, Input.Separator);
        // and rows read as doubles stored as such where the method's entries are doubles
        solver->RowDoubles = MakeRowDoubles(Input.Grid, order, Input.Separator);
        // the copy is read on any number of threads at once: the residual shares its rows out
        solver->SupplierShared = true;
        if (method == kBandMethod && Precision.load(std::memory_order_relaxed) < 2) {
            // rows formed from their stored doubles: the values, which only the
            // residual needs, on a core the passes leave idle (any left where the
            // residual asks for them)
            solver->IdleWork = [grid = Input.Grid, n, separator = Input.Separator](const std::atomic<bool>& Stop) {
                for (std::int32_t row = 0; row < n && !Stop.load(std::memory_order_relaxed); ++row)
                    grid->ConvertRow(row, separator);
            };
        } else if (Input.ValuesAhead) {
            ConvertRowsAhead(*Input.Grid, n, Input.Separator);
        }
        // Every unknown to the "X" column, a zero one as an empty cell (an
        // empty cell means 0), so no text of an earlier run stays beside this
        // run's values. The texts are made behind the back pass where the
        // method can (those of rows textsFrom … n − 1), the rest after the
        // residual in blocks on all cores, each in a place of its own (no
        // allocation per unknown), then handed out in row order.
        // the texts, kGeneralTextMax bytes each, then their lengths (0 for
        // an unknown of 0): one array
        const auto texts = MakeLargeArray<char>(static_cast<std::size_t>(n) * (kGeneralTextMax + 1), true);
        auto* const lengths = reinterpret_cast<std::uint8_t*>(&texts[static_cast<std::size_t>(n) * kGeneralTextMax]);
        const auto makeTexts = [&](std::int32_t From, std::int32_t To, const auto* X) {
            for (auto i = static_cast<std::size_t>(From); i < static_cast<std::size_t>(To); ++i) {
                if (X[i] == 0) continue;
                char* const place = &texts[i * kGeneralTextMax];
                if (Input.ExactUnknowns) {
                    const std::string exact = FormatShortest(static_cast<Extended>(X[i]), Input.Separator);
                    std::memcpy(place, exact.data(), exact.size());
                    lengths[i] = static_cast<std::uint8_t>(exact.size());
                } else {
                    lengths[i] = static_cast<std::uint8_t>(FormatGeneralTo(X[i], Input.Separator, place));
                }
            }
        };
        std::atomic<std::int32_t> textsFrom{n};
        solver->UnknownsBehind = [&](std::int32_t From, std::int32_t To, const double* X) {
            makeTexts(From, To, X);
            textsFrom.store(From, std::memory_order_relaxed);
        };
        // the progress window shows the run; the method's storage is built, then solved
        solver->Prepare();
        solver->Solve();
        const auto x = Unknowns(*solver);
        ReportResidual(*solver, x, Input.Separator);
        const std::int32_t left = textsFrom.load(std::memory_order_relaxed);
        const std::int32_t blocks = (left + kTextBlockRows - 1) / kTextBlockRows;
        // from the doubles the method kept where it did: their texts cost less
        const double* kept = solver->KeptUnknowns();
        ForEachRowInParallel(blocks, static_cast<std::uint64_t>(left) * kTextCells, [&](std::int32_t Block, unsigned) {
            const std::int32_t from = Block * kTextBlockRows, to = std::min(left, (Block + 1) * kTextBlockRows);
            if (kept != nullptr)
                makeTexts(from, to, kept);
            else
                makeTexts(from, to, x.data());
        });
        for (std::int32_t i = 0; i < n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            Sink(i + 1, std::string_view(&texts[k * kGeneralTextMax], lengths[k]));
        }
        // freeing a linked or list-array matrix is a stage of its own; then the total time
        solver->Release();
        solver.reset();
        Progress.FinishRun(kFinished);
        return RunOutcome::Finished;
    } catch (const EBreakCalcule&) {
        outcome = RunOutcome::Cancelled;
        closing = kCancelled;
    } catch (const std::bad_alloc&) {
        outcome = RunOutcome::OutOfMemory;
        closing = OutOfMemoryText;
        error = std::current_exception();
    } catch (...) {
        error = std::current_exception();
    }
    // The destructor frees what is left without the progress channel, whose
    // cancel check would raise again; the memory is back before the run is seen to end.
    solver.reset();
    return EndUnfinishedRun(Progress, outcome, closing, error, Failure,
                            [&](std::exception_ptr Error) { return Describe(Error, Input, n, method); });
}

RunOutcome EndUnfinishedRun(TProgressChannel& Progress, RunOutcome Outcome, const char* Closing,
                            std::exception_ptr Error, RunFailure* Failure,
                            const std::function<RunFailure(std::exception_ptr)>& Describe) {
    try {
        Progress.EndRun(Closing);
    } catch (...) {
        // The log could not take the line; the outcome still tells the caller.
    }
    if (Failure && Error) {
        try {
            *Failure = Describe(Error);
        } catch (...) {
            Failure->Cause.clear(); // no memory left even for the words
        }
    }
    return Outcome;
}

} // namespace zynt
