/*
 * Shares a row loop among the calling thread and short-lived helpers, or runs it plainly when the
 * job is small. Threads claim blocks of rows from one atomic counter, so faster threads simply
 * take more. A failure stops further claims, and its error is rethrown after all helpers have been
 * joined.
 */
#include "solvers/ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace zynt {

namespace {
// Below this many cells a second thread costs more than it saves.
constexpr std::uint64_t kThreadedWork = 1 << 16;
constexpr std::int32_t kRowsPerTake = 4;
constexpr unsigned kMaxThreads = 8;
} // namespace

// hardware_concurrency may return 0 when the count is unknown; the lower bound turns that into 1,
// which selects the plain loop.
unsigned ParallelRowThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads); }

void ForEachRowInParallel(std::int32_t Count, std::uint64_t Work,
                          const std::function<void(std::int32_t Row, unsigned Worker)>& Body) {
    const unsigned threads = ParallelRowThreads();
    if (threads < 2 || Work < kThreadedWork || Count < 2 * kRowsPerTake) {
        for (std::int32_t i = 0; i < Count; ++i) Body(i, 0);
        return;
    }
    std::atomic<std::int32_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::int32_t failedRow = Count;
    std::exception_ptr error;
    const auto work = [&](unsigned Worker) {
        while (!failed.load(std::memory_order_relaxed)) {
            const std::int32_t first = next.fetch_add(kRowsPerTake, std::memory_order_relaxed);
            if (first >= Count) return;
            // A claimed block is not abandoned when another thread fails. Blocks are claimed in
            // rising order, so every row below a failing one is still tried unless a lower row
            // fails first, and the lowest failure is the one the plain loop would meet. With Count
            // = 10 the blocks are 0–3, 4–7 and 8–9.
            for (std::int32_t i = first; i < std::min(first + kRowsPerTake, Count); ++i) {
                try {
                    Body(i, Worker);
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
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work, t);
    } catch (const std::system_error&) {
        // fewer helpers, or none: the rows are shared among those that started
    }
    work(0);
    for (std::thread& helper : helpers) helper.join();
    if (error) std::rethrow_exception(error);
}

} // namespace zynt
