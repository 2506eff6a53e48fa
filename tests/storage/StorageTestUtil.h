#pragma once
// Shared helpers of the storage tests: a pinned Precision, a scratch folder,
// file reading, the entry pool's held slabs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/Items.h"

namespace zynt::test {

/// Sets Precision for one test and puts the old value back.
class PrecisionScope {
public:
    explicit PrecisionScope(std::uint16_t P) : old_(Precision.load()) { Precision.store(P); }
    ~PrecisionScope() { Precision.store(old_); }

private:
    std::uint16_t old_;
};

/// A fresh folder under the system's temporary directory, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');  // a parameterised test's name holds a slash
        path_ = std::filesystem::temp_directory_path() /
                ("zynt-storage-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + name);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& Name) const { return (path_ / Name).string(); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadAll(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Slabs held by the entry pool, in use or cached, once the calling thread's
/// empty current slabs and the cache are given back.
inline std::int64_t HeldSlabs() {
    TrimEntryPool();
    const TEntryPoolStats s = EntryPoolStats();
    return s.Slabs + s.CachedSlabs;
}

/// Sets the bound of the entry pool's slab cache for one test and puts the old one back.
class CacheLimitScope {
public:
    explicit CacheLimitScope(std::size_t Bytes) : old_(SetEntryPoolCacheLimit(Bytes)) {}
    ~CacheLimitScope() { SetEntryPoolCacheLimit(old_); }
    CacheLimitScope(const CacheLimitScope&) = delete;
    CacheLimitScope& operator=(const CacheLimitScope&) = delete;

private:
    std::size_t old_;
};

} // namespace zynt::test
