#pragma once
// Shared helpers of the storage tests: a pinned Precision, the temporary
// folder, file reading, the entry pool's held slabs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/Items.h"
#include "support/TempDir.h"

namespace zynt::test {

/// Sets Precision for one test and puts the old value back.
class PrecisionScope {
public:
    explicit PrecisionScope(std::uint16_t P) : old_(Precision.load()) { Precision.store(P); }
    ~PrecisionScope() { Precision.store(old_); }

private:
    std::uint16_t old_;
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
