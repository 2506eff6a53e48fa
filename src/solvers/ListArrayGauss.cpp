/*
 * Solves a system by elimination without row exchanges, on rows that are linked to each other but
 * hold their entries as arrays of doubles. Rows are reached by following links and columns by
 * index. FormMatrix copies the supplied system and sets LastRow, which the elimination and
 * SolveRow rely on; the forward pass then reduces the rows in place, and the back pass replaces
 * the free terms by the unknowns in the same array. Intermediate results are 80-bit and are
 * rounded as they are stored.
 */
#include "solvers/ListArrayGauss.h"

#include <string>

#include "solvers/ArrayGauss.h"
#include "solvers/MethodRegistry.h"
#include "storage/FreeList.h"
#include "storage/MemoryGuard.h"

namespace zynt {

namespace {
constexpr int kListArrayGaussIndex = 5;
}

TDAGaus::TDAGaus(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress)
    : TGaus(Order, std::move(Supplier), Progress) {
    Vector = std::make_unique<TALineItem>(Order, nullptr, 0);
}

std::string TDAGaus::GetName() const { return MethodNames[kListArrayGaussIndex]; }

void TDAGaus::Prepare() {
    TGaus::Prepare();
    Matrix = std::make_unique<TDAZYNTMatrix>(Progress());
}

void TDAGaus::FormMatrix() {
    Progress().BeginStage("Формирование матрицы");
    const int n = Order;
    // The rows come one by one; ask for all of them before the first, so that
    // a system the machine cannot hold is refused at once.
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(n) * sizeof(double) + sizeof(TALineItem);
    // For n = 1000 this asks for 8,000,000 bytes of entries plus 1000 row objects.
    EnsureMemoryFor(rowBytes * static_cast<std::uint64_t>(n));

    TDAZYNTMatrix& matrix = DAMatrix();
    double* v = AVector().Data();
    TFreeList list;
    TLineItem* last = nullptr;
    for (int i = 0; i < n; ++i) {
        Extended b = 0;
        Supplier(i, list, b);
        // Linked at once: the matrix owns every row of its chain.
        auto* row = new TALineItem(static_cast<std::uint16_t>(n), nullptr, 0);
        if (last == nullptr)
            matrix.SetHead(row);
        else
            last->Next = row;
        last = row;
        for (const TListItem& e : list) {
            // Checked before the column is used as an index. The columns may come in any order,
            // and one supplied twice keeps its last value.
            if (e.Col < 0 || e.Col >= n) throw EListError("List index out of bounds (" + std::to_string(e.Col) + ")");
            row->Items[e.Col] = StoreDouble(e.Value);
        }
        v[i] = StoreDouble(b);
        Progress().StepProgress();
    }
    matrix.LastRow = static_cast<std::uint16_t>(n - 1);
    matrix.LastCol = static_cast<std::uint16_t>(n - 1);
}

void TDAGaus::ForwardPass() {
    Progress().BeginStage("Прямой ход");
    const int n = Order;
    auto* pivot = static_cast<TALineItem*>(DAMatrix().Head);
    // An order of 0 or 1 makes no step.
    for (int k = 0; k < n - 1; ++k) {
        EliminateBelow(*pivot, static_cast<std::uint16_t>(k));
        pivot = static_cast<TALineItem*>(pivot->Next);
        Progress().StepProgress();
    }
}

void TDAGaus::EliminateBelow(TALineItem& P, std::uint16_t k) {
    const int last = LastIndex(DAMatrix().LastRow);
    double* v = AVector().Data();
    const double* pivot = P.Data();
    // Both are widened to 80 bits once and serve every row of the step.
    const Extended p = pivot[k];
    const Extended bk = v[k];
    if (last < k + 1) return;
    const int rows = last - k;
    // With p = 4, a = 2, bk = 8 and v[i] = 10, m is 0.5 and v[i] becomes 6. Column k keeps its old
    // value, as the back pass reads only the diagonal and what lies right of it. The count rows
    // also serves for the columns: with last = 5 and k = 2, both are 3.
    auto eliminate = [&](int i, double* row) {
        const Extended a = row[k];
        if (a == 0) return;
        const Extended m = Divide(a, p);
        v[i] = StoreDouble(v[i] - m * bk);
        SubtractScaledRow(row + k + 1, pivot + k + 1, m, rows);
    };
    TLineItem* R = &P;
    TWorkTeam* team = shared_.For(rows, rows);
    if (team == nullptr) {
        for (int i = k + 1; i <= last; ++i) {
            R = R->Next;
            eliminate(i, static_cast<TALineItem*>(R)->Data());
        }
        return;
    }
    // The links are walked once here; the members take the rows from the array.
    rowsBelow_.resize(static_cast<std::size_t>(rows));
    for (double*& row : rowsBelow_) {
        R = R->Next;
        row = static_cast<TALineItem*>(R)->Data();
    }
    // Index t stands for row k + 1 + t, so no two members write the same row or the same element
    // of v.
    team->ShareRows(rows, TSharedSteps::kChunkRows,
                    [&](int t, unsigned) { eliminate(k + 1 + t, rowsBelow_[static_cast<std::size_t>(t)]); });
}

void TDAGaus::BackPass() {
    Progress().BeginStage("Обратный ход");
    // Falling order, since row i needs the unknowns of all later rows.
    for (int i = Order - 1; i >= 0; --i) {
        SolveRow(static_cast<std::uint16_t>(i));
        Progress().StepProgress();
    }
}

void TDAGaus::SolveRow(std::uint16_t i) {
    TDAZYNTMatrix& matrix = DAMatrix();
    const int last = LastIndex(matrix.LastRow);
    const double* row = matrix.ARowAt(i)->Data();
    double* v = AVector().Data();
    const Extended d = row[i];
    // v[i] is still the free term here, while the elements after it already hold unknowns.
    Extended s = v[i];
    for (int j = i + 1; j <= last; ++j) s += row[j] * static_cast<Extended>(v[j]);
    // For 4x + 2y + 6 = 0 with y = 1, s is 8 and x becomes −2. The rows above use this rounded
    // value.
    v[i] = StoreDouble(Divide(-s, d));
}


} // namespace zynt
