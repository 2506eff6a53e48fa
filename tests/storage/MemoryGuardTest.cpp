// The memory guard on fake /proc and /sys/fs/cgroup trees: the tightest limit
// of the process's own cgroup and its parents, under cgroup v1 and v2.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "StorageTestUtil.h"
#include "storage/MemoryGuard.h"

namespace zynt {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
// what cgroup v1 shows for "no limit"
const std::string kV1NoLimit = "9223372036854771712";

/// A file of the fake tree: its path under the scratch folder and its text.
using FakeFile = std::pair<std::string, std::string>;

// One scenario: the files to create and the headroom in bytes they must lead to. Name becomes part
// of the test's name, so it has to be unique and free of spaces and punctuation.
struct TreeCase {
    const char* Name;
    std::vector<FakeFile> Files;
    std::uint64_t Expected;
};

// Takes bytes and writes kB as the kernel does, so 8 GiB becomes 8388608 kB; an amount that is not
// a multiple of 1024 would be rounded down. MemFree stays at 1000000 kB, about 976 MiB, so code
// that read it instead of MemAvailable would fail the case that expects 2 GiB.
std::string Meminfo(std::uint64_t Available) {
    return "MemTotal:       25165824 kB\nMemFree:         1000000 kB\nMemAvailable:   " +
           std::to_string(Available / 1024) + " kB\n";
}

class FakeTree : public ::testing::TestWithParam<TreeCase> {};

// Writes the case's files into a fresh folder and points the guard at that folder instead of the
// real system trees. A case without files leaves both roots missing, which must give
// kNoMemoryLimit rather than an error.
TEST_P(FakeTree, GivesTheTightestHeadroom) {
    test::TempDir dir;
    for (const auto& [path, text] : GetParam().Files) {
        const fs::path file = dir.File(path);
        // An ofstream does not create folders, and a failed open would pass silently here, leaving
        // the case without that file.
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the guard reads it.
        std::ofstream(file) << text;
    }
    const MemoryRoots roots{dir.File("proc"), dir.File("cgroup")};
    EXPECT_EQ(MemoryHeadroom(roots), GetParam().Expected);
}

// Headroom at each level is the limit less usage, with inactive file cache not counted as used,
// and the smallest figure wins. In the first case the parent gives 1024 - (600 - 100) = 524 MiB;
// its total_inactive_file counts, not inactive_file. In the nested v2 case the parent gives 2048 -
// (1536 - 256) = 768 MiB, while the child has no limit. Where usage is one byte over the limit,
// the result is 0 and must not wrap round to a huge number. The container's group path does not
// exist under the mount, so the files at its root decide.
INSTANTIATE_TEST_SUITE_P(
    MemoryGuard, FakeTree,
    ::testing::Values(
        TreeCase{"V1LimitOfAParentGroup",
                 {{"proc/meminfo", Meminfo(8 * GiB)},
                  {"proc/self/cgroup", "5:cpu,cpuacct:/slice/job\n4:memory:/slice/job\n0::/\n"},
                  {"cgroup/memory/memory.limit_in_bytes", kV1NoLimit},
                  {"cgroup/memory/memory.usage_in_bytes", std::to_string(20 * GiB)},
                  {"cgroup/memory/slice/memory.limit_in_bytes", std::to_string(GiB)},
                  {"cgroup/memory/slice/memory.usage_in_bytes", std::to_string(600 * MiB)},
                  {"cgroup/memory/slice/memory.stat", "cache 0\ninactive_file 1\ntotal_inactive_file " +
                                                          std::to_string(100 * MiB) + "\n"},
                  {"cgroup/memory/slice/job/memory.limit_in_bytes", kV1NoLimit},
                  {"cgroup/memory/slice/job/memory.usage_in_bytes", std::to_string(10 * MiB)}},
                 GiB - 500 * MiB},
        TreeCase{"V1LimitOfTheGroupItself",
                 {{"proc/meminfo", Meminfo(8 * GiB)},
                  {"proc/self/cgroup", "4:memory:/job\n"},
                  {"cgroup/memory/job/memory.limit_in_bytes", std::to_string(512 * MiB)},
                  {"cgroup/memory/job/memory.usage_in_bytes", std::to_string(12 * MiB)}},
                 500 * MiB},
        TreeCase{"NestedV2TheParentIsTighter",
                 {{"proc/meminfo", Meminfo(8 * GiB)},
                  {"proc/self/cgroup", "0::/user.slice/app.scope\n"},
                  {"cgroup/cgroup.controllers", "cpu memory\n"},
                  {"cgroup/user.slice/memory.max", std::to_string(2 * GiB)},
                  {"cgroup/user.slice/memory.current", std::to_string(GiB + 512 * MiB)},
                  {"cgroup/user.slice/memory.stat", "anon 1\ninactive_file " + std::to_string(256 * MiB) + "\n"},
                  {"cgroup/user.slice/app.scope/memory.max", "max\n"},
                  {"cgroup/user.slice/app.scope/memory.current", std::to_string(100 * MiB)}},
                 768 * MiB},
        TreeCase{"NestedV2TheChildIsTighter",
                 {{"proc/meminfo", Meminfo(8 * GiB)},
                  {"proc/self/cgroup", "0::/a/b\n"},
                  {"cgroup/cgroup.controllers", "memory\n"},
                  {"cgroup/a/memory.max", std::to_string(4 * GiB)},
                  {"cgroup/a/memory.current", std::to_string(GiB)},
                  {"cgroup/a/b/memory.max", std::to_string(GiB)},
                  {"cgroup/a/b/memory.current", std::to_string(GiB + 1)}},
                 0},
        TreeCase{"HybridV1MemoryBesideAnUnifiedTreeWithoutIt",
                 {{"proc/meminfo", Meminfo(8 * GiB)},
                  {"proc/self/cgroup", "4:memory:/job\n0::/job\n"},
                  {"cgroup/unified/cgroup.controllers", ""},
                  {"cgroup/unified/job/cgroup.procs", "1\n"},
                  {"cgroup/memory/job/memory.limit_in_bytes", std::to_string(3 * GiB)},
                  {"cgroup/memory/job/memory.usage_in_bytes", std::to_string(GiB)}},
                 2 * GiB},
        TreeCase{"AContainerSeesItsOwnGroupAtTheRoot",
                 // the path names the group on the host; inside only the mount's root is there
                 {{"proc/meminfo", Meminfo(8 * GiB)},
                  {"proc/self/cgroup", "0::/system.slice/docker-0123.scope\n"},
                  {"cgroup/cgroup.controllers", "memory\n"},
                  {"cgroup/memory.max", std::to_string(GiB)},
                  {"cgroup/memory.current", std::to_string(256 * MiB)}},
                 768 * MiB},
        TreeCase{"MemAvailableIsTighterThanEveryLimit",
                 {{"proc/meminfo", Meminfo(300 * MiB)},
                  {"proc/self/cgroup", "4:memory:/job\n"},
                  {"cgroup/memory/job/memory.limit_in_bytes", std::to_string(GiB)},
                  {"cgroup/memory/job/memory.usage_in_bytes", "0"}},
                 300 * MiB},
        TreeCase{"NothingReadable", {}, kNoMemoryLimit}),
    [](const auto& info) { return std::string(info.param.Name); });

// Runs against the real machine, so only bounds can be checked: a figure below kNoMemoryLimit
// shows that at least one source was read.
TEST(MemoryGuard, TheMachineHasAFigure) {
    const std::uint64_t available = AvailableMemory();
    EXPECT_GT(available, 0u);
    EXPECT_LT(available, kNoMemoryLimit);
    // The figure was just found to be below kNoMemoryLimit, so a request of that size cannot fit
    // on this machine.
    EXPECT_THROW(EnsureMemoryFor(kNoMemoryLimit), std::bad_alloc);
}

} // namespace
} // namespace zynt
