// The one safe-write path: attacks on the folder a file is written to, and the
// failures a write can meet, each with the dump files written through it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "StorageTestUtil.h"
#include "storage/SafeWriter.h"

namespace zynt {
namespace {

namespace fs = std::filesystem;
using test::ReadAll;
using test::TempDir;

void Put(const std::string& Name, const std::string& Bytes) { std::ofstream(Name, std::ios::binary) << Bytes; }

void WriteDump(const std::string& Name, const std::string& Text) {
    SafeWriter file(Name);
    file.Write(Text);
    file.Commit();
}

class SafeWriterTest : public ::testing::Test {
protected:
    TempDir dir_;
};

/// A link planted in the folder before the write: the file it points to must
/// stay as it was, and the dump must still be written where it belongs.
struct PlantedLink {
    const char* Name;
    const char* Link;  // where the link is planted, beside the dump "a.txt"
};

class PlantedLinks : public SafeWriterTest, public ::testing::WithParamInterface<PlantedLink> {};

TEST_P(PlantedLinks, NeverWriteThroughTheLink) {
    const std::string victim = dir_.File("victim");
    Put(victim, "precious");
    fs::create_symlink(victim, dir_.File(GetParam().Link));
    WriteDump(dir_.File("a.txt"), " 1.0000E+0000\r\n");
    EXPECT_EQ(ReadAll(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(dir_.File("a.txt")));
    EXPECT_EQ(ReadAll(dir_.File("a.txt")), " 1.0000E+0000\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    SafeWriter, PlantedLinks,
    ::testing::Values(PlantedLink{"AtTheOldFixedTemporaryName", "a.txt.~tmp"},
                      // a link in the target's own place is replaced, not followed: the
                      // dump names are fixed, so anyone may plant one there
                      PlantedLink{"AtTheTargetItself", "a.txt"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SafeWriterTest, ALinkPutInPlaceOfTheTemporaryFileDuringTheWriteIsNeverRenamedIntoPlace) {
    const std::string victim = dir_.File("victim");
    Put(victim, "precious");
    Put(dir_.File("a.txt"), "old");
    {
        SafeWriter writer(dir_.File("a.txt"));
        writer.Write("new", 3);
        const std::string temporary = writer.TemporaryName();
        ASSERT_EQ(fs::path(temporary).parent_path(), fs::path(dir_.File("a.txt")).parent_path());
        fs::remove(temporary);
        fs::create_symlink(victim, temporary);
        EXPECT_THROW(writer.Commit(), EInOutError);
    }
    EXPECT_EQ(ReadAll(dir_.File("a.txt")), "old");
    EXPECT_EQ(ReadAll(victim), "precious");
    EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"a.txt", "victim"}));
}

TEST_F(SafeWriterTest, TwoWritersOfOneFileAtTheSameTimeBothSucceed) {
    // as two calculations dumping into one folder: each has a temporary file of its own
    SafeWriter first(dir_.File("b.txt"));
    SafeWriter second(dir_.File("b.txt"));
    first.Write("first\r\n");
    second.Write("second\r\n");
    first.Commit();
    EXPECT_EQ(ReadAll(dir_.File("b.txt")), "first\r\n");
    second.Commit();
    EXPECT_EQ(ReadAll(dir_.File("b.txt")), "second\r\n");
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"b.txt"});
}

/// A target that cannot take the file: the write fails with a message that
/// names the file and the reason, and the folder is left as it was.
struct RefusedTarget {
    const char* Name;
    std::function<void(const std::string&)> Prepare;  // makes "a.txt" what it is
    const char* Reason;
    std::function<std::shared_ptr<void>()> Fault = [] { return nullptr; };  // an injected failure's guard
};

class RefusedTargets : public SafeWriterTest, public ::testing::WithParamInterface<RefusedTarget> {};

TEST_P(RefusedTargets, FailWithTheFileAndTheReasonAndLeaveTheFolderAsItWas) {
    const std::string target = dir_.File("a.txt");
    GetParam().Prepare(target);
    const std::shared_ptr<void> fault = GetParam().Fault();
    const auto before = dir_.Names();
    const std::string contents = fs::is_regular_file(target) ? ReadAll(target) : std::string();
    try {
        WriteDump(target, std::string(200000, 'x'));  // more than one buffer
        ADD_FAILURE() << "the write succeeded";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()), "Не удалось записать «" + target + "»: " + GetParam().Reason);
    }
    EXPECT_EQ(dir_.Names(), before) << "a temporary file was left behind";
    if (fs::is_regular_file(target)) {
        EXPECT_EQ(ReadAll(target), contents);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SafeWriter, RefusedTargets,
    ::testing::Values(
        RefusedTarget{"ReadOnlyFile",
                      [](const std::string& Target) {
                          Put(Target, "the user's own");
                          ::chmod(Target.c_str(), 0444);
                      },
                      "файл только для чтения"},
        RefusedTarget{"Directory", [](const std::string& Target) { fs::create_directory(Target); },
                      "Is a directory"},
        RefusedTarget{"Fifo", [](const std::string& Target) { ::mkfifo(Target.c_str(), 0666); },
                      "это не обычный файл"},
        RefusedTarget{"FullDisk", [](const std::string& Target) { Put(Target, "old"); }, "No space left on device",
                      [] { return std::make_shared<ScopedWriteFailure>(100000); }},
        RefusedTarget{"FailedRename", [](const std::string& Target) { Put(Target, "old"); }, "Input/output error",
                      [] { return std::make_shared<ScopedCommitFailure>(); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SafeWriterTest, ANewFileTakesTheUmaskAndAReplacedOneKeepsItsMode) {
    const mode_t old = ::umask(027);
    WriteDump(dir_.File("new.txt"), "x");
    ::umask(old);
    Put(dir_.File("kept.txt"), "old");
    ::chmod(dir_.File("kept.txt").c_str(), 0604);
    WriteDump(dir_.File("kept.txt"), "new");

    struct stat st {};
    ASSERT_EQ(::stat(dir_.File("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(::stat(dir_.File("kept.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(ReadAll(dir_.File("kept.txt")), "new");
}

} // namespace
} // namespace zynt
