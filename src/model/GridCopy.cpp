#include "model/GridCopy.h"

#include <limits>
#include <string>

#include "text/NumberText.h"

namespace zynt {

static_assert(std::numeric_limits<long double>::digits == 64, "a row's numbers are kept in the 10 bytes of the 80-bit format");

/// The values of one row's cells, slot by slot; Bad marks a text that is no number.
struct GridCopy::RowValues {
    std::unique_ptr<Extended[]> Values;
    std::unique_ptr<bool[]> Bad;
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

} // namespace

GridCopy::GridCopy(std::int32_t RowCount, std::int32_t ColCount,
                   std::vector<detail::RowRef> Rows)
    : rowCount_(RowCount), colCount_(ColCount), rows_(std::move(Rows)),
      values_(new std::atomic<const RowValues*>[rows_.size()]) {
    for (std::size_t r = 0; r < rows_.size(); ++r) values_[r].store(nullptr, std::memory_order_relaxed);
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
    return k < row->Count() ? row->Text(k) : std::string_view();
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
    auto fresh = std::make_unique<RowValues>();
    fresh->Values.reset(new Extended[row.Count()]);
    fresh->Bad.reset(new bool[row.Count()]);
    for (std::size_t k = 0; k < row.Count(); ++k) {
        if (row.IsExact(k)) {
            fresh->Bad[k] = false;
            fresh->Values[k] = row.Number(k);
            continue;
        }
        Extended v = 0;
        fresh->Bad[k] = !TryStrToFloat(row.Text(k), v, Separator);
        fresh->Values[k] = fresh->Bad[k] ? 0 : v;
    }
    // another thread may have built the same row meanwhile: keep the first
    if (values_[Row].compare_exchange_strong(cached, fresh.get(), std::memory_order_acq_rel))
        return fresh.release();
    return cached;
}

void GridCopy::ConvertRow(std::int32_t I, char Separator) const {
    const std::int32_t r = I + 1;
    if (r < 1 || r >= rowCount_ || !rows_[r] || rows_[r]->HasNumbers(Separator)) return;
    ValuesOf(r, Separator);
}

void GridCopy::SupplyRow(std::int32_t I, std::uint16_t Order, TFreeList& List, Extended& B,
                         char Separator) const {
    ClearAndFree(List);
    B = 0;
    const std::int32_t r = I + 1;
    if (r < 1 || r >= rowCount_ || !rows_[r]) return;
    const detail::CellRow& row = *rows_[r];
    // A row a file reader built knows its values already.
    const bool known = row.HasNumbers(Separator);
    const RowValues* values = known ? nullptr : ValuesOf(r, Separator);
    auto valueAt = [&](std::size_t k) -> Extended {
        if (known) return row.Number(k);
        if (!values) {
            if (row.IsExact(k)) return row.Number(k);
            Extended v = 0;
            if (!TryStrToFloat(row.Text(k), v, Separator)) RaiseCellError(r, row.Col(k), row.Text(k), Separator);
            return v;
        }
        if (values->Bad[k]) RaiseCellError(r, row.Col(k), row.Text(k), Separator);
        return values->Values[k];
    };

    // coefficient columns 1 … ColCount − 3; slots are in ascending column order
    const std::int32_t lastCoef = colCount_ - 3;
    for (std::size_t k = 0; k < row.Count(); ++k) {
        const std::int32_t c = row.Col(k);
        if (c > lastCoef) break;
        List.Add(c - 1, valueAt(k));
    }
    const std::int32_t bCol = static_cast<std::int32_t>(Order) + 1;
    if (bCol < colCount_) {
        const std::size_t k = row.Find(bCol);
        if (k < row.Count()) B = valueAt(k);
    }
}

TRowSupplier MakeRowSupplier(std::shared_ptr<const GridCopy> Grid, std::uint16_t Order,
                             char Separator) {
    return [Grid = std::move(Grid), Order, Separator](std::int32_t Row, TFreeList& List, Extended& B) {
        Grid->SupplyRow(Row, Order, List, B, Separator);
    };
}

} // namespace zynt
