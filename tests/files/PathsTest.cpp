/*
 * Pins how path texts are cut up, joined and mapped to file formats, without touching the file
 * system. Fixed tables give the expected parts, and a parameterised suite feeds each relative path
 * it computes back into AbsolutePath, so the two routines are held to each other as well as to the
 * table. The format checks run the mapping both ways, from extension to format and from format
 * back to extension.
 */
#include <gtest/gtest.h>

#include <string>

#include "files/FileFormats.h"
#include "files/Paths.h"

namespace zynt {
namespace {

// A dot counts only after the last slash, so "/data.old/sys" has the name "sys" and no extension.
// Neither separator is kept in a part.
TEST(Paths, SplitPathTakesTheLastSlashAndTheLastDot) {
    struct Case { const char* P; const char* Dir; const char* Name; const char* Ext; };
    const Case cases[] = {
        {"/work/sys/a.mt", "/work/sys", "a", "mt"},
        {"/work/sys/a.b.lmt", "/work/sys", "a.b", "lmt"},
        {"/data.old/sys", "/data.old", "sys", ""},
        {"a.mt", "", "a", "mt"},
        {"/work/.rmt", "/work", "", "rmt"},
        {"/work/a.", "/work", "a", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const PathParts parts = SplitPath(c.P);
        EXPECT_EQ(parts.Dir, c.Dir) << c.P;
        EXPECT_EQ(parts.Name, c.Name) << c.P;
        EXPECT_EQ(parts.Ext, c.Ext) << c.P;
    }
}

TEST(Paths, PartRoutines) {
    EXPECT_EQ(ReplaceExt("/work/a.txt", "mt"), "/work/a.mt");
    EXPECT_EQ(ReplaceExt("/work/a", "mt"), "/work/a.mt");
    EXPECT_EQ(ReplaceExt("a.txt", "mt"), "/a.mt");  // the "/" is written even without a folder
    EXPECT_EQ(FirstPart("work/sys/a"), "work");
    // Nothing stands before the leading slash, so the first part is empty.
    EXPECT_EQ(FirstPart("/work"), "");
    EXPECT_EQ(FirstPart("work"), "work");
    EXPECT_EQ(RestAfterFirst("work/sys/a"), "sys/a");
    EXPECT_EQ(RestAfterFirst("work"), "");
    EXPECT_EQ(ParentPart("/work/sys"), "/work");
    EXPECT_EQ(ParentPart("work"), "");
    EXPECT_EQ(LastPart("/work/sys"), "sys");
    EXPECT_EQ(LastPart("sys"), "sys");
}

// Absolute is a field of its own because the round trip from the root gives "//a.mt" where P is
// "/a.mt".
struct RelativeCase {
    const char* Base;
    const char* P;
    const char* Relative;
    const char* Absolute;  // AbsolutePath(Base, Relative)
};

class RelativePaths : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativePaths, RelativeAndBack) {
    const RelativeCase& c = GetParam();
    const std::string relative = RelativePath(c.Base, c.P);
    EXPECT_EQ(relative, c.Relative);
    EXPECT_EQ(AbsolutePath(c.Base, relative), c.Absolute);
}

// Folders are compared whole, not by characters: "/Work/Sys2" shares just "/Work" with
// "/Work/Sys", which gives one climb and "../Sys2/a.mt".
INSTANTIATE_TEST_SUITE_P(
    Table, RelativePaths,
    ::testing::Values(
        RelativeCase{"/Work/Sys", "/Work/Sys/a.mt", "a.mt", "/Work/Sys/a.mt"},
        RelativeCase{"/Work/Sys", "/Work/Sys/old/a.mt", "old/a.mt", "/Work/Sys/old/a.mt"},
        RelativeCase{"/Work/Sys", "/Work/a.mt", "../a.mt", "/Work/a.mt"},
        RelativeCase{"/Work/Sys", "/Data/a.mt", "../../Data/a.mt", "/Data/a.mt"},
        RelativeCase{"/Work/Sys", "/Work/Sys2/a.mt", "../Sys2/a.mt", "/Work/Sys2/a.mt"},
        RelativeCase{"/Work/Sys", "/Work/Sys/a", "a", "/Work/Sys/a"},
        // the start directory is the root: the doubled "/" names the same file
        RelativeCase{"/", "/a.mt", "a.mt", "//a.mt"},
        RelativeCase{"/", "/sub/a.mt", "sub/a.mt", "//sub/a.mt"},
        // a folder left in the base that shares its name with the last common
        // one still has to be climbed out of
        RelativeCase{"/a/b/a", "/a/x.mt", "../../x.mt", "/a/x.mt"},
        RelativeCase{"/w/w", "/w/x.mt", "../x.mt", "/w/x.mt"}));

// One folder can be climbed out of; the two further ".." are dropped at the root.
TEST(Paths, AbsolutePathClimbsNoHigherThanTheRoot) {
    EXPECT_EQ(AbsolutePath("/w", "../../../a.mt"), "/a.mt");
}

TEST(FileFormat, ByExtensionExactlyAndCaseSensitively) {
    struct Case { const char* Name; int Format; };  // 0: refused
    const Case cases[] = {
        {"/w/a.mt", 1}, {"/w/a.lmt", 2}, {"/w/a.rmt", 3}, {"/w/a.txt", 4},
        {"/w/a.b.mt", 1}, {"/w/A.mt", 1},
        {"/w/A.MT", 0}, {"/w/a.Txt", 0}, {"/w/a.dat", 0}, {"/w/a", 0}, {"/w/a.", 0},
        {"/data.old/sys", 0}, {"", 0}, {"/w/a.mt.bak", 0},
    };
    for (const Case& c : cases) {
        if (c.Format == 0) {
            // Written out instead of EXPECT_THROW because the message is compared too; another
            // exception type would escape and fail the test.
            try {
                FileFormatOf(c.Name);
                ADD_FAILURE() << c.Name << " was accepted";
            } catch (const EUnknownFormat& e) {
                EXPECT_STREQ(e.what(), "Неизвестный формат");
            }
        } else {
            EXPECT_EQ(static_cast<int>(FileFormatOf(c.Name)), c.Format) << c.Name;
        }
    }
    // Ties ExtensionOf to FileFormatOf: a format whose two mappings disagree fails here.
    for (const FileFormat f : {FileFormat::Dense, FileFormat::Band, FileFormat::Sparse, FileFormat::Text})
        EXPECT_EQ(FileFormatOf("/w/x." + std::string(ExtensionOf(f))), f);
}

} // namespace
} // namespace zynt
