#include "files/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/Extended.h"

namespace zynt {

namespace {

std::atomic<std::int64_t> failWritesAfter{-1};
std::atomic<bool> failCommit{false};

[[noreturn]] void RaiseFileError(const std::string& What, const std::string& Name, int Error) {
    throw EInOutError(What + " \"" + Name + "\": " + std::strerror(Error));
}

/// The file a name stands for: a symbolic link is followed, so that saving
/// through it replaces the file it points to, not the link.
std::string ResolveTarget(const std::string& Name) {
    struct stat st {};
    if (::lstat(Name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(Name.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    return Name;
}

} // namespace

void AtomicFile::FailWritesAfterForTesting(std::int64_t Bytes) { failWritesAfter = Bytes; }
void AtomicFile::FailCommitForTesting(bool Fail) { failCommit = Fail; }

AtomicFile::AtomicFile(const std::string& FileName) : target_(ResolveTarget(FileName)) {
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) RaiseFileError("Cannot create file", FileName, EISDIR);

    std::random_device device;
    std::mt19937_64 random(device());
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        // a short hidden name beside the target, so a long target name cannot overflow it
        const auto slash = target_.rfind('/');
        std::string name = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
        name += ".zynt-";
        for (int k = 0; k < 8; ++k) name += digits[random() % 36];
        name += ".tmp";
        // 0666 lets the umask decide, as for any new file
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            tempName_ = std::move(name);
        } else if (errno != EEXIST) {
            RaiseFileError("Cannot create file", FileName, errno);
        }
    }
    if (fd_ < 0) RaiseFileError("Cannot create file", FileName, EEXIST);
    if (exists) ::fchmod(fd_, st.st_mode & 07777);  // a replaced file keeps its permissions
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempName_.empty()) ::unlink(tempName_.c_str());
    tempName_.clear();
}

void AtomicFile::Write(const char* Data, std::size_t Count) {
    if (fd_ < 0) throw EInOutError("File not open for writing");
    const std::int64_t limit = failWritesAfter;
    if (limit >= 0 && written_ + Count > static_cast<std::uint64_t>(limit))
        RaiseFileError("Cannot write file", target_, ENOSPC);
    std::size_t done = 0;
    while (done < Count) {
        const ssize_t put = ::write(fd_, Data + done, Count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            RaiseFileError("Cannot write file", target_, errno);
        }
        done += static_cast<std::size_t>(put);
    }
    written_ += Count;
}

void AtomicFile::Commit() {
    if (fd_ < 0) throw EInOutError("File not open for writing");
    if (::fdatasync(fd_) != 0) RaiseFileError("Cannot write file", target_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) RaiseFileError("Cannot write file", target_, errno);
    if (failCommit) RaiseFileError("Cannot rename file", target_, EIO);
    if (::rename(tempName_.c_str(), target_.c_str()) != 0)
        RaiseFileError("Cannot rename file", target_, errno);
    tempName_.clear();
}

} // namespace zynt
