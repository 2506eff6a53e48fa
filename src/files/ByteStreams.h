#pragma once
// Byte sources and sinks under the file formats: a regular file or a buffer
// in memory (the fuzz targets and the tests read from memory).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "text/Extended.h"  // EInOutError

namespace zynt {

/// The page of the memory a copy goes to and comes from (ByteSource::PagePlace).
inline constexpr std::size_t kPageBytes = 4096;

/// A sequence of bytes of a known size, read from the start.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// The number of bytes, fixed when the source was opened.
    virtual std::uint64_t Size() const = 0;
    /// Reads up to Count bytes; fewer only at the end of the source.
    virtual std::size_t Read(char* Buffer, std::size_t Count) = 0;
    /// Goes back to the first byte.
    virtual void Rewind() = 0;
    /// A second reader of the same bytes from byte Offset on (its Size() is
    /// what lies after Offset), independent of this one's position, so that
    /// two parts are read at once; it lives no longer than this source.
    /// nullptr from a source that cannot give one.
    virtual std::unique_ptr<ByteSource> OpenAt(std::uint64_t /*Offset*/) const { return nullptr; }
    /// Where the next byte lies within a 4 KiB page of the place it is copied
    /// from: its offset in the file, or its address for bytes in memory. A
    /// reader puts what it reads at the same place within its own pages,
    /// where a copy runs at full speed (RecordIO.h, CopiesAtFullSpeed).
    virtual std::size_t PagePlace() const { return 0; }
};

/// A regular file (or a disk) opened for reading. Never reads more than the
/// size it had when it was opened. A missing file, a directory, a FIFO, a
/// socket or a character device raises EInOutError at once: the file is opened
/// without waiting, so a FIFO without a writer cannot hang the reader.
class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& FileName);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t Size() const override { return size_; }
    std::size_t Read(char* Buffer, std::size_t Count) override;
    void Rewind() override;
    std::unique_ptr<ByteSource> OpenAt(std::uint64_t Offset) const override;
    std::size_t PagePlace() const override { return static_cast<std::size_t>(pos_ % kPageBytes); }

private:
    std::string name_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;
};

/// Bytes held by the caller.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view Bytes) : bytes_(Bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t Read(char* Buffer, std::size_t Count) override;
    void Rewind() override { pos_ = 0; }
    std::unique_ptr<ByteSource> OpenAt(std::uint64_t Offset) const override {
        const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(Offset, bytes_.size()));
        return std::make_unique<MemorySource>(bytes_.substr(at));
    }
    std::size_t PagePlace() const override { return reinterpret_cast<std::uintptr_t>(bytes_.data() + pos_) % kPageBytes; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

/// Where a writer puts its bytes.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const char* Data, std::size_t Count) = 0;
};

/// Collects the bytes in a string.
class StringSink : public ByteSink {
public:
    void Write(const char* Data, std::size_t Count) override { Bytes.append(Data, Count); }
    std::string Bytes;
};

} // namespace zynt
