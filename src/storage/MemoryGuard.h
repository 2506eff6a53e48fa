#pragma once
// Memory guard: Linux overcommits, so a large allocation may "succeed" and the
// process be killed later. Solvers ask before they allocate their storage.
//
// The memory available is the least of MemAvailable (/proc/meminfo) and what
// every memory limit above the process still allows: the process's own cgroup
// is read from /proc/self/cgroup, and that group and each of its parents is
// asked, under cgroup v1 (memory.limit_in_bytes less memory.usage_in_bytes) as
// under v2 (memory.max less memory.current). Page cache that the group would
// give back on demand (inactive file pages) does not count as used.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace zynt {

/// What the program says when memory runs out (std::bad_alloc): the closing
/// line of a run, the message of a command, zynt-solve's error line.
inline constexpr const char* OutOfMemoryText = "Недостаточно памяти";

/// Raises std::bad_alloc when Bytes do not fit in the memory available
/// (or the limit set for tests).
void EnsureMemoryFor(std::uint64_t Bytes);

/// The memory a solver may still take, in bytes.
std::uint64_t AvailableMemory();

/// Test hook: while it lives, AvailableMemory() reports Bytes instead of the
/// machine's figure, so a test can play a small machine (0 returns to the
/// machine's figure). The limit in force before comes back when it ends.
class ScopedMemoryLimit {
public:
    explicit ScopedMemoryLimit(std::uint64_t Bytes);
    ~ScopedMemoryLimit();
    ScopedMemoryLimit(const ScopedMemoryLimit&) = delete;
    ScopedMemoryLimit& operator=(const ScopedMemoryLimit&) = delete;

private:
    std::uint64_t previous_;
};

/// Where the figures are read: the proc file system and the folder the cgroup
/// file systems are mounted in (v2 in it or in its "unified", v1's memory
/// controller in its "memory"). A test points them at a tree of its own.
struct MemoryRoots {
    std::string Proc = "/proc";
    std::string Cgroup = "/sys/fs/cgroup";
};

/// No limit known (no figure could be read).
inline constexpr std::uint64_t kNoMemoryLimit = std::numeric_limits<std::uint64_t>::max();

/// The memory left under the roots' figures: the least of MemAvailable and the
/// headroom of each limited cgroup from the process's own up to the root.
std::uint64_t MemoryHeadroom(const MemoryRoots& Roots);

} // namespace zynt
