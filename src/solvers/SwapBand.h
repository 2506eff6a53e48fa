#pragma once
// TSwapBand: what the swap-file methods share, on linked rows (TLGaus, TOGaus)
// and on list-array rows (TDAOGaus) alike.

#include <cstdint>
#include <memory>

#include "solvers/Framework.h"
#include "solvers/SwapFile.h"
#include "storage/Matrices.h"
#include "storage/MemoryGuard.h"

namespace zynt {

/// The band of a swap-file run: its half width w, measured when the run is
/// prepared, the window of w + 1 rows that moves down the band one row at a
/// time, and the swap file the rows leaving the window go to, read back by the
/// back pass. A method derives from its own storage's Gauss and from this.
class TSwapBand {
public:
    std::uint16_t HalfBand = 0;           // w
    std::unique_ptr<TSwapFile> SwapFile;  // deleted with the solver however the run ends

protected:
    /// HalfBand := the band width of Solver's system (its own stage); refuses
    /// (std::bad_alloc) a run whose WindowBytes(w) would not fit in memory;
    /// then creates the run's empty swap file, GroupRecords(w) records a row.
    template <class Bytes, class Records>
    void MeasureBand(TZYNT& Solver, Bytes WindowBytes, Records GroupRecords) {
        HalfBand = Solver.BandWidth(Solver.Order, Solver.Supplier);
        EnsureMemoryFor(WindowBytes(std::uint64_t{HalfBand}));
        SwapFile = std::make_unique<TSwapFile>(GroupRecords(std::uint32_t{HalfBand}));
    }

    /// FormMatrix, ForwardPass, BackPass (none for a system without rows: the
    /// passes would ask for row 0), then the swap file is deleted.
    void RunPasses(TGaus& Solver) {
        if (Solver.Order > 0) {
            Solver.FormMatrix();
            Solver.ForwardPass();
            Solver.BackPass();
        }
        SwapFile->Erase();
        SwapFile.reset();
        Solver.Solved = true;
    }

    /// Moves the window of Matrix on by one row: its head row is linked after
    /// its last row and returned; Staying(row) runs on every other row, front
    /// to back, on the same walk. A window of one row stays as it is.
    template <class Staying>
    static TLineItem* RotateWindow(TDMatrix& Matrix, Staying&& OnStaying) {
        TLineItem* const old = Matrix.Head;
        if (old->Next == nullptr) {
            Matrix.SetHead(old);
            return old;
        }
        TLineItem* const head = old->Next;
        TLineItem* last = head;
        for (;;) {
            OnStaying(*last);
            if (last->Next == nullptr) break;
            last = last->Next;
        }
        old->Next = nullptr;
        last->Next = old;
        Matrix.SetHead(head);
        return old;
    }
};

} // namespace zynt
