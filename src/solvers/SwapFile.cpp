// The swap file: exclusive creation, no name once open, buffered appends,
// block-wise read-back.

#include "solvers/SwapFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <system_error>
#include <utility>

namespace zynt {

namespace {

// Not a multiple of the record size: the output buffer takes 6553 whole records, 65530 bytes, and
// the next Write flushes because the 6 bytes left cannot hold another.
constexpr std::size_t kBlockBytes = std::size_t{64} * 1024;
constexpr int kCreateAttempts = 100;

// −1 matches no TSwapOperation, so it stands for "no fault armed".
std::atomic<int> faultOperation{-1};
std::atomic<std::int64_t> faultSkip{0};

std::mutex nameMutex;
std::string testName;

/// True when the test hook wants this operation to fail; the fault fires once.
bool FaultFires(TSwapOperation Operation) {
    if (faultOperation.load(std::memory_order_relaxed) != static_cast<int>(Operation)) [[likely]]
        return false;
    // fetch_sub returns the count before the decrement: with Skip = 2 the calls see 2, 1 and 0, so
    // two pass and the third fails.
    if (faultSkip.fetch_sub(1) > 0) return false;
    faultOperation.store(-1);
    return true;
}

std::string InjectedName() {
    std::lock_guard<std::mutex> lock(nameMutex);
    return testName;
}

std::string UniqueName() {
    static std::atomic<std::uint32_t> serial{0};
    std::random_device device;
    // The multiplier is odd, so different serials give different products modulo 2^32: two calls
    // in one process differ even if the device repeats a value.
    const std::uint32_t r = device() ^ (serial.fetch_add(1) * 0x9E3779B9u);
    char name[64];
    std::snprintf(name, sizeof name, "matr-%ld-%08x.tmp", static_cast<long>(::getpid()), r);
    return name;
}

} // namespace

ScopedSwapFault::ScopedSwapFault(TSwapOperation Operation, std::uint32_t Skip)
    : previousOperation_(faultOperation.exchange(-1)), previousSkip_(faultSkip.load()) {
    // The exchange above disarms the earlier fault, the count goes in next, and storing the
    // operation arms the new one last; the destructor keeps the same order.
    faultSkip.store(Skip);
    faultOperation.store(static_cast<int>(Operation));
}

ScopedSwapFault::~ScopedSwapFault() {
    faultOperation.store(-1);
    faultSkip.store(previousSkip_);
    faultOperation.store(previousOperation_);
}

ScopedSwapFileName::ScopedSwapFileName(const std::string& Name) {
    std::lock_guard<std::mutex> lock(nameMutex);
    previous_ = std::exchange(testName, Name);
}

ScopedSwapFileName::~ScopedSwapFileName() {
    std::lock_guard<std::mutex> lock(nameMutex);
    testName = previous_;
}

// in_ holds at least one whole group plus a record, so one Fill can cover all that is read after a
// Seek: groups of 10000 records need 100010 bytes, more than the 64 KiB block.
TSwapFile::TSwapFile(std::uint32_t GroupRecords)
    : groupBytes_(std::uint64_t{GroupRecords} * kSwapRecordBytes),
      out_(kBlockBytes),
      in_(std::max<std::uint64_t>(kBlockBytes, groupBytes_ + kSwapRecordBytes)) {
    const std::string injected = InjectedName();
    for (int attempt = 0;; ++attempt) {
        name_ = injected.empty() ? UniqueName() : injected;
        if (FaultFires(TSwapOperation::Create)) Fail("создать", ENOSPC);
        // never through a link, never a file that is already there
        const int fd = ::open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_ = fd;
            break;
        }
        const int error = errno;
        // A taken name is retried only if it was generated, since an injected one would collide
        // again. Interrupted opens are retried without a limit.
        if (error == EINTR || (error == EEXIST && injected.empty() && attempt < kCreateAttempts)) continue;
        Fail("создать", error);
    }
    // The name goes at once: the run keeps the descriptor, and the file
    // vanishes with the process however it ends, killed or not.
    const bool fault = FaultFires(TSwapOperation::Delete);
    if (fault || ::unlink(name_.c_str()) != 0) {
        // errno is saved before close and unlink can change it. The destructor does not run when a
        // constructor throws, so the descriptor is closed here; the second unlink removes the file
        // when an injected fault skipped the first.
        const int error = fault ? EACCES : errno;
        ::close(fd_);
        fd_ = -1;
        ::unlink(name_.c_str());
        Fail("удалить", error);
    }
}

