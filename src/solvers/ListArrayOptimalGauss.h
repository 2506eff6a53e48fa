#pragma once
// List-array optimal Gauss: TDAOGaus, optimal Gauss on rows of 64-bit arrays,
// with text dumps of its working state.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "solvers/ListArrayGauss.h"
#include "solvers/SwapBand.h"

namespace zynt {

/// The dump files, in the current directory.
inline constexpr const char* kDumpMatrixFile = "a.txt";  // the first w + 1 finished rows
inline constexpr const char* kDumpVectorFile = "b.txt";  // Vector
inline constexpr const char* kDumpWorkFile = "l.txt";    // the work row of the forward pass

/// The optimal Gauss scheme on list-array storage: each row is read into a
/// work row of 2w + 1 doubles, eliminated at once against the w finished rows
/// above it, divided by its pivot and kept as the array of its w entries right
/// of the diagonal; at most w + 1 such rows stay in memory, older ones go to
/// the swap file, and the back pass needs no division. Every stored number is
/// a double whatever Precision says, so REAL and DOUBLE give the numbers of
/// TOGaus and EXTENDED those of DOUBLE.
///
/// The method leaves its working state in "a.txt", "b.txt" and "l.txt":
/// "a.txt" the finished rows 0 … w after the filling pass, "b.txt" Vector
/// after the last elimination step or normalisation that completed, "l.txt"
/// the work row after the last elimination step. The forward pass rewrites
/// "b.txt" and "l.txt" at every step of every row; their content is written
/// out only when it is final — when the pass ends, however it ends — which
/// leaves each file exactly as the rewrite at every step would have left it.
/// LiteralDumps writes at every step instead.
class TDAOGaus : public TDAGaus, public TSwapBand {
public:
    using TDAGaus::TDAGaus;

    std::string GetName() const override;
    /// The header and the empty matrix, then HalfBand := BandWidth, then the
    /// run's empty swap file.
    void Prepare() override;
    /// FormMatrix, ForwardPass, BackPass, then the swap file is deleted.
    void Solve() override;

    void FormMatrix() override;
    void ForwardPass() override;
    void BackPass() override;

    /// Rewrites "b.txt" and "l.txt" at every step (what tests compare with).
    bool LiteralDumps = false;
    /// Decimal separator of "a.txt".
    char DumpSeparator = '.';

private:
    /// Stores the supplied entries of a row at work[column − First].
    void FillWork(const TFreeList& List, std::int32_t First);
    /// One elimination step of the work row against finished row P (free term
    /// BK) at work position k. It either completes or, when a value cannot be
    /// stored, raises having changed nothing.
    void EliminateStep(std::int32_t k, const double* P, double& BR, double BK);
    /// Divides the work row from position q + 1 into A and BR by work[q].
    void Normalise(std::int32_t q, double* A, double& BR);

    // The forward pass's dumps: a step reached the point where the file is rewritten.
    void WorkDumped();
    void VectorDumped();
    // Called before the work row and Vector entry Index change.
    void WorkChanging();
    void VectorChanging(std::int32_t Index);
    /// Writes what the forward pass owes the dump files.
    void FlushDumps();

    // The work row: 2w + 1 doubles, more than a 16-bit row count holds when w > 32767.
    std::vector<double> work_;
    std::vector<double> stepValues_;

    // "l.txt": pending, and held either by the work row as it stands or by savedWork_.
    bool workPending_ = false;
    bool workInRow_ = false;
    bool workWritten_ = false;  // the pass has written "l.txt" once
    std::vector<double> savedWork_;
    // "b.txt": pending; Vector as it stands except entry savedIndex_.
    bool vectorPending_ = false;
    bool vectorWritten_ = false;
    std::int32_t savedIndex_ = -1;
    double savedValue_ = 0;
};

} // namespace zynt
