/*
 * These tests drive FileCommands against real files in a temporary folder and check what a caller
 * would show or store afterwards. A command works on a SystemGrid passed in by the caller, while
 * the FileCommands object remembers the current file name and the caption between calls. The tests
 * follow those two separately, because a failed or refused command can change one and leave the
 * other. Failures reach the caller in two ways: as a result with a message and a cause, or as
 * EUnknownFormat when the extension is not recognised.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/FileCommands.h"
#include "storage/MemoryGuard.h"
#include "storage/SafeWriter.h"
#include "support/TempDir.h"

namespace zynt {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so files and grid changes from one test do not
// reach the next.
class FileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(start_ / "sub");
        grid_ = System();
    }
    // Order 2 with the free terms in column 3. Cells (1,2) and (2,1) stay empty, so a round trip
    // also covers gaps, which the text format writes as 0.
    static SystemGrid System() {
        SystemGrid grid(2);
        grid.SetCell(1, 1, "2");
        grid.SetCell(1, 3, "4");
        grid.SetCell(2, 2, "1");
        grid.SetCell(2, 3, "-3");
        return grid;
    }
    std::string Path(const std::string& Name) const { return (start_ / Name).string(); }
    // Binary mode keeps "\r\n" as stored. A file that cannot be opened gives an empty string, not
    // an error.
    static std::string Contents(const std::string& Name) {
        std::ifstream in(Name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    test::TempDir dir_{"commands"};
    // Initialised from dir_, so it must stay declared after it: members are constructed in
    // declaration order.
    const fs::path start_ = dir_.Path();
    SystemGrid grid_;
};

TEST_F(FileCommandsTest, SaveAsThenNewThenReopenFromTheRecentPath) {
    FileCommands files(start_.string());
    EXPECT_EQ(files.Caption(), "ZYNT 2.0");
    EXPECT_FALSE(files.Save(grid_).has_value());  // no current file: the caller does Save As

    const SaveResult saved = files.SaveAs(Path("sub/a.mt"), grid_);
    EXPECT_TRUE(saved.Saved);
    EXPECT_EQ(saved.Message, "Файл сохранен");
    EXPECT_EQ(saved.RecentPath, Path("sub/a.mt"));  // absolute: it opens from any folder
    // The caption shortens the path to be relative to the start folder, while CurrentFileName
    // stays absolute.
    EXPECT_EQ(files.Caption(), "ZYNT 2.0: sub/a.mt");
    EXPECT_EQ(files.CurrentFileName(), Path("sub/a.mt"));

    SystemGrid edited = grid_;
    edited.SetCell(2, 2, "5");
    // New empties the cells but keeps order 2, and it drops both the file name and the caption's
    // suffix.
    files.New(edited);
    EXPECT_EQ(edited.FilledCount(), 0u);
    EXPECT_EQ(edited.LayoutOrder(), 2);
    EXPECT_EQ(files.CurrentFileName(), "");
    EXPECT_EQ(files.Caption(), "ZYNT 2.0");

    const OpenResult opened = files.OpenRecent(saved.RecentPath, edited);
    EXPECT_TRUE(opened.Opened);
    EXPECT_EQ(opened.Message, "");
    // The grid was empty before this call, so the match with grid_ can come from nothing but the
    // file.
    EXPECT_EQ(edited, grid_);
    EXPECT_EQ(files.CurrentFileName(), Path("sub/a.mt"));
    EXPECT_EQ(files.Caption(), "ZYNT 2.0: sub/a.mt");
}

TEST_F(FileCommandsTest, ARecentEntryOpensWhateverFolderTheProgramStartsFrom) {
    fs::create_directories(Path("elsewhere"));
    FileCommands first(start_.string());
    const SaveResult saved = first.SaveAs(Path("sub/a.mt"), grid_);
    ASSERT_TRUE(saved.Saved);

    // the next start is in another folder: the stored entry still names the same file
    FileCommands later(Path("elsewhere"));
    SystemGrid opened;
    EXPECT_TRUE(later.OpenRecent(saved.RecentPath, opened).Opened);
    EXPECT_EQ(opened, grid_);
    EXPECT_EQ(later.CurrentFileName(), Path("sub/a.mt"));
    // The file lies outside this object's start folder, so the caption carries the full path.
    EXPECT_EQ(later.Caption(), "ZYNT 2.0: " + Path("sub/a.mt"));

    // an entry stored relative by an older version resolves against the start folder
    FileCommands old(start_.string());
    EXPECT_TRUE(old.OpenRecent("sub/a.mt", opened).Opened);
    EXPECT_EQ(old.CurrentFileName(), Path("sub/a.mt"));
}

TEST_F(FileCommandsTest, AFailureSaysWhatWentWrong) {
    FileCommands files(start_.string());
    // A directory under the target name makes the save fail without relying on permissions.
    fs::create_directories(Path("dir.mt"));
    const SaveResult save = files.SaveAs(Path("dir.mt"), grid_);
    EXPECT_FALSE(save.Saved);
    EXPECT_NE(save.Cause.find("dir.mt"), std::string::npos) << save.Cause;
    SystemGrid opened;
    const OpenResult open = files.Open(Path("missing.txt"), opened);
    EXPECT_FALSE(open.Opened);
    EXPECT_NE(open.Cause.find("missing.txt"), std::string::npos) << open.Cause;
    EXPECT_TRUE(files.SaveAs(Path("ok.mt"), grid_).Cause.empty());
}

TEST_F(FileCommandsTest, ASystemTooLargeForTheMemoryIsRefusedAsSuch) {
    // a dense file of order 20,000: 3.2 GB of zeros that take no disk
    const std::string name = Path("large.mt");
    // resize_file needs an existing file, so an empty one is created and closed first.
    std::ofstream(name, std::ios::binary).close();
    // The 64-bit factor comes first so the product, 3,200,160,000, is not computed in int, which
    // it would overflow.
    fs::resize_file(name, std::uint64_t{8} * 20000 * 20001);
    FileCommands files(start_.string());
    SystemGrid grid = System();
    // The lambda ends the limit's scope before the checks run. The limit, 1,073,741,824, is well
    // below the file's size.
    const OpenResult open = [&] {
        const ScopedMemoryLimit limit(std::uint64_t{1} << 30);
        return files.Open(name, grid);
    }();
    EXPECT_FALSE(open.Opened);
    EXPECT_EQ(open.Message, OutOfMemoryText);
    EXPECT_TRUE(grid == System());
    EXPECT_EQ(files.Caption(), ApplicationTitle);
}

TEST_F(FileCommandsTest, EveryFormatByItsExtension) {
    FileCommands files(start_.string());
    for (const char* name : {"s.mt", "s.lmt", "s.rmt", "s.txt"}) {
        ASSERT_TRUE(files.SaveAs(Path(name), grid_).Saved) << name;
        // Starts at order 5 so that a match with the order 2 grid shows the order is taken from
        // the file.
        SystemGrid back(5);
        ASSERT_TRUE(files.Open(Path(name), back).Opened) << name;
        EXPECT_EQ(back, grid_) << name;
    }
    // A tab follows each value, the last one in a row included.
    EXPECT_EQ(Contents(Path("s.txt")), "2\t0\t4\t\r\n0\t1\t-3\t\r\n");
}

TEST_F(FileCommandsTest, AFailedReadKeepsTheSystemAndTheFileName) {
    FileCommands files(start_.string());
    ASSERT_TRUE(files.SaveAs(Path("good.lmt"), grid_).Saved);
    // An order n system takes n * (n + 1) records: 6 for order 2, 12 for order 3. Nine records fit
    // neither.
    std::ofstream(Path("bad.mt"), std::ios::binary) << std::string(9 * 8, '\0');  // order 3 needs 12 records

    SystemGrid editor = grid_;
    // Column 4 is past the free terms of an order 2 system, so this text does not make the later
    // save fail.
    editor.SetCell(1, 4, "x1");
    const SystemGrid before = editor;
    const OpenResult result = files.Open(Path("bad.mt"), editor);
    EXPECT_FALSE(result.Opened);
    EXPECT_EQ(result.Message, "Ошибка чтения файла");
    EXPECT_EQ(editor, before);
    // The failed read clears the caption's file part, yet the current name has already moved to
    // bad.mt.
    EXPECT_EQ(files.Caption(), "ZYNT 2.0");
    EXPECT_EQ(files.CurrentFileName(), Path("bad.mt"));

    // Save now writes the editor's system to the file that failed
    const auto saved = files.Save(editor);
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->Saved);
    EXPECT_EQ(files.Caption(), "ZYNT 2.0: bad.mt");
    SystemGrid back(2);
    // OpenFile takes no path: it reads the current file, here the bad.mt just rewritten.
    EXPECT_TRUE(files.OpenFile(back).Opened);
    EXPECT_EQ(back, grid_);  // the "X" text is not stored

    EXPECT_FALSE(files.Open(Path("missing.rmt"), back).Opened);
    EXPECT_EQ(back, grid_);
}

TEST_F(FileCommandsTest, AnUnknownExtensionLeavesTheCommand) {
    FileCommands files(start_.string());
    ASSERT_TRUE(files.SaveAs(Path("a.mt"), grid_).Saved);
    // The copy has readable contents, so its refusal below comes from the upper-case extension
    // alone. This needs a file system that tells a.mt from A.MT.
    fs::copy_file(Path("a.mt"), Path("A.MT"));

    SystemGrid editor(3);
    for (const char* name : {"A.MT", "a.dat", "noext"}) {
        // The other two names do not exist, yet they throw instead of returning a failed result:
        // the extension is judged before the file is read.
        EXPECT_THROW(files.Open(Path(name), editor), EUnknownFormat) << name;
        EXPECT_EQ(files.CurrentFileName(), Path(name));  // the dialog's name stays
        EXPECT_EQ(files.Caption(), "ZYNT 2.0: a.mt");
        EXPECT_EQ(editor, SystemGrid(3));
    }

    // The loop above left "noext" as the current name. Unlike Open, a refused SaveAs must leave
    // the name as it was.
    files.SetCurrentFileName(Path("a.mt"));
    // In the last name the dot belongs to the folder, so it does not count as an extension.
    for (const char* name : {"noext", "b.Txt", "data.old/sys"}) {
        try {
            files.SaveAs(Path(name), grid_);
            ADD_FAILURE() << name << " saved";
        } catch (const EUnknownFormat& e) {
            EXPECT_STREQ(e.what(), "Неизвестный формат");
        }
        EXPECT_FALSE(fs::exists(Path(name)));
        EXPECT_EQ(files.CurrentFileName(), Path("a.mt"));
    }
    // Setting the name does not check the extension; Save does, by throwing.
    files.SetCurrentFileName(Path("b.TXT"));
    EXPECT_THROW(files.Save(grid_), EUnknownFormat);
    EXPECT_EQ(files.Caption(), "ZYNT 2.0: a.mt");
}

TEST_F(FileCommandsTest, AFailedWriteKeepsTheOldFileAndTheCaption) {
    FileCommands files(start_.string());
    ASSERT_TRUE(files.SaveAs(Path("a.rmt"), grid_).Saved);
    const std::string old = Contents(Path("a.rmt"));
    SystemGrid changed = grid_;
    changed.SetCell(1, 2, "9");

    // Held in an optional so the simulated failure can be replaced and then ended partway through
    // the test.
    std::optional<ScopedWriteFailure> fullDisk(std::in_place, 30);
    const auto save = files.Save(changed);
    ASSERT_TRUE(save.has_value());
    EXPECT_FALSE(save->Saved);
    EXPECT_EQ(save->Message, "Ошибка записи в файл");
    EXPECT_EQ(save->RecentPath, "");
    EXPECT_EQ(Contents(Path("a.rmt")), old);
    EXPECT_EQ(files.CurrentFileName(), Path("a.rmt"));
    EXPECT_EQ(files.Caption(), "ZYNT 2.0: a.rmt");

    // Save As to a name that cannot be written: it still becomes the current file name
    fullDisk.emplace(0);
    // After a failed SaveAs the name and the caption differ: the name is the new target, the
    // caption still shows the last file saved.
    const SaveResult as = files.SaveAs(Path("b.txt"), changed);
    EXPECT_FALSE(as.Saved);
    EXPECT_EQ(files.CurrentFileName(), Path("b.txt"));
    EXPECT_EQ(files.Caption(), "ZYNT 2.0: a.rmt");
    // Lifted here so that the next failures come from the directory and the bad cell, not from the
    // simulated disk.
    fullDisk.reset();

    fs::create_directory(Path("dir.mt"));
    EXPECT_FALSE(files.SaveAs(Path("dir.mt"), changed).Saved);
    EXPECT_TRUE(fs::is_directory(Path("dir.mt")));

    // a cell that is no number fails the write the same way
    changed.SetCell(2, 1, "abc");
    // Cell (2,1) is a coefficient, so its text has to be a number, and the failed save leaves no
    // file behind.
    EXPECT_FALSE(files.SaveAs(Path("c.mt"), changed).Saved);
    EXPECT_FALSE(fs::exists(Path("c.mt")));
}

TEST_F(FileCommandsTest, PathsOutsideTheStartDirectoryAndRelativeNames) {
    FileCommands files((start_ / "sub").string());
    ASSERT_TRUE(files.SaveAs(Path("up.txt"), grid_).Saved);
    // outside the start directory: the absolute path, no "../" chain
    EXPECT_EQ(files.Caption(), "ZYNT 2.0: " + Path("up.txt"));
    // The current file is now in the parent folder, yet the relative name still resolves against
    // the start folder, "sub".
    EXPECT_EQ(files.SaveTarget("x.rmt"), (start_ / "sub" / "x.rmt").string());
    EXPECT_THROW(files.SaveTarget("x.dat"), EUnknownFormat);

    // a relative name is taken from the start directory, not from the root
    const SaveResult relative = files.SaveAs("here.lmt", grid_);
    EXPECT_TRUE(relative.Saved);
    EXPECT_EQ(relative.RecentPath, (start_ / "sub" / "here.lmt").string());
    EXPECT_EQ(files.Caption(), "ZYNT 2.0: here.lmt");
    EXPECT_TRUE(fs::exists(start_ / "sub" / "here.lmt"));
    EXPECT_EQ(files.CurrentFileName(), (start_ / "sub" / "here.lmt").string());
}

} // namespace
} // namespace zynt
