#include "files/AtomicFile.h"

#include <cstdlib>

#include <sys/stat.h>

namespace zynt {

namespace {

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

AtomicFile::AtomicFile(const std::string& FileName) : writer_(ResolveTarget(FileName)) {}

} // namespace zynt
