#pragma once
// AtomicFile: a system file that replaces its target only when it is complete.
//
// A ByteSink over SafeWriter: the bytes go to a temporary file in the target's
// folder, and Commit() flushes it and renames it over the target. Until then
// the old file is untouched, and a writer that fails (or is destroyed without
// Commit) removes the temporary file, so a failed save never costs the file it
// was to replace. A target that is a symbolic link is saved through: the file
// it points to is replaced and the link stays.

#include <cstdint>
#include <string>

#include "files/ByteStreams.h"
#include "storage/SafeWriter.h"

namespace zynt {

class AtomicFile : public ByteSink {
public:
    /// Creates the temporary file beside FileName; EInOutError when it cannot.
    explicit AtomicFile(const std::string& FileName);

    void Write(const char* Data, std::size_t Count) override { writer_.Write(Data, Count); }
    /// Flushes and renames the temporary file over the target.
    void Commit() { writer_.Commit(); }
    /// The temporary file's name (empty once committed or discarded).
    const std::string& TemporaryName() const { return writer_.TemporaryName(); }

private:
    SafeWriter writer_;
};

} // namespace zynt
