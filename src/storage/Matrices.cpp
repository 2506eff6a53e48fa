// The matrix layouts and the matrix dump.

#include "storage/Matrices.h"

#include "storage/DumpFormat.h"
#include "storage/SafeWriter.h"
#include "text/NumberText.h"

namespace zynt {

// ---- TAMatrix ----

TAMatrix::TAMatrix(std::uint16_t Rows, std::uint16_t Cols) : TMatrix(Rows, Cols) {
    // Widened before multiplying, because 65535 × 65535 = 4294836225 does not fit the 32-bit int
    // that 16-bit operands promote to.
    const std::size_t n = static_cast<std::size_t>(Rows) * Cols;
    if (n != 0) Items = std::make_unique<double[]>(n);  // all 0
}

// ---- TDMatrix ----

namespace {
template <class Row>
void BuildRows(TDMatrix& M, std::uint16_t Rows, std::uint16_t Cols) {
    try {
        for (int i = 0; i < Rows; ++i) M.SetHead(new Row(Cols, M.Head, 0));
    } catch (...) {
        // A constructor that throws does not run its own destructor, so TDMatrix must free the
        // rows linked so far here; under TDAMatrix the base destructor still runs and finds an
        // empty chain.
        M.FreeRows();
        throw;
    }
}
} // namespace

TDMatrix::TDMatrix(std::uint16_t Rows, std::uint16_t Cols) : TMatrix(Rows, Cols) {
    BuildRows<TDLineItem>(*this, Rows, Cols);
}

TDMatrix::~TDMatrix() { FreeRows(); }

void TDMatrix::FreeRows() noexcept {
    TLineItem* row = Head;
    // Resets the cursor along with Head, so neither is left pointing at a row deleted below.
    SetHead(nullptr);
    LastRow = kEmptyLast;
    while (row != nullptr) {
        TLineItem* next = row->Next;
        delete row;
        row = next;
    }
}

// ---- TDAMatrix ----

TDAMatrix::TDAMatrix(std::uint16_t Rows, std::uint16_t Cols) {
    // The default base constructor built no rows and left both indices 0; a count of 0 wraps to
    // 0xFFFF, which is kEmptyLast.
    LastRow = static_cast<std::uint16_t>(Rows - 1);
    LastCol = static_cast<std::uint16_t>(Cols - 1);
    BuildRows<TALineItem>(*this, Rows, Cols);
}

// ---- SaveMatrixToFile ----

void SaveMatrixToFile(TMatrix& Matrix, const std::string& FileName, char Separator) {
    SafeWriter file(FileName);
    const int lastRow = LastIndex(Matrix.LastRow);
    const int lastCol = LastIndex(Matrix.LastCol);
    std::string line;
    // Ascending rows let a TDMatrix cursor advance one link per row and stay put between columns.
    for (int i = 0; i <= lastRow; ++i) {
        line.clear();
        for (int j = 0; j <= lastCol; ++j) {
            line += FormatGeneral(Matrix.GetValue(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j)),
                                  Separator);
            line += '\t';
        }
        line += "\r\n";
        file.Write(line);
    }
    file.Commit();
}

} // namespace zynt
