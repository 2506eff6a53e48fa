#include "storage/MemoryGuard.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zynt {

namespace {

constexpr std::uint64_t kUnknown = kNoMemoryLimit;
/// cgroup v1 writes "no limit" as the largest page-aligned counter (about 2^63).
constexpr std::uint64_t kV1Unlimited = std::uint64_t{1} << 62;

std::atomic<std::uint64_t> gLimitForTesting{0};

bool IsFolder(const std::string& Path) {
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& Path) {
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// MemAvailable of meminfo in bytes; kUnknown when it cannot be read.
std::uint64_t MemAvailable(const std::string& Proc) {
    std::ifstream meminfo(Proc + "/meminfo");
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
std::uint64_t ReadCgroupValue(const std::string& Path) {
    std::ifstream file(Path);
    std::uint64_t value = 0;
    if (file >> value) return value;
    return kUnknown;
}

/// The value of Key in a memory.stat file; 0 when it is not there.
std::uint64_t ReadStat(const std::string& Path, const std::string& Key) {
    std::ifstream stat(Path);
    std::string key;
    std::uint64_t value = 0;
    while (stat >> key >> value) {
        if (key == Key) return value;
    }
    return 0;
}

/// The file names of one cgroup version's memory controller.
struct ControllerFiles {
    const char* Limit;
    const char* Usage;
    const char* InactiveFile;  // in memory.stat, counted over the group and its children
    std::uint64_t Unlimited;   // a limit from here on is none
};

constexpr ControllerFiles kV1{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file", kV1Unlimited};
constexpr ControllerFiles kV2{"memory.max", "memory.current", "inactive_file", kUnknown};

/// What the limit of the group in Folder still allows; kUnknown without one.
std::uint64_t GroupHeadroom(const std::string& Folder, const ControllerFiles& Files) {
    const std::uint64_t limit = ReadCgroupValue(Folder + "/" + Files.Limit);
    if (limit == kUnknown || limit >= Files.Unlimited) return kUnknown;
    std::uint64_t used = ReadCgroupValue(Folder + "/" + Files.Usage);
    if (used == kUnknown) return kUnknown;
    // Inactive file pages are charged to the group but are given back on demand.
    used -= std::min(used, ReadStat(Folder + "/memory.stat", Files.InactiveFile));
    return used >= limit ? 0 : limit - used;
}

/// The tightest headroom of the group Path under Mount and of its parents.
/// A level missing under the mount is skipped: a container that sees only
/// its own part of the tree has its group at the mount's root.
std::uint64_t TightestHeadroom(const std::string& Mount, std::string Path, const ControllerFiles& Files) {
    std::uint64_t least = kUnknown;
    while (!Path.empty() && Path.back() == '/') Path.pop_back();
    for (;;) {
        const std::string folder = Mount + Path;
        if (IsFolder(folder)) least = std::min(least, GroupHeadroom(folder, Files));
        if (Path.empty()) break;
        Path.erase(Path.rfind('/'));
    }
    return least;
}

/// The memory headroom of every cgroup the process belongs to, from the lines
/// "ID:CONTROLLERS:PATH" of /proc/self/cgroup.
std::uint64_t CgroupHeadroom(const MemoryRoots& Roots) {
    std::ifstream groups(Roots.Proc + "/self/cgroup");
    std::uint64_t least = kUnknown;
    std::string line;
    while (std::getline(groups, line)) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (path.empty() || path[0] != '/') continue;
        if (id == "0" && controllers.empty()) {
            // the unified hierarchy: mounted at the root, or beside v1 in "unified"
            const std::string mount =
                IsFile(Roots.Cgroup + "/cgroup.controllers") ? Roots.Cgroup : Roots.Cgroup + "/unified";
            least = std::min(least, TightestHeadroom(mount, path, kV2));
            continue;
        }
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');) {
            if (name == "memory") least = std::min(least, TightestHeadroom(Roots.Cgroup + "/memory", path, kV1));
        }
    }
    return least;
}

} // namespace

std::uint64_t MemoryHeadroom(const MemoryRoots& Roots) {
    return std::min(MemAvailable(Roots.Proc), CgroupHeadroom(Roots));
}

std::uint64_t AvailableMemory() {
    const std::uint64_t pinned = gLimitForTesting.load(std::memory_order_relaxed);
    if (pinned != 0) return pinned;
    static const MemoryRoots machine;
    return MemoryHeadroom(machine);
}

void EnsureMemoryFor(std::uint64_t Bytes) {
    if (Bytes > AvailableMemory()) throw std::bad_alloc();
}

ScopedMemoryLimit::ScopedMemoryLimit(std::uint64_t Bytes)
    : previous_(gLimitForTesting.exchange(Bytes, std::memory_order_relaxed)) {}

ScopedMemoryLimit::~ScopedMemoryLimit() { gLimitForTesting.store(previous_, std::memory_order_relaxed); }

} // namespace zynt
