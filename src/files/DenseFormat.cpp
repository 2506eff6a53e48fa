#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <vector>

#include "files/FileFormats.h"
#include "files/RecordIO.h"
#include "text/NumberText.h"

namespace zynt {

namespace {
// The records read and formatted together.
constexpr std::size_t kBatchBytes = std::size_t{4} << 20;
} // namespace

SystemGrid ReadDense(ByteSource& In, char Separator) {
    // the order comes from the length alone: N = n·(n+1) records
    const std::uint64_t records = In.Size() / 8;
    const long double root = (std::sqrt(4.0L * static_cast<long double>(records) + 1.0L) - 1.0L) / 2.0L;
    const long double rounded = std::nearbyint(root);
    if (rounded < SystemGrid::MinOrder || rounded > SystemGrid::MaxOrder) throw EOrderError();
    const auto n = static_cast<std::int32_t>(rounded);
    const std::uint64_t cells = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n + 1);
    if (records < cells) detail::RaiseShortFile();

    // Rows are read a batch at a time and go into the grid as the file
    // stores them: a cell's text is made only when something shows it.
    const std::size_t rowRecords = static_cast<std::size_t>(n) + 1;
    const auto batchRows = static_cast<std::int32_t>(
        std::clamp<std::size_t>(kBatchBytes / (rowRecords * sizeof(double)), 1, static_cast<std::size_t>(n)));
    // every cell may be filled: the grid must fit beside the batch
    detail::EnsureMemoryForNumbers(static_cast<std::uint64_t>(n), cells,
                                   static_cast<std::uint64_t>(batchRows) * rowRecords * sizeof(double) + detail::IoChunk);

    SystemGrid grid(n);
    const std::unique_ptr<detail::RowArena> arena =
        detail::RowArena::Worth(SystemGrid::MemoryForNumbers(static_cast<std::uint64_t>(n), cells, false))
            ? std::make_unique<detail::RowArena>()
            : nullptr;
    detail::BufferedReader in(In);
    detail::RecordRoom batch(static_cast<std::size_t>(batchRows) * rowRecords);
    for (std::int32_t first = 0; first < n; first += batchRows) {
        const std::int32_t count = std::min(batchRows, n - first);
        const double* const records = batch.Read(in, static_cast<std::size_t>(count) * rowRecords);
        for (std::int32_t i = 0; i < count; ++i) {
            const double* record = records + static_cast<std::size_t>(i) * rowRecords;
            // only +0 is no stored cell
            const std::size_t filled = detail::CountStored(record, rowRecords);
            if (filled == 0) continue;
            detail::RowRef row = detail::RowRef::NumberRow(detail::CellRow::Kind::Doubles, filled, Separator, arena.get());
            if (filled == rowRecords) {
                row.AppendRun(1, record, rowRecords);
            } else {
                for (std::int32_t c = 1; c <= n + 1; ++c)
                    if (detail::IsStored(record[c - 1])) row.Append(c, record[c - 1]);
            }
            grid.SetBuiltRow(first + i + 1, std::move(row));
        }
    }
    return grid;
}

void WriteDense(const SystemGrid& Grid, ByteSink& Out, char Separator) {
    const std::int32_t n = Grid.LayoutOrder();
    detail::BufferedWriter out(Out);
    for (std::int32_t r = 1; r <= n; ++r) {
        const RowView row = Grid.Row(r);
        auto cell = row.begin();
        for (std::int32_t c = 1; c <= n + 1; ++c) {
            double v = 0;
            if (cell != row.end() && cell.Col() == c) {
                v = StoreDouble(cell.Number(Separator));
                ++cell;
            }
            out.PutDouble(v);
        }
    }
    out.Flush();
}

} // namespace zynt
