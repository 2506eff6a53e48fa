#include "files/ByteStreams.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/Extended.h"

namespace zynt {

namespace {

[[noreturn]] void RaiseFileError(const std::string& What, const std::string& Name, int Error) {
    throw EInOutError(What + " \"" + Name + "\": " + std::strerror(Error));
}

} // namespace

FileSource::FileSource(const std::string& FileName) : name_(FileName) {
    fd_ = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) RaiseFileError("Cannot open file", FileName, errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int error = errno;
        ::close(fd_);
        RaiseFileError("Cannot open file", FileName, error);
    }
    // a directory, a pipe or a device has no length to trust
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        RaiseFileError("Cannot open file", FileName, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t FileSource::Read(char* Buffer, std::size_t Count) {
    if (Count > size_ - pos_) Count = static_cast<std::size_t>(size_ - pos_);
    std::size_t done = 0;
    while (done < Count) {
        const ssize_t got = ::read(fd_, Buffer + done, Count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            RaiseFileError("Cannot read file", name_, errno);
        }
        if (got == 0) break;  // the file shrank: the reader finds it short
        done += static_cast<std::size_t>(got);
    }
    pos_ += done;
    return done;
}

void FileSource::Rewind() {
    if (::lseek(fd_, 0, SEEK_SET) != 0) RaiseFileError("Cannot position in file", name_, errno);
    pos_ = 0;
}

std::size_t MemorySource::Read(char* Buffer, std::size_t Count) {
    if (Count > bytes_.size() - pos_) Count = bytes_.size() - pos_;
    if (Count) std::memcpy(Buffer, bytes_.data() + pos_, Count);
    pos_ += Count;
    return Count;
}

} // namespace zynt
