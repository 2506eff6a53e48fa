#pragma once
// TDAGaus: Gaussian elimination without pivoting on a list-array matrix.

#include <cstdint>
#include <string>
#include <vector>

#include "solvers/Framework.h"
#include "solvers/SolverMatrices.h"
#include "solvers/WorkTeam.h"
#include "storage/Rows.h"

namespace zynt {

/// Gauss without pivoting on linked rows of dense 64-bit arrays
/// ("Метод Гаусcа, список-массив"). The arithmetic is that of the linked-row
/// Gauss operation for operation, so at REAL and DOUBLE both give the same
/// numbers; every stored value is a double whatever Precision says. Needs
/// nonzero pivots in natural order; use TDMainGaus when rows must be exchanged.
/// TDAOGaus derives from it and takes over its constructor and Prepare.
class TDAGaus : public TGaus {
public:
    TDAGaus(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress);

    std::string GetName() const override;
    /// The header of the run and an empty TDAZYNTMatrix; rows come in FormMatrix.
    void Prepare() override;

    void FormMatrix() override;
    void ForwardPass() override;
    void BackPass() override;
    void SolveRow(std::uint16_t i) override;

    /// Eliminates column k from every row after the pivot row P (row k). A
    /// large step is shared out among threads by rows, with the numbers and
    /// the first failing row's error of the plain loop.
    virtual void EliminateBelow(TALineItem& P, std::uint16_t k);

    /// Threads sharing the rows of a large step: 0 (the default) the machine's, 1 none.
    void SetThreads(unsigned Threads) { shared_.SetThreads(Threads); }

protected:
    TDAZYNTMatrix& DAMatrix() { return static_cast<TDAZYNTMatrix&>(*Matrix); }
    TALineItem& AVector() { return static_cast<TALineItem&>(*Vector); }

private:
    TSharedSteps shared_;
    std::vector<double*> rowsBelow_;  // the rows below the pivot, for a shared step
};

} // namespace zynt
