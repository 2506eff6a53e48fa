#pragma once
// The swap file of the band methods that keep only a window of rows in memory.
//
// A file of 10-byte records without header, each record the first 10 bytes of
// an 80-bit extended number as the x87 stores it (64-bit significand, then
// sign and biased exponent, little-endian). Rows are written as groups of a
// fixed number of records in row order and read back group by group in
// descending order.
//
// Every run gets a file of its own in the current directory, created
// exclusively (never through a link) under a name no other run holds
// ("matr-<pid>-<random>.tmp"), so two calculations in the same folder never
// share one. The name is removed as soon as the file is open: the run keeps
// only the descriptor, so however it ends (a signal that kills the process
// included) the system frees the file, and nothing is left in the folder.
// Every operation that fails raises EInOutError naming the file and the cause.
//
// Writes are buffered and appended; reads fill a block that ends at the group
// asked for, so descending groups cost one read per block, not per record.

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "text/Extended.h"

namespace zynt {

/// The bytes of one record.
inline constexpr std::size_t kSwapRecordBytes = 10;
static_assert(std::endian::native == std::endian::little, "swap records are the little-endian x87 layout");

class TSwapFile {
public:
    /// Creates the run's empty file. GroupRecords is the number of records the
    /// reader takes after each Seek; it only sizes the read-back block.
    explicit TSwapFile(std::uint32_t GroupRecords);
    /// Closes the file if it is still open; never throws.
    ~TSwapFile();
    TSwapFile(const TSwapFile&) = delete;
    TSwapFile& operator=(const TSwapFile&) = delete;

    /// The name the file was created under (gone from the folder once created).
    const std::string& FileName() const { return name_; }
    /// The open file (-1 once erased): the only way left to its bytes.
    int Descriptor() const { return fd_; }

    /// Empties the file and starts appending at record 0.
    void Rewrite();
    /// Appends one record at the end of the file.
    void Write(Extended Value) {
        if (out_.size() - used_ < kSwapRecordBytes) [[unlikely]]
            Flush();
        std::memcpy(out_.data() + used_, &Value, kSwapRecordBytes);
        used_ += kSwapRecordBytes;
    }
    /// Writes out what is buffered; the file then holds every record appended.
    void CloseWrite();

    /// Positions the reader on record Record.
    void Seek(std::uint64_t Record);
    /// The record at the reader's position; the position moves on by one.
    /// Reading beyond the end of the file raises EInOutError.
    Extended Read() {
        if (pos_ < inStart_ || pos_ + kSwapRecordBytes > inStart_ + inLen_) [[unlikely]]
            Fill();
        Extended v = 0;
        std::memcpy(&v, in_.data() + (pos_ - inStart_), kSwapRecordBytes);
        pos_ += kSwapRecordBytes;
        return v;
    }

    /// The file's size in records (what has been written out).
    std::uint64_t RecordCount() const { return size_ / kSwapRecordBytes; }

    /// Closes the file now; a failure raises EInOutError.
    void Erase();

    /// System calls made so far (for tests and the benchmark).
    std::uint64_t WriteCalls() const { return writeCalls_; }
    std::uint64_t ReadCalls() const { return readCalls_; }

private:
    void Flush();
    void Fill();
    [[noreturn]] void Fail(const char* What, int Error) const;
    [[noreturn]] void Fail(const char* What, const std::string& Reason) const;

    std::string name_;
    int fd_ = -1;
    std::uint64_t size_ = 0;        // bytes in the file
    std::uint64_t groupBytes_ = 0;  // bytes the reader takes after a Seek
    std::vector<unsigned char> out_;
    std::size_t used_ = 0;          // buffered bytes not yet written
    std::vector<unsigned char> in_;
    std::uint64_t inStart_ = 0;     // file offset of in_[0]
    std::uint64_t inLen_ = 0;       // bytes loaded into in_
    std::uint64_t pos_ = 0;         // reader position in bytes
    std::uint64_t writeCalls_ = 0;
    std::uint64_t readCalls_ = 0;
};

/// The operations of a swap file that a test can make fail. Delete is the
/// file's release: its name removed after the creation, or its descriptor
/// closed by Erase.
enum class TSwapOperation { Create, Truncate, Write, Read, Delete };

/// Test hook while it lives: after Skip more successful operations of kind
/// Operation (by any swap file of the process), the next one fails as if the
/// system had refused it (disk full, access denied). One fault at a time; it
/// fires once. When the guard ends, a fault that has not fired is removed and
/// the one in force before comes back.
class ScopedSwapFault {
public:
    explicit ScopedSwapFault(TSwapOperation Operation, std::uint32_t Skip = 0);
    ~ScopedSwapFault();
    ScopedSwapFault(const ScopedSwapFault&) = delete;
    ScopedSwapFault& operator=(const ScopedSwapFault&) = delete;

private:
    int previousOperation_;
    std::int64_t previousSkip_;
};

/// Test hook while it lives: swap files are created under exactly this name
/// (no retry under another one). The name in force before (none: unique
/// names) comes back when it ends.
class ScopedSwapFileName {
public:
    explicit ScopedSwapFileName(const std::string& Name);
    ~ScopedSwapFileName();
    ScopedSwapFileName(const ScopedSwapFileName&) = delete;
    ScopedSwapFileName& operator=(const ScopedSwapFileName&) = delete;

private:
    std::string previous_;
};

} // namespace zynt
