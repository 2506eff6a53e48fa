#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "files/FileFormats.h"
#include "files/RecordIO.h"
#include "text/NumberText.h"

namespace zynt {

namespace {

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
    detail::EnsureMemoryForNumbers(static_cast<std::uint64_t>(n), needed - 1, detail::IoChunk);

    SystemGrid grid(n);
    const auto w = static_cast<std::int32_t>(m);
    detail::NumberCollector<double> row(SystemGrid::MemoryForNumbers(static_cast<std::uint64_t>(n), needed - 1, false));
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t last = std::min(n - 1, i + w);
        for (std::int32_t j = std::max(0, i - w); j <= last; ++j) {
            const double v = in.ReadDouble();
            if (!std::isfinite(v)) detail::RaiseBadValue();
            if (detail::IsStored(v)) row.Add(j + 1, v);
        }
        const double b = in.ReadDouble();
        if (!std::isfinite(b)) detail::RaiseBadValue();
        if (detail::IsStored(b)) row.Add(n + 1, b);
        row.Flush(grid, i + 1, Separator);
    }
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
