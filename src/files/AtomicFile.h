#pragma once
// AtomicFile: a file that replaces its target only when it is complete.
//
// The bytes go to a temporary file in the target's folder; Commit() flushes
// it to the disk and renames it over the target. Until then the old file is
// untouched, and a writer that fails (or is destroyed without Commit) removes
// the temporary file, so a failed save never costs the file it was to replace.

#include <cstdint>
#include <string>

#include "files/ByteStreams.h"

namespace zynt {

class AtomicFile : public ByteSink {
public:
    /// Creates the temporary file beside FileName; EInOutError when it cannot.
    explicit AtomicFile(const std::string& FileName);
    ~AtomicFile() override;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(const char* Data, std::size_t Count) override;
    /// Flushes and renames the temporary file over the target.
    void Commit();
    /// The temporary file's name (empty once committed or discarded).
    const std::string& TemporaryName() const { return tempName_; }

    /// Test hooks: the write that would take the total past Bytes fails, or
    /// the final rename fails. -1 / false switch them off.
    static void FailWritesAfterForTesting(std::int64_t Bytes);
    static void FailCommitForTesting(bool Fail);

private:
    void Discard() noexcept;

    std::string target_;
    std::string tempName_;
    int fd_ = -1;
    std::uint64_t written_ = 0;
};

} // namespace zynt
