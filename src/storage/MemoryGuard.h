#pragma once
// Memory guard: Linux overcommits, so a large allocation may "succeed" and the
// process be killed later. Solvers ask before they allocate their storage.

#include <cstddef>
#include <cstdint>

namespace zynt {

/// Raises std::bad_alloc when Bytes do not fit in the memory available
/// (MemAvailable of /proc/meminfo, or the limit set for tests).
void EnsureMemoryFor(std::uint64_t Bytes);

/// The memory a solver may still take, in bytes.
std::uint64_t AvailableMemory();

/// Tests pin the available memory; 0 returns to the machine's figure.
void SetMemoryLimitForTesting(std::uint64_t Bytes);

} // namespace zynt
