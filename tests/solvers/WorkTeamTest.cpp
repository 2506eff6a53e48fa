#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "solvers/WorkTeam.h"

namespace zynt {
namespace {

// Counts from one row to many takes per member, with remainders, on one
// thread (too little work) and on a team.
struct RowsCase {
    std::int32_t Count;
    std::uint64_t Work;
};
const RowsCase kRowsCases[] = {{0, 1 << 20}, {1, 1 << 20}, {7, 1 << 20}, {9, 1 << 20}, {1000, 10},
                               {1000, 1 << 20}, {4099, 1 << 20}, {65535, 1 << 26}};

TEST(ForEachRowInParallel, EveryRowOnceWhateverTheTakes) {
    for (const RowsCase& c : kRowsCases) {
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(c.Count));
        ForEachRowInParallel(c.Count, c.Work, [&](std::int32_t Row, unsigned) {
            seen[static_cast<std::size_t>(Row)].fetch_add(1, std::memory_order_relaxed);
        });
        for (std::int32_t i = 0; i < c.Count; ++i)
            ASSERT_EQ(seen[static_cast<std::size_t>(i)].load(), 1) << "count " << c.Count << ", row " << i;
    }
}

TEST(ForEachRowInParallel, TheLowestFailingRowIsRaised) {
    // rows failing in two members' takes: the lower one wins, whichever thread ends first
    for (const std::int32_t count : {100, 4099, 65535}) {
        const std::int32_t low = count / 3;
        const std::int32_t high = count - 2;
        try {
            ForEachRowInParallel(count, 1 << 26, [&](std::int32_t Row, unsigned) {
                if (Row == low || Row == high) throw std::runtime_error(std::to_string(Row));
            });
            FAIL() << "no failure raised for count " << count;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), std::to_string(low)) << "count " << count;
        }
    }
}

// The work beside a run is a help: its failure stays with it.
TEST(TIdleCoreWork, AFailingWorkEndsQuietly) {
    std::atomic<int> calls{0};
    {
        const TIdleCoreWork beside([&](const std::atomic<bool>&) {
            ++calls;
            throw std::bad_alloc();
        });
    }
    { const TIdleCoreWork none{TIdleWork{}}; }
    EXPECT_EQ(calls.load(), DefaultSolverThreads() > 1 ? 1 : 0);
}

} // namespace
} // namespace zynt
