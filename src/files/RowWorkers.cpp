/*
 * Spreads a loop over rows across up to eight threads, or runs it on the caller's thread when the
 * job is small. The threads, the caller's among them, draw batches of consecutive rows from one
 * shared counter until it passes the end or a row throws. Errors are recorded under a mutex, and
 * the caller rethrows after joining its helpers.
 */
#include "files/RowWorkers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace zynt::detail {

namespace {
// Below this many cells a second thread costs more than it saves.
constexpr std::uint64_t kThreadedWork = 1 << 16;
constexpr std::int32_t kRowsPerTake = 4;
constexpr unsigned kMaxThreads = 8;
} // namespace

void ForEachRow(std::int32_t Count, std::uint64_t Work,
                const std::function<void(std::int32_t, RowCollector&)>& Body) {
    const unsigned threads = std::min(std::thread::hardware_concurrency(), kMaxThreads);
    // hardware_concurrency may return 0 for an unknown count, which lands here too.
    if (threads < 2 || Work < kThreadedWork || Count < 2 * kRowsPerTake) {
        RowCollector collector;
        for (std::int32_t i = 0; i < Count; ++i) Body(i, collector);
        return;
    }
    std::atomic<std::int32_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::int32_t failedRow = Count;
    std::exception_ptr error;
    const auto work = [&] {
        RowCollector collector;
        // Tested only between batches: a batch once taken runs to its end or its own failure.
        // Batches go out in ascending order, so every row below a failing one is already taken and
        // the lowest failure is still found.
        while (!failed.load(std::memory_order_relaxed)) {
            const std::int32_t first = next.fetch_add(kRowsPerTake, std::memory_order_relaxed);
            if (first >= Count) return;
            // With Count = 10 the batches start at 0, 4 and 8, and the last covers rows 8 and 9.
            for (std::int32_t i = first; i < std::min(first + kRowsPerTake, Count); ++i) {
                try {
                    Body(i, collector);
                } catch (...) {
                    std::lock_guard<std::mutex> guard(lock);
                    if (i < failedRow) {
                        failedRow = i;
                        error = std::current_exception();
                    }
                    failed.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // fewer helpers, or none: the rows are shared among those that started
    }
    // The caller takes batches as well, so the rows get done even if no helper started.
    work();
    for (std::thread& helper : helpers) helper.join();
    if (error) std::rethrow_exception(error);
}

} // namespace zynt::detail
