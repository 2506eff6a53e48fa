#pragma once
// The temporary folder every test that touches files works in.
//
//   test::TempDir dir("formats");          // a fresh, empty folder of its own
//   WriteSystemFile(dir.File("a.mt"), grid);
//
//   test::WorkInTempDir here("runner");    // … that is also the current folder
//
// The folder is made by mkdtemp under the system's temporary directory with a
// name that starts "zynt-<tag>-", so two tests (or two runs of one) never meet,
// and it is removed with everything in it when the object ends. WorkInTempDir
// is for the code that writes into the current folder (the swap-file methods,
// the dumps); the folder that was current comes back when it ends.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace zynt::test {

class TempDir {
public:
    explicit TempDir(const std::string& Tag = "test") {
        std::string pattern = (std::filesystem::temp_directory_path() / ("zynt-" + Tag + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder from " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    /// The full name of Name inside the folder.
    std::string File(const std::string& Name) const { return (path_ / Name).string(); }
    /// The names in the folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

/// A TempDir that is the current folder while it lives.
class WorkInTempDir : public TempDir {
public:
    explicit WorkInTempDir(const std::string& Tag = "test") : TempDir(Tag), previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(Path());
    }
    ~WorkInTempDir() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }

private:
    std::filesystem::path previous_;
};

} // namespace zynt::test
