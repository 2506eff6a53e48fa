#pragma once
// The matrix interface and the three layouts: TMatrix,
// TAMatrix (one flat array), TDMatrix (chain of chained rows), TDAMatrix
// (chain of array rows), and SaveMatrixToFile. The solvers' own matrices,
// whose freeing is a logged stage, are in solvers/SolverMatrices.h.
//
// 16-bit rule: LastRow and LastCol are 16-bit unsigned; an empty dimension is
// 0xFFFF (kEmptyLast). Loop with an int up to LastIndex(...):
//     for (int i = 0; i <= LastIndex(M.LastRow); ++i) ...
// which runs zero times for an empty dimension.
//
// Ownership. A TDMatrix owns every row reachable from Head through the rows'
// Next links (the chain ends with nullptr); its destructor frees them all,
// however many LastRow says, so a matrix left half-built by an exception
// frees completely. Solvers relink rows through Next themselves and call
// SetHead when the first row changes.
//
// Stepped freeing. FreeRowsStepping(Step) frees the head row LastRow times,
// calling Step() after each, then the last row without a call; a Step that
// throws leaves the matrix consistent: the rows not yet freed stay in the
// chain and the destructor frees them silently. TMatrix::FreeLogged() is
// virtual (no-op here), so TGaus::Release() can call Matrix->FreeLogged()
// whatever the layout; the solvers' linked matrices make it a logged stage.
//
// Hot paths: TAMatrix::At(Row, Col) / RowPtr(Row) give the doubles directly;
// TDMatrix::DRowAt / TDAMatrix::ARowAt give typed rows (non-virtual access).

#include <cstdint>
#include <memory>
#include <string>

#include "storage/Rows.h"
#include "text/Extended.h"

namespace zynt {

/// The last index of an empty row or matrix.
inline constexpr std::uint16_t kEmptyLast = 0xFFFF;
/// A 16-bit last index as an int loop bound: -1 when empty, so that
/// `for (int i = 0; i <= LastIndex(L); ++i)` runs zero times.
constexpr int LastIndex(std::uint16_t Last) { return Last == kEmptyLast ? -1 : static_cast<int>(Last); }

/// The abstract matrix.
class TMatrix {
public:
    std::uint16_t LastRow = 0;  // number of rows − 1 (0xFFFF: no rows)
    std::uint16_t LastCol = 0;  // number of columns − 1 (0xFFFF: no columns)

    virtual ~TMatrix() = default;
    TMatrix(const TMatrix&) = delete;
    TMatrix& operator=(const TMatrix&) = delete;

    virtual Extended GetValue(std::uint16_t Row, std::uint16_t Col) = 0;
    virtual void SetValue(std::uint16_t Row, std::uint16_t Col, Extended Value) = 0;
    virtual void AddValue(std::uint16_t Row, std::uint16_t Col, Extended X) = 0;

    /// Frees the storage as a finished run does; the logged stage for the
    /// solvers' linked matrices (may raise EBreakCalcule), nothing here.
    virtual void FreeLogged() {}

protected:
    TMatrix() = default;
    TMatrix(std::uint16_t Rows, std::uint16_t Cols)
        : LastRow(static_cast<std::uint16_t>(Rows - 1)), LastCol(static_cast<std::uint16_t>(Cols - 1)) {}
};

/// One flat row-major array of 64-bit doubles.
class TAMatrix : public TMatrix {
public:
    std::unique_ptr<double[]> Items;  // (LastRow + 1)·(LastCol + 1) doubles

    /// A Rows × Cols matrix of zeros.
    TAMatrix(std::uint16_t Rows, std::uint16_t Cols);
    ~TAMatrix() override = default;

    /// Number of element (Row, Col), computed in 64 bits.
    std::size_t IndexOf(std::uint16_t Row, std::uint16_t Col) const {
        return static_cast<std::size_t>(Row) * (static_cast<std::size_t>(LastCol) + 1) + Col;
    }
    double& At(std::uint16_t Row, std::uint16_t Col) { return Items[IndexOf(Row, Col)]; }
    double* RowPtr(std::uint16_t Row) { return Items.get() + IndexOf(Row, 0); }

