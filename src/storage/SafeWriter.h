#pragma once
// SafeWriter: the one way the program writes a file.
//
// The bytes go to a temporary file that is created exclusively, under a fresh
// random name, beside the target and never through a symbolic link; Commit()
// flushes it to the disk and renames it over the target. Until then the old
// file is untouched, and a writer that fails (or is destroyed without Commit)
// removes its temporary file. No name is ever fixed, so a link planted in the
// folder cannot redirect the write and two writers in one folder never meet.
//
// The target is the name exactly as given: a symbolic link of that name is
// replaced, not followed (a caller that wants to save through a link resolves
// it first). A directory, a device or a read-only file in the target's place
// is refused. Every failure raises EInOutError saying which file and why.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zynt {

class SafeWriter {
public:
    /// Creates the temporary file beside FileName.
    explicit SafeWriter(const std::string& FileName);
    ~SafeWriter();  // without Commit(): drops the temporary file silently
    SafeWriter(const SafeWriter&) = delete;
    SafeWriter& operator=(const SafeWriter&) = delete;

    void Write(const char* Data, std::size_t Count);
    void Write(std::string_view Text) { Write(Text.data(), Text.size()); }
    /// Writes out the buffer, flushes the file to the disk and renames it over the target.
    void Commit();

    /// The temporary file's name (empty once committed or discarded).
    const std::string& TemporaryName() const { return tempName_; }

private:
    void Flush();
    /// Count bytes straight to the file, however many calls it takes.
    void WriteAll(const char* Data, std::size_t Count);
    void Discard() noexcept;
    [[noreturn]] void Raise(int Error) const;

    std::string target_;
    std::string tempName_;
    int fd_ = -1;
    std::uint64_t written_ = 0;
    std::vector<char> buffer_;
};

/// Test hook for every writer of the process while it lives: the write that
/// would take a file's total past Bytes fails as a full disk does (-1: no
/// failure). The hook in force before comes back when it ends.
class ScopedWriteFailure {
public:
    explicit ScopedWriteFailure(std::int64_t Bytes);
    ~ScopedWriteFailure();
    ScopedWriteFailure(const ScopedWriteFailure&) = delete;
    ScopedWriteFailure& operator=(const ScopedWriteFailure&) = delete;

private:
    std::int64_t previous_;
};

/// Test hook for every writer of the process while it lives: the final rename
/// fails. The hook in force before comes back when it ends.
class ScopedCommitFailure {
public:
    ScopedCommitFailure();
    ~ScopedCommitFailure();
    ScopedCommitFailure(const ScopedCommitFailure&) = delete;
    ScopedCommitFailure& operator=(const ScopedCommitFailure&) = delete;

private:
    bool previous_;
};

} // namespace zynt
