#include <algorithm>
#include <cstring>
#include <vector>

#include "files/FileFormats.h"
#include "files/RecordIO.h"
#include "text/NumberText.h"

namespace zynt {

namespace {

constexpr std::size_t RecordSize = 24;

/// TSparseRecord: Row at 0, Col at 2, the 80-bit Value at 8; the rest is filler.
struct SparseRecord {
    std::uint16_t Row;
    std::uint16_t Col;
    Extended Value;
};

std::uint16_t LoadU16(const char* P) {
    std::uint16_t v;
    std::memcpy(&v, P, sizeof v);
    return v;
}

/// The 80-bit value at P. Infinities, NaNs and the encodings the x87 refuses
/// as operands (an integer bit that contradicts the exponent) are no numbers.
Extended LoadExtended(const char* P) {
    std::uint64_t significand;
    std::memcpy(&significand, P, sizeof significand);
    const std::uint16_t exponent = LoadU16(P + 8) & 0x7FFF;
    const bool integerBit = (significand >> 63) != 0;
    if (exponent == 0x7FFF || integerBit != (exponent != 0)) detail::RaiseBadValue();
    Extended v = 0;
    std::memcpy(&v, P, 10);
    return v;
}

void StoreExtended(char* P, Extended V) {
    // long double carries 6 bytes of padding after its 10 value bytes
    std::memcpy(P, &V, 10);
}

} // namespace

namespace {

/// Reads the records after the header. Records in ascending (Row, Col) order,
/// as the writer makes them, go straight into the grid; the first one out of
/// that order makes it return false, and the caller starts again with Sorted.
bool ReadAscending(detail::BufferedReader& In, std::uint64_t Records, SystemGrid& Grid, char Separator) {
    const std::int32_t n = Grid.LayoutOrder();
    char record[RecordSize];
    std::int32_t lastRow = -1, lastCol = -1;
    detail::NumberCollector<Extended> cells(SystemGrid::MemoryForNumbers(static_cast<std::uint64_t>(n), Records - 1, true));
    for (std::uint64_t k = 1; k < Records; ++k) {
        In.ReadExact(record, RecordSize);
        const std::uint16_t row = LoadU16(record);
        const std::uint16_t col = LoadU16(record + 2);
        if (row >= n || col >= n + 2) continue;  // addresses no cell of the grid
        const Extended value = LoadExtended(record + 8);
        if (row < lastRow || (row == lastRow && col <= lastCol)) return false;
        if (row != lastRow && lastRow >= 0) cells.Flush(Grid, lastRow + 1, Separator);
        lastRow = row;
        lastCol = col;
        // no test for 0 here: a record holding 0 shows "0"
        cells.Add(col + 1, value);
    }
    if (lastRow >= 0) cells.Flush(Grid, lastRow + 1, Separator);
    return true;
}

/// Any order: the records are sorted by cell, and a later record for the
/// same cell replaces an earlier one.
void ReadSorted(detail::BufferedReader& In, std::uint64_t Records, SystemGrid& Grid, char Separator) {
    const std::int32_t n = Grid.LayoutOrder();
    char record[RecordSize];
    std::vector<SparseRecord> cells;
    for (std::uint64_t k = 1; k < Records; ++k) {
        In.ReadExact(record, RecordSize);
        const std::uint16_t row = LoadU16(record);
        const std::uint16_t col = LoadU16(record + 2);
        if (row >= n || col >= n + 2) continue;
        cells.push_back(SparseRecord{row, col, LoadExtended(record + 8)});
    }
    std::stable_sort(cells.begin(), cells.end(), [](const SparseRecord& a, const SparseRecord& b) {
        return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col;
    });
    detail::NumberCollector<Extended> row(SystemGrid::MemoryForNumbers(static_cast<std::uint64_t>(n), cells.size(), true));
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const SparseRecord& cell = cells[k];
        if (k + 1 < cells.size() && cells[k + 1].Row == cell.Row && cells[k + 1].Col == cell.Col) continue;
        row.Add(cell.Col + 1, cell.Value);
        if (k + 1 == cells.size() || cells[k + 1].Row != cell.Row) row.Flush(Grid, cell.Row + 1, Separator);
    }
}

} // namespace

SystemGrid ReadSparse(ByteSource& In, char Separator) {
    const std::uint64_t records = In.Size() / RecordSize;
    if (records == 0) detail::RaiseShortFile();
    detail::BufferedReader in(In);
    char header[RecordSize];
    in.ReadExact(header, RecordSize);
    const std::int32_t order = LoadU16(header);  // below 2 or above the largest: EOrderError

    SystemGrid grid(order);
    detail::EnsureMemoryForNumbers(static_cast<std::uint64_t>(order), records - 1, detail::IoChunk, true);
    if (ReadAscending(in, records, grid, Separator)) return grid;
    grid = SystemGrid(order);
    // records out of order are sorted in a list of their own first
    detail::EnsureMemoryForNumbers(static_cast<std::uint64_t>(order), records - 1,
                                   detail::IoChunk + (records - 1) * sizeof(SparseRecord), true);
    in.Rewind();
    in.ReadExact(header, RecordSize);
    ReadSorted(in, records, grid, Separator);
    return grid;
}

void WriteSparse(const SystemGrid& Grid, ByteSink& Out, char Separator) {
    // the header is the order field, which a reader must be able to lay out
    const std::int32_t order = Grid.GetOrder();
    if (order < SystemGrid::MinOrder || order > SystemGrid::MaxOrder) throw EOrderError();
    const std::int32_t n = Grid.LayoutOrder();

    detail::BufferedWriter out(Out);
    char record[RecordSize] = {};
    const auto put16 = [&](std::size_t At, std::int32_t V) {
        const auto u = static_cast<std::uint16_t>(V);
        std::memcpy(record + At, &u, sizeof u);
    };
    put16(0, order);
    out.Put(record, RecordSize);
    for (std::int32_t r = 1; r <= n; ++r) {
        const RowView row = Grid.Row(r);
        for (auto cell = row.begin(); cell != row.end() && cell.Col() <= n + 1; ++cell) {
            const Extended v = CheckExtended(cell.Number(Separator));
            if (v == 0) continue;
            put16(0, r - 1);
            put16(2, cell.Col() - 1);
            StoreExtended(record + 8, v);
            out.Put(record, RecordSize);
        }
    }
    out.Flush();
}

} // namespace zynt
