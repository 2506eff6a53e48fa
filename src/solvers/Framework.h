#pragma once
// The solver framework: the
// base classes TZYNT and TGaus, and the framework services BandWidth,
// ReportResidual and WalkAppend.
//
// A system of order n has unknowns x_0 … x_{n−1}; row i is the equation
// a_i0·x_0 + … + a_i,n−1·x_{n−1} + b_i = 0, so the solution satisfies
// A·x = −b. All arithmetic is 80-bit; values round only when stored.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "progress/ProgressChannel.h"
#include "solvers/WorkTeam.h"
#include "storage/FreeList.h"
#include "storage/PageBlocks.h"
#include "storage/RowSupplier.h"
#include "text/Extended.h"

namespace zynt {

class TDLineItem;

class TLineItem;
class TMatrix;
class TFloatItem;

/// Work on unknowns From … To − 1 of X, doubles as a Vector of 64-bit
/// entries holds them (TZYNT::UnknownsBehind).
using TUnknownsWork = std::function<void(std::int32_t From, std::int32_t To, const double* X)>;

/// Base of every method. One object serves exactly one calculation:
/// created by CreateSolver, prepared, solved, read through Vector, released.
class TZYNT {
public:
    TZYNT(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress);
    virtual ~TZYNT();
    TZYNT(const TZYNT&) = delete;
    TZYNT& operator=(const TZYNT&) = delete;

    virtual std::string GetName() const = 0;
    /// Starts the run (StartRun(n)) and logs the two header lines; methods that
    /// need storage extend it and create their matrix or files after it.
    virtual void Prepare();
    virtual void Solve() = 0;
    /// Frees the solver's storage the way a finished run does: for the linked
    /// and list-array matrices this is the logged stage "Освобождение памяти",
    /// which steps the bar and may raise EBreakCalcule. The destructor frees
    /// whatever is left without touching the progress channel.
    virtual void Release();

    /// The half band width w of the supplied system (stage "Определение ширины ленты").
    /// Of this solver's own Supplier, RowSpan, when set, is asked first for
    /// each row: only the rows it cannot tell are supplied.
    std::uint16_t BandWidth(std::uint16_t Order, const TRowSupplier& Supplier);

    TProgressChannel& Progress() const { return progress_; }

    /// The first of the rows whose residuals r_i (R[i]) were summed beside
    /// the passes, over the unknowns as Vector holds them and as
    /// ReportResidual sums them; Order when there are none.
    virtual std::int32_t ResidualsAhead(const Extended*& R) const {
        R = nullptr;
        return Order;
    }
    /// The unknowns x_0 … x_{n−1} as Vector holds them, from a copy of them
    /// as doubles that the method kept (all of them being doubles); nullptr
    /// when it kept none.
    virtual const double* KeptUnknowns() const { return nullptr; }

    std::unique_ptr<TLineItem> Vector;  // free terms while solving, unknowns after
    bool Solved = false;
    TRowSupplier Supplier;
    TRowSpan RowSpan;  // optional: the extent of a row of Supplier's without its values
    TRowResidual RowResidual;  // optional: a row of Supplier's summed without supplying it (ReportResidual)
    TRowResidualOfDoubles RowResidualOfDoubles;  // optional: the same over unknowns that are doubles
    TRowDoubles RowDoubles;    // optional: a row of Supplier's as stored doubles, for storage of 64-bit entries
    bool SupplierShared = false;  // Supplier may be called on several threads at once
    TIdleWork IdleWork;  // optional: done beside the passes that leave a core idle (TIdleCoreWork)
    /// Optional: handed the unknowns From … To − 1 (X[From] … X[To − 1]) as a
    /// back pass stores them for good, on a core the passes leave idle, while
    /// the pass goes on: in descending ranges, on one thread, until Solve
    /// returns. A method that cannot does not call it (only TBGaus does); the
    /// caller sees from what the work records which unknowns it was handed.
    TUnknownsWork UnknownsBehind;
    std::uint16_t Order;

private:
    TProgressChannel& progress_;
};

/// Base of the eight elimination methods: Solve = FormMatrix, ForwardPass,
/// BackPass, with WorkBesidePasses beside the two passes where they leave a
/// core idle.
class TGaus : public TZYNT {
public:
    using TZYNT::TZYNT;
    ~TGaus() override;

    void Solve() override;
    void Release() override;

    virtual void FormMatrix() = 0;
    virtual void ForwardPass() = 0;
    virtual void BackPass() = 0;
    /// Whether ForwardPass and BackPass, as FormMatrix left the matrix, run
    /// on one thread and leave the other cores idle.
    virtual bool PassesLeaveCoresIdle() const { return false; }
    /// Whether BackPass runs on one thread where ForwardPass does not
    /// (PassesLeaveCoresIdle false): the work beside the passes then runs
    /// beside the back pass alone.
    virtual bool BackPassLeavesCoresIdle() const { return false; }
    /// What runs beside the passes where they leave a core idle: IdleWork.
    /// Called once, before the forward pass, or before the back pass where
    /// only that leaves a core idle.
    virtual TIdleWork WorkBesidePasses() { return IdleWork; }
    virtual void SolveRow(std::uint16_t i) = 0;

    std::unique_ptr<TMatrix> Matrix;  // the working matrix of the linked and list-array methods
};

/// Logs "Среднеквадратичная погрешность " + the RMS residual of Solver.Vector
/// against the system as the supplier gives it (stage "Оценка погрешности").
/// The number is written in the general format with the given decimal separator.
void ReportResidual(TZYNT& Solver, char Separator = '.');
/// The same over X, the unknowns as Unknowns(Solver) reads them.
void ReportResidual(TZYNT& Solver, std::span<const Extended> X, char Separator);
/// Solver.Vector's values x_0 … x_{n−1}, read once.
LargeVector<Extended> Unknowns(TZYNT& Solver);

/// Moves Cur forward along its chain until Index = Target, appending zero
/// entries (NewItem) where the chain ends. Never walks back.
/// A Target behind Index (columns out of order, or outside the row's span)
/// raises EListError instead of walking on.
void WalkAppend(std::int32_t& Index, TFloatItem*& Cur, std::int32_t Target);

/// A new row of a linked matrix whose chain stands for the columns First …
/// Last: the supplied values at their columns, 0 elsewhere. Count is 1, as for
/// every row the linked methods build (their rows grow by their chains, not by
/// Count). A column behind the one before it, or outside First … Last, raises
/// EListError and leaves nothing allocated.
TDLineItem* NewSpanRow(const TFreeList& List, std::int32_t First, std::int32_t Last);

/// A new row of a linked matrix whose chain of Count 64-bit entries (REAL or
/// DOUBLE, as Precision selects) holds the doubles V; the row's own Count is
/// 1, as NewSpanRow's. Raises std::logic_error when Precision selects 80-bit
/// entries.
TDLineItem* NewSpanRowOfDoubles(const double* V, std::int32_t Count);

/// What Entries chained entries of the class Precision selects now, held in
/// Rows chained rows, take from memory: the figure the linked methods hand to
/// EnsureMemoryFor before they build their matrix.
std::uint64_t LinkedStorageBytes(std::uint64_t Entries, std::uint64_t Rows);

} // namespace zynt
