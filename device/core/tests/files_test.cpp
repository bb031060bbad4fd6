/*
 * Checks the translation between device paths (UTF-16 with backslashes) and Linux paths (UTF-8
 * with slashes), first as plain string conversions and then through _wfopen on real files. The
 * file tests turn a temporary folder into a device path with device_path, open names below it
 * through the wide call, and then look at the file by its Linux name. A mistake in either
 * direction shows up as a missing file or wrong content.
 */
#include "device/core/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "device/core/tests/scoped_env.h"
#include "device/testing/read_file.h"

namespace {

using device::testing::TempFolder;

std::string read_all(const std::string& path) {
    return device::testing::read_file(path);
}

TEST(HostPath, ConvertsDevicePathsAtTheBoundary) {
    struct Case {
        const char16_t* device;
        const char* linux_path;
    };
    // Two backslashes in a row become one slash, even at the start of a path. The expected umlaut
    // name is split before e.txt because a hex escape swallows every hex digit after it, and e is
    // one.
    const Case cases[] = {
        {u"\\home\\me\\varn\\brain.dat", "/home/me/varn/brain.dat"},
        {u"\\home\\me\\varn\\\\brain.dat", "/home/me/varn/brain.dat"},
        {u"\\home\\me\\varn\\\\strings\\strings.de.xml", "/home/me/varn/strings/strings.de.xml"},
        {u"\\\\brain.dat", "/brain.dat"},
        {u"\\", "/"},
        {u"\\home\\me\\Dokumente\\Gr\u00fc\u00dfe.txt", "/home/me/Dokumente/Gr\xc3\xbc\xc3\x9f" "e.txt"},
        {u"relative\\name", "relative/name"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linux_path);
        EXPECT_EQ(device::host_path(c.device), c.linux_path);
    }
    EXPECT_EQ(device::host_path(nullptr), "");
}

TEST(DevicePath, ReportsLinuxLocationsInDeviceForm) {
    EXPECT_EQ(device::device_path("/home/me/varn/varn-engine"), u"\\home\\me\\varn\\varn-engine");
    EXPECT_EQ(device::device_path("/home//me/"), u"\\home\\me\\");
    EXPECT_EQ(device::device_path("/home/me/B\xc3\xbc" "cher"), u"\\home\\me\\B\u00fccher");
}

TEST(WideFileOpen, WritesAndReadsThroughADoubledSeparator) {
    TempFolder folder;
    const std::u16string base = device::device_path(folder.str());
    const std::u16string doubled = base + u"\\\\data.bin";

    std::FILE* out = _wfopen(doubled.c_str(), u"wb");
    ASSERT_NE(out, nullptr);
    std::fputs("abc", out);
    std::fclose(out);
    EXPECT_EQ(read_all(folder.str() + "/data.bin"), "abc");

    std::FILE* in = _wfopen((base + u"\\data.bin").c_str(), u"rb");
    ASSERT_NE(in, nullptr);
    char buffer[8] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in), 3u);
    std::fclose(in);
    EXPECT_STREQ(buffer, "abc");
}

TEST(WideFileOpen, AppendContinuesAnExistingFile) {
    TempFolder folder;
    const std::u16string path = device::device_path(folder.str()) + u"\\log.txt";
    // Each pass opens and closes the file anew, so the first must create it and the second must
    // keep what is there.
    for (const char* piece : {"one\n", "two\n"}) {
        std::FILE* file = _wfopen(path.c_str(), u"a");
        ASSERT_NE(file, nullptr);
        std::fputs(piece, file);
        std::fclose(file);
    }
    EXPECT_EQ(read_all(folder.str() + "/log.txt"), "one\ntwo\n");
}

TEST(WideFileOpen, FailsForMissingFilesAndFolders) {
    TempFolder folder;
    const std::u16string base = device::device_path(folder.str());
    EXPECT_EQ(_wfopen((base + u"\\missing.txt").c_str(), u"rb"), nullptr);
    EXPECT_EQ(_wfopen((base + u"\\no-such-folder\\new.txt").c_str(), u"a"), nullptr);
    // A plain fopen of a folder for reading succeeds on Linux and only the reads fail, so the wide
    // call has to turn folders away itself.
    EXPECT_EQ(_wfopen(base.c_str(), u"rb"), nullptr);
    EXPECT_EQ(_wfopen(u"", u"rb"), nullptr);
    EXPECT_EQ(_wfopen(nullptr, u"rb"), nullptr);
}

}  // namespace
