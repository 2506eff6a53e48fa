#pragma once
// Building grid rows on every core (internal to the file readers).

#include <cstdint>
#include <functional>

#include "files/RecordIO.h"

namespace zynt::detail {

/// Runs Body(i, Collector) for i = 0 … Count − 1, on up to all cores when
/// Work (about the cells in all) makes it worth starting threads; each thread
/// has its own collector. Bodies must touch disjoint data. After a failure
/// the remaining rows are skipped and the error of the lowest failing row is
/// rethrown once every thread has stopped.
void ForEachRow(std::int32_t Count, std::uint64_t Work,
                const std::function<void(std::int32_t, RowCollector&)>& Body);

} // namespace zynt::detail
