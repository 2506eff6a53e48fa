#include "files/ByteStreams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/Extended.h"

namespace zynt {

namespace {

[[noreturn]] void RaiseFileError(const std::string& What, const std::string& Name, int Error) {
    throw EInOutError("Не удалось " + What + " «" + Name + "»: " + std::generic_category().message(Error));
}

/// Reads Count bytes of the open file Fd from byte At on, fewer only where
/// the file ends first (it shrank: the reader finds it short). Reading by
/// position leaves every other reader of the file in its place.
std::size_t ReadAt(int Fd, const std::string& Name, std::uint64_t At, char* Buffer, std::size_t Count) {
    std::size_t done = 0;
    while (done < Count) {
        const ssize_t got = ::pread(Fd, Buffer + done, Count - done, static_cast<off_t>(At + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            RaiseFileError("прочитать", Name, errno);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

/// The bytes of an open file from Offset to the size it had when it was
/// opened, read by position: the file's own reader keeps its place.
class FileSlice : public ByteSource {
public:
    FileSlice(int Fd, const std::string& Name, std::uint64_t Offset, std::uint64_t Size)
        : fd_(Fd), name_(Name), offset_(Offset), size_(Size) {}
    std::uint64_t Size() const override { return size_; }
    std::size_t Read(char* Buffer, std::size_t Count) override {
        if (Count > size_ - pos_) Count = static_cast<std::size_t>(size_ - pos_);
        const std::size_t done = ReadAt(fd_, name_, offset_ + pos_, Buffer, Count);
        pos_ += done;
        return done;
    }
    void Rewind() override { pos_ = 0; }
    std::unique_ptr<ByteSource> OpenAt(std::uint64_t Offset) const override {
        const std::uint64_t at = std::min(Offset, size_);
        return std::make_unique<FileSlice>(fd_, name_, offset_ + at, size_ - at);
    }
    std::size_t PagePlace() const override { return static_cast<std::size_t>((offset_ + pos_) % kPageBytes); }

private:
    int fd_;
    const std::string& name_;
    std::uint64_t offset_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
};

} // namespace

FileSource::FileSource(const std::string& FileName) : name_(FileName) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer that never comes
    fd_ = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) RaiseFileError("открыть", FileName, errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int error = errno;
        ::close(fd_);
        RaiseFileError("открыть", FileName, error);
    }
    if (S_ISREG(st.st_mode)) {
        size_ = static_cast<std::uint64_t>(st.st_size);
    } else if (S_ISBLK(st.st_mode)) {
        // a disk holds a fixed number of bytes, which only seeking tells
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        if (end < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
            const int error = errno;
            ::close(fd_);
            RaiseFileError("открыть", FileName, error);
        }
        size_ = static_cast<std::uint64_t>(end);
    } else {
        // a directory, a pipe, a socket or a character device has no length to trust
        ::close(fd_);
        fd_ = -1;
        if (S_ISDIR(st.st_mode)) RaiseFileError("открыть", FileName, EISDIR);
        throw EInOutError("Не удалось открыть «" + FileName + "»: это не обычный файл");
    }
    // reads of a regular file or a disk wait for the data as they always do
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t FileSource::Read(char* Buffer, std::size_t Count) {
    if (Count > size_ - pos_) Count = static_cast<std::size_t>(size_ - pos_);
    const std::size_t done = ReadAt(fd_, name_, pos_, Buffer, Count);
    pos_ += done;
    return done;
}

std::unique_ptr<ByteSource> FileSource::OpenAt(std::uint64_t Offset) const {
    const std::uint64_t at = std::min(Offset, size_);
    return std::make_unique<FileSlice>(fd_, name_, at, size_ - at);
}

void FileSource::Rewind() { pos_ = 0; }

std::size_t MemorySource::Read(char* Buffer, std::size_t Count) {
    if (Count > bytes_.size() - pos_) Count = bytes_.size() - pos_;
    if (Count) std::memcpy(Buffer, bytes_.data() + pos_, Count);
    pos_ += Count;
    return Count;
}

} // namespace zynt
