#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "files/FileFormats.h"
#include "files/RecordIO.h"
#include "text/NumberText.h"

namespace zynt {

namespace {

// From this many records on (32 MB), a file is read on two threads.
constexpr std::uint64_t kTwoThreadRecords = std::uint64_t{1} << 22;

/// The records of row i: its band clipped to the matrix, then the free term.
std::uint64_t BandRecords(std::int64_t I, std::int64_t N, std::int64_t M) {
    return static_cast<std::uint64_t>(std::min(N - 1, I + M) - std::max<std::int64_t>(0, I - M) + 2);
}

} // namespace

SystemGrid ReadBand(ByteSource& In, char Separator) {
    const std::uint64_t records = In.Size() / 8;
    if (records == 0) detail::RaiseShortFile();
    detail::BufferedReader in(In);

    // the header is the half band width; the widest band any order can have
    // is MaxOrder − 1, so anything else is no band file
    const double header = in.ReadDouble();
    if (!std::isfinite(header)) detail::RaiseBadValue();
    const double width = std::nearbyint(header);  // halves to the even neighbour
    if (width < 0 || width > SystemGrid::MaxOrder - 1) throw EInOutError("Invalid band width in file");
    const auto m = static_cast<std::uint64_t>(width);

    // n := (N − 1 + m·(m+1)) / (2m + 2), rounded to nearest, halves to even
    const std::uint64_t numerator = records - 1 + m * (m + 1);
    const std::uint64_t denominator = 2 * m + 2;
    std::uint64_t order = numerator / denominator;
    const std::uint64_t rest = numerator % denominator;
    if (2 * rest > denominator || (2 * rest == denominator && order % 2 == 1)) ++order;
    if (order < static_cast<std::uint64_t>(SystemGrid::MinOrder) ||
        order > static_cast<std::uint64_t>(SystemGrid::MaxOrder))
        throw EOrderError();
    const auto n = static_cast<std::int32_t>(order);

    std::uint64_t needed = 1;
    for (std::int64_t i = 0; i < n; ++i) needed += BandRecords(i, n, static_cast<std::int64_t>(m));
    if (records < needed) detail::RaiseShortFile();

    // A large file's later rows are read on a second thread from where they
    // begin, into rows of their own, which join the grid once both are done.
    const auto w = static_cast<std::int32_t>(m);
    std::int32_t split = n;
    std::uint64_t splitRecord = 1;
    if (needed - 1 >= kTwoThreadRecords && DefaultSolverThreads() > 1) {
        split = 0;
        while (split < n && 2 * (splitRecord - 1) < needed - 1)
            splitRecord += BandRecords(split++, n, static_cast<std::int64_t>(m));
    }
    std::unique_ptr<ByteSource> later = split < n ? In.OpenAt(splitRecord * 8) : nullptr;
    detail::EnsureMemoryForNumbers(static_cast<std::uint64_t>(n), needed - 1,
                                   later ? 2 * detail::IoChunk : detail::IoChunk);

    SystemGrid grid(n);
    const std::uint64_t gridBytes = SystemGrid::MemoryForNumbers(static_cast<std::uint64_t>(n), needed - 1, false);
    // rows From … To − 1 from Source, at the first record of row From, each to Put(grid row, its cells);
    // a row's records (its band, then the free term) are read in one piece
    // and go into the row as a run where all of them are stored numbers
    const auto readRows = [&](detail::BufferedReader& Source, std::int32_t From, std::int32_t To, const auto& Put,
                              const std::atomic<bool>* Abort) {
        const std::unique_ptr<detail::RowArena> arena =
            detail::RowArena::Worth(gridBytes) ? std::make_unique<detail::RowArena>() : nullptr;
        std::vector<double> records(2 * static_cast<std::size_t>(w) + 2);
        for (std::int32_t i = From; i < To; ++i) {
            if (Abort != nullptr && Abort->load(std::memory_order_relaxed)) return;
            const std::int32_t first = std::max(0, i - w);
            const auto count = static_cast<std::size_t>(std::min(n - 1, i + w) - first + 1);
            Source.ReadExact(reinterpret_cast<char*>(records.data()), (count + 1) * sizeof(double));
            const std::size_t filled = detail::CountStored(records.data(), count + 1);
            if (filled == 0) continue;
            // with room for the "X" column, where a run's unknowns go (SystemGrid::SetCell)
            detail::RowRef row =
                detail::RowRef::NumberRow(detail::CellRow::Kind::Doubles, filled + 1, Separator, arena.get());
            if (filled == count + 1) {
                row.AppendRun(first + 1, records.data(), count);
            } else {
                for (std::size_t k = 0; k < count; ++k)
                    if (detail::IsStored(records[k])) row.Append(first + 1 + static_cast<std::int32_t>(k), records[k]);
            }
            if (detail::IsStored(records[count])) row.Append(n + 1, records[count]);
            Put(i + 1, std::move(row));
        }
    };
    const auto intoGrid = [&grid](std::int32_t Row, detail::RowRef Cells) {
        if (Cells) grid.SetBuiltRow(Row, std::move(Cells));
    };
    std::unique_ptr<TWorkTeam> team;
    if (later) {
        try {
            team = std::make_unique<TWorkTeam>(1);
        } catch (const std::system_error&) {
            // no thread to be had: this one reads every row
        }
    }
    if (!team || team->Size() < 2) {
        readRows(in, 0, n, intoGrid, nullptr);
        return grid;
    }
    detail::RowRefs laterRows(static_cast<std::size_t>(n - split));
    std::atomic<bool> abort{false};
    // A fault in the first part is raised before one in the second, as a
    // reading from the start meets them.
    team->Run(
        [&](unsigned Member) {
            if (Member == 0) return readRows(in, 0, split, intoGrid, &abort);
            detail::BufferedReader second(*later);
            const auto keep = [&](std::int32_t Row, detail::RowRef Cells) {
                laterRows[static_cast<std::size_t>(Row - 1 - split)] = std::move(Cells);
            };
            readRows(second, split, n, keep, &abort);
        },
        abort);
    for (std::int32_t i = split; i < n; ++i)
        intoGrid(i + 1, std::move(laterRows[static_cast<std::size_t>(i - split)]));
    return grid;
}

void WriteBand(const SystemGrid& Grid, ByteSink& Out, char Separator) {
    const std::int32_t n = Grid.LayoutOrder();

    // m: the largest |i − j| over the nonzero coefficients; free terms do not count
    std::int32_t m = 0;
    for (std::int32_t r = 1; r <= n; ++r) {
        const RowView row = Grid.Row(r);
        for (auto cell = row.begin(); cell != row.end() && cell.Col() <= n; ++cell)
            if (cell.Number(Separator) != 0) m = std::max(m, std::abs(r - cell.Col()));
    }

    detail::BufferedWriter out(Out);
    out.PutDouble(m);
    for (std::int32_t i = 0; i < n; ++i) {
        const RowView row = Grid.Row(i + 1);
        auto cell = row.begin();
        const std::int32_t first = std::max(0, i - m);
        const std::int32_t last = std::min(n - 1, i + m);
        while (cell != row.end() && cell.Col() < first + 1) ++cell;
        for (std::int32_t j = first; j <= last; ++j) {
            double v = 0;
            if (cell != row.end() && cell.Col() == j + 1) {
                v = StoreDouble(cell.Number(Separator));
                ++cell;
            }
            out.PutDouble(v);
        }
        while (cell != row.end() && cell.Col() < n + 1) ++cell;
        double b = 0;
        if (cell != row.end() && cell.Col() == n + 1) b = StoreDouble(cell.Number(Separator));
        out.PutDouble(b);
    }
    out.Flush();
}

} // namespace zynt
