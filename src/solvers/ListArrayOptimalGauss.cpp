#include "solvers/ListArrayOptimalGauss.h"

#include <algorithm>
#include <string>
#include <utility>

#include "solvers/MethodRegistry.h"
#include "storage/DumpFormat.h"
#include "storage/MemoryGuard.h"
#include "storage/SafeWriter.h"

namespace zynt {

namespace {
/// The swap file's buffers and the allocator's share of each row.
constexpr std::uint64_t kOverheadBytes = 256 * 1024;
constexpr std::uint64_t kRowOverheadBytes = sizeof(TALineItem) + 32;

/// Writes Values as TLineItem::SaveToFile writes a row: one 13-character value a line.
void SaveValues(const std::vector<double>& Values, const char* FileName) {
    SafeWriter file(FileName);
    for (double v : Values) {
        file.Write(FormatSci13(v));
        file.Write("\r\n");
    }
    file.Commit();
}
} // namespace

std::string TDAOGaus::GetName() const { return MethodNames[6]; }

void TDAOGaus::Prepare() {
    TDAGaus::Prepare();
    MeasureBand(
        *this,
        [](std::uint64_t w) {
            return (w + 1) * (w * sizeof(double) + kRowOverheadBytes) + 4 * (2 * w + 1) * sizeof(double) +
                   kOverheadBytes;
        },
        [](std::uint32_t w) { return w; });
}

void TDAOGaus::Solve() { RunPasses(*this); }

void TDAOGaus::FillWork(const TFreeList& List, std::int32_t First) {
    double* work = work_.data();
    const std::int32_t last = 2 * std::int32_t{HalfBand};
    for (const TListItem& e : List) {
        const std::int32_t position = e.Col - First;
        // Only a system changed since BandWidth reaches outside the work row.
        if (position < 0 || position > last) [[unlikely]]
            throw EListError("List index out of bounds (" + std::to_string(e.Col) + ")");
        work[position] = StoreDouble(e.Value);
    }
}

void TDAOGaus::EliminateStep(std::int32_t k, const double* P, double& BR, double BK) {
    double* const row = work_.data() + k + 1;
    const Extended f = row[-1];
    if (f == 0) return;
    const std::int32_t w = HalfBand;
    // The new values are formed before any is stored, so a value that cannot
    // be stored leaves the work row as the previous step left it.
    double* const values = stepValues_.data();
    for (std::int32_t c = 0; c < w; ++c) values[c] = StoreDouble(row[c] - f * P[c]);
    const double b = StoreDouble(BR - f * BK);
    std::copy(values, values + w, row);
    BR = b;
}

void TDAOGaus::Normalise(std::int32_t q, double* A, double& BR) {
    const double* const work = work_.data();
    const Extended d = work[q];
    const std::int32_t w = HalfBand;
    for (std::int32_t c = 0; c < w; ++c) A[c] = StoreDouble(Divide(work[q + 1 + c], d));
    BR = StoreDouble(Divide(BR, d));
}

void TDAOGaus::FormMatrix() {
    TProgressChannel& progress = Progress();
    const std::int32_t w = HalfBand;
    progress.SetProgressMax(w + 1);
    progress.BeginStage("Формирование матрицы");
    TFreeList list;
    work_.assign(2 * static_cast<std::size_t>(w) + 1, 0);
    stepValues_.assign(static_cast<std::size_t>(w), 0);
    TDAZYNTMatrix& matrix = DAMatrix();
    double* const v = AVector().Data();
    TLineItem* last = nullptr;
    for (std::int32_t i = 0; i <= w; ++i) {
        Extended b = 0;
        Supplier(i, list, b);
        std::fill(work_.begin(), work_.end(), 0.0);
        FillWork(list, 0);
        v[i] = StoreDouble(b);
        if (i > 0) {
            TLineItem* P = matrix.Head;
            for (std::int32_t k = 0; k < i; ++k, P = P->Next)
                EliminateStep(k, static_cast<TALineItem*>(P)->Data(), v[i], v[k]);
        }
        // Linked at once: the matrix owns every row of its chain.
        auto* row = new TALineItem(static_cast<std::uint16_t>(w), nullptr, 0);
        if (last == nullptr)
            matrix.SetHead(row);
        else
            last->Next = row;
        last = row;
        Normalise(i, row->Data(), v[i]);
        progress.StepProgress();
    }
    matrix.LastRow = static_cast<std::uint16_t>(w);
    matrix.LastCol = static_cast<std::uint16_t>(w - 1);
    SaveMatrixToFile(matrix, kDumpMatrixFile, DumpSeparator);
    AVector().SaveToFile(kDumpVectorFile);
}

void TDAOGaus::ForwardPass() {
    TProgressChannel& progress = Progress();
    const std::int32_t n = Order;
    const std::int32_t w = HalfBand;
    progress.SetProgressMax(n);
    progress.BeginStage("Прямой ход");
    work_.assign(2 * static_cast<std::size_t>(w) + 1, 0);
    stepValues_.assign(static_cast<std::size_t>(w), 0);
    if (w >= n - 1) return;

    savedWork_.assign(work_.size(), 0);
    workPending_ = workInRow_ = workWritten_ = false;
    vectorPending_ = vectorWritten_ = false;
    savedIndex_ = -1;
    try {
        TFreeList list;
        TDAZYNTMatrix& matrix = DAMatrix();
        double* const v = AVector().Data();
        SwapFile->Rewrite();
        for (std::int32_t r = w + 1; r < n; ++r) {
            auto* const row = static_cast<TALineItem*>(matrix.Head);
            const double* const h = row->Data();
            for (std::int32_t c = 0; c < w; ++c) SwapFile->Write(h[c]);
            WorkChanging();
            std::fill(work_.begin(), work_.end(), 0.0);
            // The head row leaves the window and comes back at its end for row r.
            RotateWindow(matrix, [](TLineItem&) {});
            Extended b = 0;
            Supplier(r, list, b);
            FillWork(list, r - w);
            VectorChanging(r);
            v[r] = StoreDouble(b);
            TLineItem* P = matrix.Head;
            for (std::int32_t k = 0; k < w; ++k, P = P->Next) {
                EliminateStep(k, static_cast<TALineItem*>(P)->Data(), v[r], v[r - w + k]);
                WorkDumped();
                VectorDumped();
            }
            Normalise(w, row->Data(), v[r]);
            VectorDumped();
            progress.StepProgress();
        }
        SwapFile->CloseWrite();
    } catch (...) {
        // A failing dump write replaces the error: it would have come first.
        FlushDumps();
        throw;
    }
    FlushDumps();
}

void TDAOGaus::BackPass() {
    TProgressChannel& progress = Progress();
    progress.BeginStage("Обратный ход");
    const std::int32_t n = Order;
    const std::int32_t w = HalfBand;
    double* const v = AVector().Data();

    const std::int32_t s = n - 1 - w;
    for (std::int32_t p = w; p >= 0; --p) {
        const double* const A = DAMatrix().ARowAt(static_cast<std::uint16_t>(p))->Data();
        Extended sum = v[s + p];
        for (std::int32_t j = p + 1; j <= w; ++j) sum = sum + static_cast<Extended>(v[s + j]) * A[j - p - 1];
        v[s + p] = StoreDouble(-sum);
        progress.StepProgress();
    }

    if (w < n - 1) {
        TSwapFile& file = *SwapFile;
        for (std::int32_t r = n - w - 2; r >= 0; --r) {
            file.Seek(static_cast<std::uint64_t>(r) * static_cast<std::uint64_t>(w));
            Extended sum = v[r];
            for (std::int32_t j = r + 1; j <= r + w; ++j) {
                const Extended a = file.Read();
                sum = sum + v[j] * a;
            }
            v[r] = StoreDouble(-sum);
            progress.StepProgress();
        }
    }
}

// ---- Dumps of the forward pass ----
//
// At a dump point the content of the file becomes the work row (or Vector) as
// it stands. The first dump of the pass is written at once, so a file that
// cannot be written stops the run where the step-by-step rewrite would; later
// ones only mark the file pending. Before the work row or an entry of Vector
// changes while a dump is pending, the content owed is kept aside.

void TDAOGaus::WorkDumped() {
    workInRow_ = true;
    if (LiteralDumps || !workWritten_) {
        workPending_ = false;
        SaveValues(work_, kDumpWorkFile);
        workWritten_ = true;
    } else {
        workPending_ = true;
    }
}

void TDAOGaus::VectorDumped() {
    savedIndex_ = -1;
    if (LiteralDumps || !vectorWritten_) {
        vectorPending_ = false;
        AVector().SaveToFile(kDumpVectorFile);
        vectorWritten_ = true;
    } else {
        vectorPending_ = true;
    }
}

void TDAOGaus::WorkChanging() {
    if (!workPending_ || !workInRow_) return;
    std::copy(work_.begin(), work_.end(), savedWork_.begin());
    workInRow_ = false;
}

void TDAOGaus::VectorChanging(std::int32_t Index) {
    if (!vectorPending_ || savedIndex_ >= 0) return;
    savedIndex_ = Index;
    savedValue_ = AVector().Data()[Index];
}

void TDAOGaus::FlushDumps() {
    if (workPending_) {
        workPending_ = false;
        SaveValues(workInRow_ ? work_ : savedWork_, kDumpWorkFile);
    }
    if (vectorPending_) {
        vectorPending_ = false;
        if (savedIndex_ < 0) {
            AVector().SaveToFile(kDumpVectorFile);
        } else {
            double* const v = AVector().Data();
            std::swap(v[savedIndex_], savedValue_);
            try {
                AVector().SaveToFile(kDumpVectorFile);
            } catch (...) {
                std::swap(v[savedIndex_], savedValue_);
                throw;
            }
            std::swap(v[savedIndex_], savedValue_);
        }
    }
}

} // namespace zynt
