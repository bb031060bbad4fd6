/*
 * Checks the file layer against real files, links, pipes and locks, with a temporary folder for
 * each test that touches the disk. Most calls report failure through their return value and put
 * the reason in an Error passed by reference, so the tests look at both. Together they fix what
 * callers may count on: existing names are kept, odd file types are refused without waiting, and a
 * lock belongs to the open file that took it.
 */
#include "device/core/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "device/testing/host_calls.h"
#include "device/testing/temp_folder.h"
#include "device/testing/read_file.h"

namespace {

namespace fs = device::fs;
using device::testing::TempFolder;

std::string Contents(const std::filesystem::path& path) {
    return device::testing::read_file(path);
}

TEST(FileSystem, AddNameNeverReplacesAFileOfThatName) {
    TempFolder folder;
    const std::string a = folder.str() + "/a", b = folder.str() + "/b";
    std::ofstream(a) << "new";
    std::ofstream(b) << "kept";
    fs::Error error = 0;
    // Failing is not enough: the error must say that the name exists, and the old contents must
    // survive. The same call with a free name then shows that the source file was still usable.
    EXPECT_FALSE(fs::add_name(a, b, error));
    EXPECT_EQ(error, fs::kExists);
    EXPECT_EQ(Contents(b), "kept");
    EXPECT_TRUE(fs::add_name(a, folder.str() + "/c", error));
    EXPECT_EQ(Contents(folder.path() / "c"), "new");
}

TEST(FileSystem, CreatingRefusesALinkAtTheEndWhenAsked) {
    TempFolder folder;
    std::ofstream(folder.path() / "target") << "untouched";
    std::filesystem::create_symlink(folder.path() / "target", folder.path() / "link");
    fs::Error error = 0;
    // The link points to an existing regular file, so following it would succeed; an error shows
    // that the link itself was refused. Which error it is stays open.
    EXPECT_FALSE(fs::File::Open(folder.str() + "/link", fs::File::Access::ReadWriteCreate, error,
                                fs::File::Links::Refuse));
    EXPECT_NE(error, 0);
    fs::File made = fs::File::Open(folder.str() + "/made", fs::File::Access::ReadWriteCreate, error);
    ASSERT_TRUE(made);
    // Masks the group and other bits: 0600 & 077 is 0, while 0644 & 077 would leave 044.
    EXPECT_EQ(made.Stat().mode & 077, 0u);  // private
}

TEST(FileSystem, ASecondExclusiveLockIsInUseUntilTheFirstCloses) {
    TempFolder folder;
    const std::string path = folder.str() + "/lock";
    fs::Error error = 0;
    // The same path is opened twice in one process, so the lock has to tell two open files apart,
    // not just two processes.
    fs::File first = fs::File::Open(path, fs::File::Access::ReadWriteCreate, error);
    fs::File second = fs::File::Open(path, fs::File::Access::ReadWrite, error);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.LockExclusive(error), fs::File::Lock::Held);
    EXPECT_EQ(second.LockExclusive(error), fs::File::Lock::InUse);
    EXPECT_TRUE(fs::is_in_use(error));
    // Closing is what gives up the lock; the second file can then take it without being reopened.
    ASSERT_TRUE(first.Close(error));
    EXPECT_EQ(second.LockExclusive(error), fs::File::Lock::Held);
}

TEST(FileSystem, WritesAtPlacesReadsBackAndCuts) {
    TempFolder folder;
    const std::string path = folder.str() + "/f";
    fs::Error error = 0;
    fs::File file = fs::File::Open(path, fs::File::Access::ReadWriteCreate, error);
    ASSERT_TRUE(file);
    // The arguments are the bytes, their count and the place in the file. Writing two bytes at
    // place 2 replaces "cd" and leaves the rest.
    ASSERT_TRUE(file.WriteAt("abcdef", 6, 0, error));
    ASSERT_TRUE(file.WriteAt("XY", 2, 2, error));
    char got[6] = {};
    ASSERT_TRUE(file.ReadAt(got, 6, 0, error));
    EXPECT_EQ(std::string(got, 6), "abXYef");
    // Place 5 is the last of six bytes, so one of the two asked for is missing. A short read
    // counts as a failure, not as a partial success.
    EXPECT_FALSE(file.ReadAt(got, 2, 5, error));  // the file ends first
    EXPECT_EQ(error, fs::kIoError);
    ASSERT_TRUE(file.SetSize(3, error));
    ASSERT_TRUE(file.SyncData(error));
    EXPECT_EQ(fs::info(path).size, 3u);
}

