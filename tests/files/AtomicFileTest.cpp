/*
 * Saves systems through WriteSystemFile while writes, renames or conversions are made to fail, and
 * checks that the old file and the folder come out unchanged. Each test sets up a folder of its
 * own, saves into it and compares what Contents and Listing give with what must be there. The last
 * two tests cover saves that succeed, where the file's mode and a symbolic link must survive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "TestSystems.h"
#include "files/FileFormats.h"
#include "storage/SafeWriter.h"
#include "support/TempDir.h"

namespace zynt {
namespace {

namespace fs = std::filesystem;

class SafeSave : public ::testing::Test {
protected:
    std::string Path(const std::string& Name) const { return (dir_ / Name).string(); }
    static std::string Contents(const std::string& Name) {
        std::ifstream in(Name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Put(const std::string& Name, const std::string& Bytes) {
        std::ofstream(Name, std::ios::binary) << Bytes;
    }
    /// The names in the folder: a failed save must leave no temporary file.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The cell (r, c) holds r * 1000 + c and a quarter, so (2, 5) is 2005.25 and no two cells
    // agree. As eight-byte doubles the 300 × 301 cells take 722,400 bytes, which puts even a
    // failure at 700000 inside the write.
    static SystemGrid Large() {
        SystemGrid grid(300);
        for (int r = 1; r <= 300; ++r)
            for (int c = 1; c <= 301; ++c) grid.SetCell(r, c, std::to_string(r * 1000 + c) + ".25");
        return grid;
    }
    test::TempDir folder_{"save"};
    // Initialized from folder_, so it must stay declared after it.
    const fs::path dir_ = folder_.Path();
};

TEST_F(SafeSave, AFailedWriteKeepsTheOldFileInEveryFormat) {
    const SystemGrid grid = Large();
    for (const char* ext : {"mt", "lmt", "rmt", "txt"}) {
        const std::string name = Path(std::string("sys.") + ext);
        Put(name, "old contents");
        for (const std::int64_t failAt : {0, 1, 100000, 700000}) {
            const ScopedWriteFailure fullDisk(failAt);
            EXPECT_THROW(WriteSystemFile(name, grid), EInOutError) << ext << " at " << failAt;
            EXPECT_EQ(Contents(name), "old contents") << ext;
        }
        EXPECT_EQ(Listing(), std::vector<std::string>{std::string("sys.") + ext});
        // Listing expects a single name, so this format's file goes before the next is written.
        fs::remove(name);
    }
}

TEST_F(SafeSave, AFailedRenameOrConversionKeepsTheOldFile) {
    const std::string name = Path("sys.mt");
    Put(name, "old");
    {
        // The block ends the forced failure, so the save below fails only because of its text.
        const ScopedCommitFailure failedRename;
        EXPECT_THROW(WriteSystemFile(name, Large()), EInOutError);
    }
    EXPECT_EQ(Contents(name), "old");

    SystemGrid bad = Large();
    bad.SetCell(250, 7, "seven");  // found halfway through the file
    EXPECT_ANY_THROW(WriteSystemFile(name, bad));
    EXPECT_EQ(Contents(name), "old");
    EXPECT_EQ(Listing(), std::vector<std::string>{"sys.mt"});
}

TEST_F(SafeSave, ADirectoryOrAMissingFolderIsNoTarget) {
    const std::string folder = Path("folder.mt");
    fs::create_directory(folder);
    Put(Path("folder.mt/inside"), "x");
    EXPECT_THROW(WriteSystemFile(folder, test::GridOf({{"1", "", "2"}, {"", "1", "3"}})), EInOutError);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Contents(Path("folder.mt/inside")), "x");
    EXPECT_THROW(WriteSystemFile(Path("missing/a.mt"), SystemGrid(2)), EInOutError);
    EXPECT_EQ(Listing(), std::vector<std::string>{"folder.mt"});
}

TEST_F(SafeSave, ASuccessfulSaveReplacesTheFileAndKeepsItsMode) {
    const std::string name = Path("sys.txt");
    // 46 bytes against the 16 of the new text: written over in place without truncation, the file
    // would keep a tail.
    Put(name, "old contents that are longer than the new ones");
    ::chmod(name.c_str(), 0640);
    WriteSystemFile(name, test::GridOf({{"1", "", "4"}, {"", "2", ""}}));
    EXPECT_EQ(Contents(name), "1\t0\t4\t\r\n0\t2\t0\t\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    // The mask drops the file type bits; 0640 differs from the 0644 a new file gets under umask
    // 022.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Listing(), std::vector<std::string>{"sys.txt"});
}

TEST_F(SafeSave, SavingThroughALinkReplacesTheFileItPointsTo) {
    const std::string real = Path("real.txt");
    const std::string link = Path("link.txt");
    Put(real, "old");
    fs::create_symlink(real, link);
    WriteSystemFile(link, test::GridOf({{"1", "2", "3"}, {"4", "5", "6"}}));
    // A rename onto the link's own name would leave a regular file here.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Contents(real), "1\t2\t3\t\r\n4\t5\t6\t\r\n");
}

} // namespace
} // namespace zynt