    Extended GetValue(std::uint16_t Row, std::uint16_t Col) final { return Items[IndexOf(Row, Col)]; }
    void SetValue(std::uint16_t Row, std::uint16_t Col, Extended Value) final {
        Items[IndexOf(Row, Col)] = StoreDouble(Value);
    }
    void AddValue(std::uint16_t Row, std::uint16_t Col, Extended X) final {
        double& e = Items[IndexOf(Row, Col)];
        e = StoreDouble(static_cast<Extended>(e) + X);
    }
};

/// Rows linked through their Next fields, with a cursor over the rows.
/// Rows are TDLineItem (entries from NewItem, in the precision of Precision).
class TDMatrix : public TMatrix {
public:
    TLineItem* Head = nullptr;     // first row; nullptr for a matrix without rows
    TLineItem* Cursor = nullptr;   // row reached by the last walk
    std::uint16_t CursorIndex = 0; // index of Cursor (0 for Head)
    std::uint64_t LinkSteps = 0;   // link steps made by RowAt so far (tests, statistics)

    /// An empty matrix that its solver fills: no rows, LastRow = LastCol = CursorIndex = 0.
    TDMatrix() = default;
    /// Rows rows of Cols zero entries; each new
    /// row goes in front, so the row created first is the last row.
    TDMatrix(std::uint16_t Rows, std::uint16_t Cols);
    /// Frees every row of the chain (silently).
    ~TDMatrix() override;

    /// The row at Index through the cursor (ascending: one link step each;
    /// below the cursor: walk again from Head).
    TLineItem* RowAt(std::uint16_t Index) {
        if (Index < CursorIndex) {
            CursorIndex = 0;
            Cursor = Head;
        }
        LinkSteps += static_cast<std::uint64_t>(Index - CursorIndex);
        TLineItem* c = Cursor;
        for (int i = CursorIndex; i < Index; ++i) c = c->Next;
        Cursor = c;
        CursorIndex = Index;
        return c;
    }
    /// Row becomes the first row; the cursor returns to it.
    void SetHead(TLineItem* Row) {
        Head = Row;
        CursorIndex = 0;
        Cursor = Head;
    }
    /// RowAt for a matrix whose rows are TDLineItem (TDMatrix, TDZYNTMatrix).
    TDLineItem* DRowAt(std::uint16_t Index) { return static_cast<TDLineItem*>(RowAt(Index)); }

    Extended GetValue(std::uint16_t Row, std::uint16_t Col) override { return RowAt(Row)->GetValue(Col); }
    void SetValue(std::uint16_t Row, std::uint16_t Col, Extended Value) override {
        RowAt(Row)->SetValue(Col, Value);
    }
    void AddValue(std::uint16_t Row, std::uint16_t Col, Extended X) override { RowAt(Row)->AddValue(Col, X); }

    /// Frees every row of the chain without any report; Head := nullptr,
    /// LastRow := 0xFFFF. Never throws.
    void FreeRows() noexcept;

protected:
    /// Frees the chain from the head: Step() after each row but the last.
    /// The head row leaves the chain before it is freed, so a Step that
    /// throws leaves the rest to the destructor.
    template <class StepFn>
    void FreeRowsStepping(StepFn&& Step) {
        const int steps = LastIndex(LastRow);
        for (int i = 0; i < steps && Head != nullptr; ++i) {
            TLineItem* old = Head;
            SetHead(old->Next);
            LastRow = static_cast<std::uint16_t>(LastRow - 1);
            delete old;
            Step();
        }
        FreeRows();  // the last row, without a step
    }
};

/// Rows linked as in TDMatrix, held as TALineItem arrays (64-bit).
class TDAMatrix : public TDMatrix {
public:
    /// The plain Create(): no rows.
    TDAMatrix() = default;
    /// Rows array rows of Cols zeros, each new row in front.
    TDAMatrix(std::uint16_t Rows, std::uint16_t Cols);
    ~TDAMatrix() override = default;

    TALineItem* ARowAt(std::uint16_t Index) { return static_cast<TALineItem*>(RowAt(Index)); }
};

/// Writes the matrix as text: LastRow + 1 lines of LastCol + 1 values, each in
/// the general format (FormatGeneral with Separator) followed by a TAB; CR LF.
/// Raises EInOutError when the file cannot be created or written.
void SaveMatrixToFile(TMatrix& Matrix, const std::string& FileName, char Separator = '.');

} // namespace zynt
