#include <cmath>

#include "app/NumberText.h"
#include "files/FileFormats.h"
#include "files/RecordIO.h"

namespace zynt {

SystemGrid ReadDense(ByteSource& In, char Separator) {
    // the order comes from the length alone: N = n·(n+1) records
    const std::uint64_t records = In.Size() / 8;
    const long double root = (std::sqrt(4.0L * static_cast<long double>(records) + 1.0L) - 1.0L) / 2.0L;
    const long double rounded = std::nearbyint(root);
    if (rounded < SystemGrid::MinOrder || rounded > SystemGrid::MaxOrder) throw EOrderError();
    const auto n = static_cast<std::int32_t>(rounded);
    if (records < static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n + 1)) detail::RaiseShortFile();

    SystemGrid grid(n);
    detail::BufferedReader in(In);
    detail::RowCollector row;
    for (std::int32_t r = 1; r <= n; ++r) {
        for (std::int32_t c = 1; c <= n + 1; ++c) {
            const double v = in.ReadDouble();
            if (!std::isfinite(v)) detail::RaiseBadValue();
            if (v != 0) row.Add(c, FormatGeneral(v, Separator));
        }
        row.Flush(grid, r);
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
            if (cell != row.end() && (*cell).Col == c) {
                v = StoreDouble(StrToFloat((*cell).Text, Separator));
                ++cell;
            }
            out.PutDouble(v);
        }
    }
    out.Flush();
}

} // namespace zynt
