#pragma once
// Work over the rows of a grid or a file, on every core.

#include <cstdint>
#include <functional>

namespace zynt {

/// The most threads ForEachRowInParallel uses: the machine's, at most 8.
unsigned ParallelRowThreads();

/// Runs Body(i, Worker) for i = 0 … Count − 1 on up to ParallelRowThreads()
/// threads (Worker numbers them from 0) when Work, about the cells in all,
/// makes it worth starting threads; else on the calling thread, as Worker 0.
/// Bodies must touch disjoint data. After a failure the remaining rows are
/// skipped and the error of the lowest failing row is rethrown once every
/// thread has stopped.
void ForEachRowInParallel(std::int32_t Count, std::uint64_t Work,
                          const std::function<void(std::int32_t Row, unsigned Worker)>& Body);

} // namespace zynt
