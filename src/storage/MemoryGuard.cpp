#include "storage/MemoryGuard.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string>

namespace zynt {

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

std::atomic<std::uint64_t> gLimitForTesting{0};

/// MemAvailable of /proc/meminfo in bytes; kUnknown when it cannot be read.
std::uint64_t MemAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        if (line.rfind("MemAvailable:", 0) != 0) continue;
        std::istringstream fields(line.substr(13));
        std::uint64_t kib = 0;
        if (fields >> kib) return kib * 1024;
        break;
    }
    return kUnknown;
}

/// One number from a cgroup file; kUnknown for "max" or an unreadable file.
std::uint64_t ReadCgroupValue(const char* Path) {
    std::ifstream file(Path);
    std::uint64_t value = 0;
    if (file >> value) return value;
    return kUnknown;
}

/// What the memory limit of our cgroup (v2) still allows; kUnknown without one.
/// A container sees the whole machine in /proc/meminfo but is killed at its limit.
std::uint64_t CgroupHeadroom() {
    const std::uint64_t limit = ReadCgroupValue("/sys/fs/cgroup/memory.max");
    if (limit == kUnknown) return kUnknown;
    std::uint64_t used = ReadCgroupValue("/sys/fs/cgroup/memory.current");
    if (used == kUnknown) return kUnknown;
    // Inactive file pages are charged to the group but are given back on demand.
    std::ifstream stat("/sys/fs/cgroup/memory.stat");
    std::string key;
    std::uint64_t value = 0;
    while (stat >> key >> value) {
        if (key == "inactive_file") {
            used -= std::min(used, value);
            break;
        }
    }
    return used >= limit ? 0 : limit - used;
}

} // namespace

std::uint64_t AvailableMemory() {
    const std::uint64_t pinned = gLimitForTesting.load(std::memory_order_relaxed);
    if (pinned != 0) return pinned;
    return std::min(MemAvailable(), CgroupHeadroom());
}

void EnsureMemoryFor(std::uint64_t Bytes) {
    if (Bytes > AvailableMemory()) throw std::bad_alloc();
}

void SetMemoryLimitForTesting(std::uint64_t Bytes) { gLimitForTesting.store(Bytes, std::memory_order_relaxed); }

} // namespace zynt
