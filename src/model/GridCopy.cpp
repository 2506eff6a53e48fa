#include "model/GridCopy.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "text/NumberText.h"

namespace zynt {

static_assert(std::numeric_limits<long double>::digits == 64, "a row's numbers are kept in the 10 bytes of the 80-bit format");

/// The values of one row's cells, slot by slot, and after them one flag per
/// slot that marks a text that is no number: one block, one allocation.
struct GridCopy::RowValues {
    std::unique_ptr<unsigned char[]> Block;
    std::size_t Count = 0;
    explicit RowValues(std::size_t N) : Block(new unsigned char[N * (sizeof(Extended) + 1)]), Count(N) {}
    Extended* Values() const { return reinterpret_cast<Extended*>(Block.get()); }
    bool* Bad() const { return reinterpret_cast<bool*>(Block.get() + Count * sizeof(Extended)); }
};

namespace {

[[noreturn]] void RaiseCellError(std::int32_t Row, std::int32_t Col, std::string_view Text, char Separator) {
    // the conversion itself builds the exact message
    try {
        StrToFloat(Text, Separator);
    } catch (const EConvertError& error) {
        throw ECellValueError(error.what(), Row, Col, Text);
    }
    throw ECellValueError("'" + std::string(Text) + "' is not a valid floating point value", Row, Col, Text);
}

/// The value of cell K of Row as read with Separator; false for a text that
/// is no number, whose text is then in Text. A cell of stored numbers gives
/// what its text stands for with the row's own separator; read with another
/// one, its text is read as it stands, as a cell that holds its text would be.
bool CellValue(const detail::CellRow& Row, std::size_t K, char Separator, Extended& Value, std::string& Text) {
    if (!Row.HoldsNumbers()) {
        if (Row.IsExact(K)) {
            Value = Row.Number(K);
            return true;
        }
        if (TryStrToFloat(Row.Text(K), Value, Separator)) return true;
        Text = Row.Text(K);
        return false;
    }
    if (Separator == Row.Separator()) {
        Value = Row.SuppliedNumber(K);
        return true;
    }
    char text[CellRef::TextRoom];
    bool exact = false;
    const std::size_t length = Row.NumberText(K, text, exact, Value);
    if (exact || TryStrToFloat(std::string_view(text, length), Value, Separator)) return true;
    Text.assign(text, length);
    return false;
}

} // namespace

template <class T>
GridCopy::Slots<T>::Slots(std::size_t Count)
    // zero bits are null pointers here, and fresh memory comes zero from
    // the system without being written
    : slots_(MakeLargeArray<T*>(std::max<std::size_t>(Count, 1), true)) {}

namespace {

// Each copy is told apart from any other, one that lives where an earlier one did included.
std::atomic<std::uint64_t> copiesMade{0};

} // namespace

GridCopy::GridCopy(std::int32_t RowCount, std::int32_t ColCount,
                   detail::RowRefs Rows)
    : rowCount_(RowCount), colCount_(ColCount), rows_(std::move(Rows)), values_(rows_.size()),
      differing_(rows_.size()), id_(copiesMade.fetch_add(1, std::memory_order_relaxed) + 1) {}

/// The cells of a row of stored numbers whose value differs from their
/// stored number, ascending, each with that value: one piece of the copy's
/// list blocks.
struct GridCopy::Differing {
    struct Cell {
        std::uint32_t K;
        unsigned char Value[detail::CellRow::kNumberBytes];
    };
    std::size_t Count = 0;
    const Cell* Cells() const { return reinterpret_cast<const Cell*>(this + 1); }
    Cell* Cells() { return reinterpret_cast<Cell*>(this + 1); }

    /// The value of cell K of Row, whose cells from the one at At on are
    /// not before K; At moves past K's entry.
    Extended ValueAt(const detail::CellRow& Row, std::size_t K, const Cell*& At) const {
        const Cell* end = Cells() + Count;
        while (At != end && At->K < K) ++At;
        if (At != end && At->K == K) {
            Extended v = 0;
            std::memcpy(&v, At->Value, detail::CellRow::kNumberBytes);
            ++At;
            return v;
        }
        return Row.Stored(K);
    }