TEST(FileSystem, InfoTellsMissingFilesFoldersAndLinks) {
    TempFolder folder;
    fs::Error error = 0;
    EXPECT_FALSE(fs::info(folder.str() + "/none", &error).exists);
    EXPECT_TRUE(fs::is_missing(error));
    std::ofstream(folder.path() / "file") << "x";
    // The path runs through a regular file, for which the system gives a different error than for
    // an absent name; is_missing must accept both.
    EXPECT_FALSE(fs::info(folder.str() + "/file/inside", &error).exists);
    EXPECT_TRUE(fs::is_missing(error));  // through a file where a folder should be
    EXPECT_TRUE(fs::info(folder.str()).folder);
    // The target is relative, so it is found from the link's own folder. read_link returns that
    // stored text as it is, not a full path, while info follows the link and link_info does not.
    std::filesystem::create_symlink("file", folder.path() / "link");
    EXPECT_TRUE(fs::link_info(folder.str() + "/link").link);
    EXPECT_TRUE(fs::info(folder.str() + "/link").regular);
    EXPECT_EQ(fs::read_link(folder.str() + "/link"), "file");
    EXPECT_EQ(fs::read_link(folder.str() + "/file"), std::nullopt);
}

// Reading takes regular files only: a named pipe without a writer is
// refused at once rather than waited on, a device and a folder before a byte
// of them is read. A regular file then reads as usual.
TEST(FileSystem, ReadingOpensRegularFilesOnlyAndNeverWaits) {
    TempFolder folder;
    const std::string file = folder.str() + "/file";
    std::ofstream(file) << "abc";
    const std::string pipe = folder.str() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder.path() / "zero");
    struct Case {
        std::string path;
        fs::Error error;  // 0: opened
        std::string text;
    };
    const Case cases[] = {
        {file, 0, ""},
        {pipe, fs::kNamedPipe, "it is a named pipe, not a regular file"},
        {"/dev/zero", fs::kDevice, "it is a device, not a regular file"},
        {folder.str() + "/zero", fs::kDevice, "it is a device, not a regular file"},  // through a link
        {folder.str(), fs::kIsFolder, "Is a directory"},
        {folder.str() + "/none", fs::kNotFound, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fs::Error error = 0;
        // A plain blocking open of a pipe without a writer would hang the test here instead of
        // failing it.
        fs::File opened = fs::File::Open(c.path, fs::File::Access::Read, error);
        EXPECT_EQ(error, c.error);
        if (c.error == 0) {
            ASSERT_TRUE(opened);
            // Zero-filled and longer than the file, so the three bytes read are followed by a
            // terminator and can be compared as text. The next read returns 0, which marks the end
            // of the file and not an error.
            char bytes[8] = {};
            EXPECT_EQ(opened.Read(bytes, sizeof bytes, error), 3);
            EXPECT_EQ(std::string(bytes), "abc");
            EXPECT_EQ(opened.Read(bytes, sizeof bytes, error), 0);
        } else {
            EXPECT_FALSE(opened);
            EXPECT_EQ(fs::error_text(error), c.text);
        }
    }
    // Writing a named pipe nobody reads does not wait either.
    fs::Error error = 0;
    EXPECT_FALSE(fs::File::Open(pipe, fs::File::Access::Write, error));
    EXPECT_NE(error, 0);
}

// A file directly under the root keeps "/" as its folder rather than an empty string, and a bare
// name belongs to the current folder.
TEST(FileSystem, FolderOfAPath) {
    EXPECT_EQ(fs::folder_of("/home/me/brain.dat"), "/home/me");
    EXPECT_EQ(fs::folder_of("/brain.dat"), "/");
    EXPECT_EQ(fs::folder_of("brain.dat"), ".");
}

}  // namespace