TSwapFile::~TSwapFile() {
    if (fd_ >= 0) ::close(fd_);
}

void TSwapFile::Fail(const char* What, int Error) const { Fail(What, std::generic_category().message(Error)); }

void TSwapFile::Fail(const char* What, const std::string& Reason) const {
    // the full name says which folder ran out of room
    std::string where = name_;
    // getcwd allocates the string when given a null buffer, hence the free. If it fails, the
    // message carries the bare name.
    if (char* folder = ::getcwd(nullptr, 0)) {
        where = std::string(folder) + (folder[0] == '/' && folder[1] == '\0' ? "" : "/") + name_;
        std::free(folder);
    }
    throw EInOutError(std::string("Не удалось ") + What + " файл подкачки «" + where + "»: " + Reason);
}

// Discards buffered records and invalidates the loaded block, so a later Read cannot return the
// old contents. The reader's position is left alone; Seek sets it.
void TSwapFile::Rewrite() {
    used_ = 0;
    inLen_ = 0;
    if (FaultFires(TSwapOperation::Truncate)) Fail("очистить", EIO);
    while (::ftruncate(fd_, 0) != 0) {
        if (errno != EINTR) Fail("очистить", errno);
    }
    size_ = 0;
}

// Appends the buffer at offset size_, looping because pwrite may take only a part: of 65530 bytes
// 40000 may go first, then 25530 at size_ + 40000. size_ and used_ change only when everything is
// out, so after a failure a repeated call starts at the same offset.
void TSwapFile::Flush() {
    std::size_t done = 0;
    while (done < used_) {
        ++writeCalls_;
        if (FaultFires(TSwapOperation::Write)) Fail("записать", ENOSPC);
        const ssize_t n = ::pwrite(fd_, out_.data() + done, used_ - done, static_cast<off_t>(size_ + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("записать", errno);
        }
        if (n == 0) Fail("записать", ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    size_ += used_;
    used_ = 0;
}

void TSwapFile::CloseWrite() { Flush(); }

// Flushes first because Fill sees only what is in the file. Nothing is read here: if the loaded
// block covers the position, Read needs no system call.
void TSwapFile::Seek(std::uint64_t Record) {
    if (used_ > 0) Flush();
    pos_ = Record * kSwapRecordBytes;
}

void TSwapFile::Fill() {
    if (pos_ + kSwapRecordBytes > size_)
        Fail("прочитать", "чтение за концом файла");
    // The groups are read in descending order: load the block that ends with
    // the group at the reader's position, so the groups before it follow free.
    const std::uint64_t end = std::min<std::uint64_t>(size_, pos_ + std::max<std::uint64_t>(groupBytes_, kSwapRecordBytes));
    // With groups of 10000 bytes in a file of 200000, asking for group 19 loads bytes 134464 to
    // 200000, which hold groups 14 to 19 whole; group 13 causes the next load, ending at 140000.
    const std::uint64_t start = end > in_.size() ? end - in_.size() : 0;
    std::uint64_t done = 0;
    const std::uint64_t length = end - start;
    while (done < length) {
        ++readCalls_;
        if (FaultFires(TSwapOperation::Read)) Fail("прочитать", EIO);
        const ssize_t n = ::pread(fd_, in_.data() + done, length - done, static_cast<off_t>(start + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("прочитать", errno);
        }
        if (n == 0) Fail("прочитать", "чтение за концом файла");
        done += static_cast<std::uint64_t>(n);
    }
    inStart_ = start;
    inLen_ = length;
}

void TSwapFile::Erase() {
    if (FaultFires(TSwapOperation::Delete)) Fail("закрыть", EIO);
    if (fd_ < 0) return;
    const int fd = fd_;
    // Cleared before close, so the destructor cannot close the same number again even when close
    // reports an error.
    fd_ = -1;
    if (::close(fd) != 0) Fail("закрыть", errno);
}

} // namespace zynt