    static std::size_t Bytes(std::size_t Count) { return sizeof(Differing) + Count * sizeof(Cell); }
    /// The list of a row none of whose cells differs.
    static const Differing* None() {
        static const Differing none;
        return &none;
    }
};

void* GridCopy::CarveList(std::size_t Bytes) const {
    // The rest of the block this thread carves from, and the copy it belongs to.
    struct Room {
        std::uint64_t Copy = 0;
        unsigned char* At = nullptr;
        std::size_t Left = 0;
    };
    thread_local Room room;
    constexpr std::size_t kAlign = alignof(Differing);
    Bytes = (Bytes + kAlign - 1) & ~(kAlign - 1);
    if (room.Copy != id_ || room.Left < Bytes) {
        // a thread's first block small, for the lists of a few rows; the
        // others 2 MiB each, large arrays whose pages cost only where used
        constexpr std::size_t kFirstBlockBytes = 64 << 10, kLaterBlockBytes = 2 << 20;
        const std::size_t size = std::max(room.Copy == id_ ? kLaterBlockBytes : kFirstBlockBytes, Bytes);
        const std::lock_guard<std::mutex> lock(listBlocksLock_);
        listBlocks_.push_back(MakeLargeArray<unsigned char>(size));
        room = {id_, listBlocks_.back().get(), size};
    }
    void* piece = room.At;
    room.At += Bytes;
    room.Left -= Bytes;
    return piece;
}

const GridCopy::Differing& GridCopy::DifferingOf(std::int32_t Row) const {
    const std::atomic_ref<const Differing*> slot = differing_[static_cast<std::size_t>(Row)];
    const Differing* known = slot.load(std::memory_order_acquire);
    if (known != nullptr) return *known;
    const detail::CellRow& row = *rows_[static_cast<std::size_t>(Row)];
    const Differing* made = Differing::None();
    thread_local std::vector<detail::CellRow::DifferingNumber> cells;
    if (cells.size() < row.Count()) cells.resize(row.Count());
    const std::size_t found = row.FindDifferingNumbers(cells.data());
    if (found > 0) {
        auto* list = new (CarveList(Differing::Bytes(found))) Differing;
        list->Count = found;
        for (std::size_t i = 0; i < found; ++i) {
            list->Cells()[i].K = cells[i].K;
            std::memcpy(list->Cells()[i].Value, &cells[i].Value, detail::CellRow::kNumberBytes);
        }
        made = list;
    }
    // another thread may have made the same list meanwhile: keep the first
    // (the other stays in its block until the copy goes)
    if (slot.compare_exchange_strong(known, made, std::memory_order_acq_rel)) return *made;
    return *known;
}

GridCopy::~GridCopy() {
    for (std::size_t r = 0; r < rows_.size(); ++r) delete values_[r].load(std::memory_order_acquire);
}

std::string_view GridCopy::Cell(std::int32_t Row, std::int32_t Col) const {
    if (Row < 0 || Row >= rowCount_ || Col < 0 || Col >= colCount_) return {};
    if (Row == 0) {
        if (Col == 0) return {};
        if (Col <= colCount_ - 3) return detail::NumberLabel(Col);
        return Col == colCount_ - 2 ? std::string_view("B") : std::string_view("X");
    }
    if (Col == 0) return detail::NumberLabel(Row);
    const detail::CellRow* row = rows_[Row].get();
    if (!row) return {};
    const std::size_t k = row->Find(Col);
    if (k == row->Count()) return {};
    return row->HoldsNumbers() ? texts_.Text(Row, *row, k) : row->Text(k);
}

RowView GridCopy::Row(std::int32_t Row) const {
    if (Row < 1 || Row >= rowCount_) return RowView();
    return RowView(rows_[Row].get());
}

const GridCopy::RowValues* GridCopy::ValuesOf(std::int32_t Row, char Separator) const {
    int expected = -1;
    const int sep = static_cast<unsigned char>(Separator);
    if (!valuesSeparator_.compare_exchange_strong(expected, sep, std::memory_order_acq_rel) &&
        expected != sep)
        return nullptr;
    const RowValues* cached = values_[Row].load(std::memory_order_acquire);
    if (cached) return cached;

    const detail::CellRow& row = *rows_[Row];
    auto fresh = std::make_unique<RowValues>(row.Count());
    Extended* values = fresh->Values();
    bool* bad = fresh->Bad();
    std::string text;
    for (std::size_t k = 0; k < row.Count(); ++k) {
        Extended v = 0;
        bad[k] = !CellValue(row, k, Separator, v, text);
        values[k] = bad[k] ? 0 : v;
    }
    // another thread may have built the same row meanwhile: keep the first
    if (values_[Row].compare_exchange_strong(cached, fresh.get(), std::memory_order_acq_rel))
        return fresh.release();
    return cached;
}

void GridCopy::ConvertRow(std::int32_t I, char Separator) const {
    const std::int32_t r = I + 1;
    if (r < 1 || r >= rowCount_ || !rows_[r] || rows_[r]->HasNumbers(Separator)) return;
    if (rows_[r]->HoldsNumbers() && rows_[r]->Separator() == Separator) {
        DifferingOf(r);
        return;
    }
    ValuesOf(r, Separator);
}

std::size_t GridCopy::CoefficientCells(const detail::CellRow& Row) const {
    const std::uint16_t* cols = Row.Cols();
    const std::int32_t lastCoef = colCount_ - 3;
    std::size_t coefs = Row.Count();
    while (coefs > 0 && cols[coefs - 1] > lastCoef) --coefs;
    return coefs;
}

template <class Start, class Next>
auto GridCopy::FoldNumberRow(std::int32_t Row, std::uint16_t Order, Extended& B, Start&& First, Next&& Then) const {
    const detail::CellRow& row = *rows_[Row];
    const std::uint16_t* cols = row.Cols();
    const std::size_t count = row.Count();
    // the coefficients in cells 0 … coefs − 1; the free term in column
    // Order + 1, the first cell after them when the order is the grid's
    const std::int32_t lastCoef = colCount_ - 3;
    const std::int32_t bCol = static_cast<std::int32_t>(Order) + 1;
    const std::size_t coefs = CoefficientCells(row);
    const std::size_t kb = bCol != lastCoef + 1 ? row.Find(bCol) : coefs < count && cols[coefs] == bCol ? coefs : count;
    // stored numbers: as stored, but for the cells that differ
    const Differing& differing = DifferingOf(Row);
    const Differing::Cell* at = differing.Cells();
    B = bCol < colCount_ && kb < count ? differing.ValueAt(row, kb, at) : Extended{0};
    auto a = First(B);
    // the runs of cells as stored between those that differ
    at = differing.Cells();
    const Differing::Cell* const end = at + differing.Count;
    const bool doubles = row.RowKind() == detail::CellRow::Kind::Doubles;
    for (std::size_t k = 0; k < coefs;) {
        const std::size_t stop = at != end && at->K < coefs ? at->K : coefs;
        if (doubles) {
            for (; k < stop; ++k) a = Then(a, cols[k] - 1, static_cast<Extended>(row.StoredDouble(k)));
        } else {
            for (; k < stop; ++k) a = Then(a, cols[k] - 1, row.Stored(k));
        }
        if (k < coefs) {
            Extended v = 0;
            std::memcpy(&v, at->Value, detail::CellRow::kNumberBytes);
            a = Then(a, cols[k] - 1, v);
            ++at;
            ++k;
        }
    }
    return a;
}

void GridCopy::SupplyRow(std::int32_t I, std::uint16_t Order, TFreeList& List, Extended& B,
                         char Separator) const {
    ClearAndFree(List);
    B = 0;
    const std::int32_t r = I + 1;
    if (r < 1 || r >= rowCount_ || !rows_[r]) return;
    const detail::CellRow& row = *rows_[r];
    const std::int32_t lastCoef = colCount_ - 3;
    const std::int32_t bCol = static_cast<std::int32_t>(Order) + 1;
    if (row.HoldsNumbers() && row.Separator() == Separator) {
        FoldNumberRow(
            r, Order, B, [](Extended) { return 0; },
            [&List](int, std::int32_t Col, Extended Value) {
                List.Add(Col, Value);
                return 0;
            });
        return;
    }
    // A row a file reader built knows its values already.
    const bool known = row.HasNumbers(Separator);
    const RowValues* values = known ? nullptr : ValuesOf(r, Separator);
    auto valueAt = [&](std::size_t k) -> Extended {
        if (known) return row.Number(k);
        if (values && !values->Bad()[k]) return values->Values()[k];
        Extended v = 0;
        std::string text;
        if (!CellValue(row, k, Separator, v, text)) RaiseCellError(r, row.Col(k), text, Separator);
        return v;
    };

    // coefficient columns 1 … ColCount − 3; slots are in ascending column order
    for (std::size_t k = 0; k < row.Count(); ++k) {
        const std::int32_t c = row.Col(k);
        if (c > lastCoef) break;
        List.Add(c - 1, valueAt(k));
    }
    if (bCol < colCount_) {
        const std::size_t k = row.Find(bCol);
        if (k < row.Count()) B = valueAt(k);
    }
}

bool GridCopy::RowSpan(std::int32_t I, std::int32_t& First, std::int32_t& Last, char Separator) const {
    const std::int32_t r = I + 1;
    if (r < 1 || r >= rowCount_ || !rows_[r]) return false;
    const detail::CellRow& row = *rows_[r];
    if (!row.HoldsNumbers() || row.Separator() != Separator || row.Count() == 0) return false;
    // the coefficient cells, ascending, as SupplyRow takes them
    const std::size_t coefs = CoefficientCells(row);
    if (coefs == 0) return false;
    First = row.Cols()[0] - 1;
    Last = row.Cols()[coefs - 1] - 1;
    return true;
}

template <class Unknown>
bool GridCopy::RowResidualOver(std::int32_t I, std::uint16_t Order, const Unknown* X, Extended& R,
                               char Separator) const {
    const std::int32_t r = I + 1;
    if (r < 1 || r >= rowCount_ || !rows_[r]) return false;
    const detail::CellRow& row = *rows_[r];
    if (!row.HoldsNumbers() || row.Separator() != Separator) return false;
    // columns beyond X: supplied, and refused there
    if (colCount_ - 3 > static_cast<std::int32_t>(Order)) return false;
    Extended b = 0;
    R = FoldNumberRow(
        r, Order, b, [](Extended B) { return B; },
        [X](Extended Sum, std::int32_t Col, Extended Value) { return Sum + Value * static_cast<Extended>(X[Col]); });
    return true;
}

bool GridCopy::RowResidual(std::int32_t I, std::uint16_t Order, const Extended* X, Extended& R,
                           char Separator) const {
    return RowResidualOver(I, Order, X, R, Separator);
}

bool GridCopy::RowResidual(std::int32_t I, std::uint16_t Order, const double* X, Extended& R,
                           char Separator) const {
    return RowResidualOver(I, Order, X, R, Separator);
}

bool GridCopy::RowDoubles(std::int32_t I, std::uint16_t Order, std::int32_t First, std::int32_t Last, double* Band,
                          double& B, char Separator) const {
    const std::int32_t r = I + 1;
    if (r < 1 || r >= rowCount_ || !rows_[r] || First > Last) return false;
    const detail::CellRow& row = *rows_[r];
    if (row.RowKind() != detail::CellRow::Kind::Doubles || row.Separator() != Separator) return false;
    const std::uint16_t* cols = row.Cols();
    const std::size_t count = row.Count();
    // the coefficients in cells 0 … coefs − 1, then the free term, for a run
    // of the grid's own order only
    const std::int32_t bCol = static_cast<std::int32_t>(Order) + 1;
    if (bCol != colCount_ - 2) return false;
    const std::size_t coefs = CoefficientCells(row);
    if (coefs > 0 && (cols[0] - 1 < First || cols[coefs - 1] - 1 > Last)) return false;
    std::fill(Band, Band + (Last - First + 1), 0.0);
    for (std::size_t k = 0; k < coefs; ++k) Band[cols[k] - 1 - First] = row.StoredDouble(k);
    B = coefs < count && cols[coefs] == bCol ? row.StoredDouble(coefs) : 0.0;
    return true;
}

TRowDoubles MakeRowDoubles(std::shared_ptr<const GridCopy> Grid, std::uint16_t Order, char Separator) {
    return [Grid = std::move(Grid), Order, Separator](std::int32_t Row, std::int32_t First, std::int32_t Last,
                                                     double* Band, double& B) {
        return Grid->RowDoubles(Row, Order, First, Last, Band, B, Separator);
    };
}

TRowResidual MakeRowResidual(std::shared_ptr<const GridCopy> Grid, std::uint16_t Order, char Separator) {
    return [Grid = std::move(Grid), Order, Separator](std::int32_t Row, const Extended* X, Extended& R) {
        return Grid->RowResidual(Row, Order, X, R, Separator);
    };
}

TRowResidualOfDoubles MakeRowResidualOfDoubles(std::shared_ptr<const GridCopy> Grid, std::uint16_t Order,
                                               char Separator) {
    return [Grid = std::move(Grid), Order, Separator](std::int32_t Row, const double* X, Extended& R) {
        return Grid->RowResidual(Row, Order, X, R, Separator);
    };
}

TRowSpan MakeRowSpan(std::shared_ptr<const GridCopy> Grid, char Separator) {
    return [Grid = std::move(Grid), Separator](std::int32_t Row, std::int32_t& First, std::int32_t& Last) {
        return Grid->RowSpan(Row, First, Last, Separator);
    };
}

TRowSupplier MakeRowSupplier(std::shared_ptr<const GridCopy> Grid, std::uint16_t Order,
                             char Separator) {
    return [Grid = std::move(Grid), Order, Separator](std::int32_t Row, TFreeList& List, Extended& B) {
        Grid->SupplyRow(Row, Order, List, B, Separator);
    };
}

} // namespace zynt
