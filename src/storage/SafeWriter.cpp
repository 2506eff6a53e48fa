#include "storage/SafeWriter.h"

#include <atomic>
#include <cerrno>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/Extended.h"

namespace zynt {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} * 1024;
constexpr int kCreateAttempts = 100;

std::atomic<std::int64_t> failWritesAfter{-1};
std::atomic<bool> failCommit{false};

[[noreturn]] void RaiseFor(const std::string& Name, const std::string& Reason) {
    throw EInOutError("Не удалось записать «" + Name + "»: " + Reason);
}

std::string ErrorText(int Error) { return std::generic_category().message(Error); }

/// A fresh name beside Target: hidden, short (a long target name cannot
/// overflow it) and random, so nobody can plant anything under it in advance.
std::string TemporaryNameBeside(const std::string& Target, std::mt19937_64& Random) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const auto slash = Target.rfind('/');
    std::string name = slash == std::string::npos ? std::string() : Target.substr(0, slash + 1);
    name += ".zynt-";
    for (int k = 0; k < 12; ++k) name += digits[Random() % 36];
    name += ".tmp";
    return name;
}

} // namespace

ScopedWriteFailure::ScopedWriteFailure(std::int64_t Bytes) : previous_(failWritesAfter.exchange(Bytes)) {}
ScopedWriteFailure::~ScopedWriteFailure() { failWritesAfter = previous_; }

ScopedCommitFailure::ScopedCommitFailure() : previous_(failCommit.exchange(true)) {}
ScopedCommitFailure::~ScopedCommitFailure() { failCommit = previous_; }

SafeWriter::SafeWriter(const std::string& FileName) : target_(FileName) {
    // Look at what stands in the target's place: a file of the user's that may
    // not be written, a folder or a device must survive the save.
    struct stat st {};
    const bool exists = ::lstat(target_.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) Raise(EISDIR);
        if (S_ISREG(st.st_mode)) {
            // root may write anything, so the mode bits are read as well
            if ((st.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0)
                RaiseFor(target_, "файл только для чтения");
        } else if (!S_ISLNK(st.st_mode)) {
            RaiseFor(target_, "это не обычный файл");
        }
    }

    std::random_device device;
    std::mt19937_64 random((std::uint64_t{device()} << 32) ^ device());
    for (int attempt = 0; attempt < kCreateAttempts && fd_ < 0; ++attempt) {
        std::string name = TemporaryNameBeside(target_, random);
        // 0666 lets the umask decide, as for any new file; O_EXCL with
        // O_NOFOLLOW never opens what is already there, a link included
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            tempName_ = std::move(name);
        } else if (errno != EEXIST && errno != EINTR) {
            Raise(errno);
        }
    }
    if (fd_ < 0) Raise(EEXIST);
    if (exists && S_ISREG(st.st_mode)) ::fchmod(fd_, st.st_mode & 07777);  // a replaced file keeps its permissions
    buffer_.reserve(kBufferBytes);
}

SafeWriter::~SafeWriter() { Discard(); }

void SafeWriter::Discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempName_.empty()) ::unlink(tempName_.c_str());
    tempName_.clear();
}

void SafeWriter::Raise(int Error) const { RaiseFor(target_, ErrorText(Error)); }

void SafeWriter::Write(const char* Data, std::size_t Count) {
    if (fd_ < 0) Raise(EBADF);
    const std::int64_t limit = failWritesAfter;
    if (limit >= 0 && written_ + Count > static_cast<std::uint64_t>(limit)) Raise(ENOSPC);
    written_ += Count;
    if (buffer_.size() + Count <= kBufferBytes) {
        buffer_.insert(buffer_.end(), Data, Data + Count);
        return;
    }
    Flush();
    if (Count < kBufferBytes) {
        buffer_.insert(buffer_.end(), Data, Data + Count);
        return;
    }
    // a large block goes straight to the file
    WriteAll(Data, Count);
}

void SafeWriter::WriteAll(const char* Data, std::size_t Count) {
    std::size_t done = 0;
    while (done < Count) {
        const ssize_t put = ::write(fd_, Data + done, Count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            Raise(errno);
        }
        done += static_cast<std::size_t>(put);
    }
}

void SafeWriter::Flush() {
    WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void SafeWriter::Commit() {
    if (fd_ < 0) Raise(EBADF);
    Flush();
    if (::fsync(fd_) != 0) Raise(errno);
    struct stat written {};
    if (::fstat(fd_, &written) != 0) Raise(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Raise(errno);
    if (failCommit) Raise(EIO);
    // The name is renamed, not the descriptor: it must still be the file
    // written, not something put in its place meanwhile.
    struct stat named {};
    if (::lstat(tempName_.c_str(), &named) != 0) Raise(errno);
    if (named.st_dev != written.st_dev || named.st_ino != written.st_ino)
        RaiseFor(target_, "временный файл «" + tempName_ + "» подменён");
    if (::rename(tempName_.c_str(), target_.c_str()) != 0) Raise(errno);
    tempName_.clear();
}

} // namespace zynt
