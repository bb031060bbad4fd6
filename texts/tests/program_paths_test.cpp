/*
 * Checks how the program folder is cut from a module file name and how paths are joined onto it.
 * ComputeProgramDirFrom fills the global ProgramDir, which the tests then read directly or pass to
 * MakePath as the base. Tests that depend on ProgramDir compute it first, since an earlier test
 * may have left another folder there.
 */
#include "device/core/crt.h"

#include "texts/program_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "device/core/files.h"

namespace {

TEST(ProgramDir, IsTheProgramsFolderWithItsClosingBackslash) {
    struct Case {
        const char16_t* module;
        const char16_t* folder;
    };
    const Case cases[] = {
        {u"\\Program Files\\Chat\\chat.exe", u"\\Program Files\\Chat\\"},
        {u"\\home\\me\\varn\\varn-engine", u"\\home\\me\\varn\\"},
        {u"\\varn-engine", u"\\"},
        {u"\\home\\me\\", u"\\home\\me\\"},
        {u"varn-engine", u""},
        {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(device::host_path(c.module));
        ComputeProgramDirFrom(c.module);
        EXPECT_EQ(std::u16string(ProgramDir), c.folder);
    }
}

TEST(ProgramDir, ComesFromTheRunningProgram) {
    ComputeProgramDir();
    const std::u16string dir = ProgramDir;
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), u'\\');
    const auto expected = std::filesystem::canonical("/proc/self/exe").parent_path();
    // Appending an empty component gives the expected path a closing separator, matching the
    // closing backslash of ProgramDir.
    EXPECT_EQ(std::filesystem::path(device::host_path(ProgramDir)), expected / "");
}

// The folder already ends in a backslash and MakePath adds its own even for an empty subfolder, so
// "\" and "brain.dat" give "\\brain.dat".
TEST(MakePath, DoublesTheSeparatorAfterProgramDir) {
    struct Case {
        const char16_t* module;
        const char16_t* file;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"\\varn-engine", u"brain.dat", u"\\\\brain.dat"},
        {u"\\home\\me\\varn\\varn-engine", u"brain.dat", u"\\home\\me\\varn\\\\brain.dat"},
        {u"\\home\\me\\varn\\varn-engine", u"", u"\\home\\me\\varn\\\\"},
        {u"\\home\\me\\varn\\varn-engine", u"avatar2.gif", u"\\home\\me\\varn\\\\avatar2.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(device::host_path(c.expected));
        ComputeProgramDirFrom(c.module);
        EXPECT_EQ(std::u16string(MakePath(ProgramDir, u"", c.file)), c.expected);
    }
}

TEST(MakePath, JoinsBaseSubFolderAndFileName) {
    EXPECT_EQ(std::u16string(MakePath(u"\\data\\", u"strings", u"a.xml")), u"\\data\\strings\\a.xml");
}

TEST(MakePath, TheNextCallOnAThreadReplacesTheResult) {
    const char16_t* first = MakePath(u"\\a\\", u"", u"one");
    const char16_t* second = MakePath(u"\\b\\", u"", u"two");
    // Compares the pointers themselves: both calls return the same thread's buffer.
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::u16string(first), u"\\b\\\\two");
}

// 250 characters and the backslash leave room for 8 of the 10 in the file name, 259 in all, plus
// the terminator.
TEST(MakePath, CutsAPathThatDoesNotFit) {
    const std::u16string base(250, u'x');
    const std::u16string path = MakePath(base.c_str(), u"", u"0123456789");
    EXPECT_EQ(path.size(), static_cast<std::size_t>(MAX_PATH - 1));
    EXPECT_EQ(path, base + u"\\01234567");
}

}  // namespace
