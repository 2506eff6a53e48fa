#pragma once
// TAGaus: Gaussian elimination without pivoting on one flat array, and the row
// kernels it shares with the list-array method.

#include <cstdint>
#include <memory>
#include <string>

#include "solvers/Framework.h"
#include "solvers/SolverMatrices.h"
#include "storage/Rows.h"

namespace zynt {

/// Row[c] := Row[c] − F·Pivot[c] for c = 0 … Count − 1, each difference formed
/// in 80 bits and rounded once to a double. Raises EOverflow or EInvalidOp
/// when a result is not finite; the row is scratch storage of a run that then
/// ends, so the check runs over the segment once it is written.
void SubtractScaledRow(double* Row, const double* Pivot, Extended F, int Count);

/// Raises EOverflow (infinity) or EInvalidOp (NaN) if any of the Count values is not finite.
void CheckFiniteRow(const double* Values, int Count);

/// Gauss without pivoting on one row-major block of n·n doubles
/// ("Метод Гаусcа, массив"): the workhorse for dense systems. Every element
/// receives the updates a_ij − f_ik·a_kj for k = 0, 1, 2, … in the order of the
/// textbook loop, each formed in 80 bits and rounded once when stored, so the
/// numbers equal those of the linked-row and list-array methods. The forward
/// pass works in panels of pivot columns and tiles of the rows below them,
/// shared among threads; the result does not depend on the tuning. Needs
/// nonzero pivots in natural order; use TDMainGaus when rows must be exchanged.
class TAGaus : public TGaus {
public:
    /// How the forward pass is cut up. Zero means the default for the machine.
    /// Threads 1 with Panel 1 runs the plain loop over EliminateBelow.
    struct TTuning {
        unsigned Threads = 0;  // threads sharing the rows below a panel, the caller's included
        int Panel = 0;         // pivot columns eliminated together
        int Tile = 0;          // columns updated together while a row stays in cache
    };

    TAGaus(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress);
    ~TAGaus() override;

    std::string GetName() const override;
    /// The header of the run, then the n·n array; refused with std::bad_alloc
    /// before anything is allocated when the machine cannot hold it.
    void Prepare() override;

    void FormMatrix() override;
    void ForwardPass() override;
    void BackPass() override;
    void SolveRow(std::uint16_t i) override;
    /// Frees the array and Vector; no stage is logged for them.
    void Release() override;

    /// One step of the plain loop: eliminates column k from every row below row k.
    virtual void EliminateBelow(std::uint16_t k);

    void SetTuning(const TTuning& Tuning) { tuning_ = Tuning; }
    const TTuning& Tuning() const { return tuning_; }

    std::unique_ptr<TAZYNTMatrix> ArrayMatrix;

private:
    TALineItem& AVector() { return static_cast<TALineItem&>(*Vector); }
    void ForwardPassInPanels(unsigned Threads, int Panel, int Tile);

    TTuning tuning_;
};

} // namespace zynt
