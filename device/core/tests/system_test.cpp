/*
 * Checks the system calls that answer from the Linux environment: the language from the locale
 * variables, the local time, folder creation and the documents folder. Each test that changes
 * variables does so through ScopedEnv, so the old values return when the test ends. The documents
 * tests share a fixture that points HOME and the XDG variables into a temporary folder, then
 * compare the path the call reports with what exists on disk.
 */
#include "device/core/system.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/core/files.h"
#include "device/core/tests/scoped_env.h"

namespace {

using device::testing::ScopedEnv;
using device::testing::TempFolder;
namespace fs = std::filesystem;

TEST(GetSystemDefaultLangID, FollowsTheLocaleVariables) {
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        LANGID expected;
    };
    // LC_ALL comes before LC_MESSAGES and that before LANG, and an empty value counts as unset.
    // The low ten bits of the result are the language and the bits above them the regional
    // variant: nl_BE is 2 * 0x400 + 0x13 = 0x0813. No locale, C and POSIX give 0x0409, while an
    // unknown language gives 0.
    const Case cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", 0x0407},
        {nullptr, nullptr, "nl_NL.UTF-8", 0x0413},
        {nullptr, nullptr, "nl_BE.UTF-8", 0x0813},
        {nullptr, nullptr, "cs_CZ.UTF-8", 0x0405},
        {nullptr, nullptr, "fr_FR", 0x040C},
        {nullptr, nullptr, "de_AT.UTF-8@euro", 0x0C07},
        {nullptr, nullptr, "en_GB.UTF-8", 0x0809},
        {nullptr, nullptr, "de", 0x0407},
        {nullptr, nullptr, "C", 0x0409},
        {nullptr, nullptr, "C.UTF-8", 0x0409},
        {nullptr, nullptr, "POSIX", 0x0409},
        {nullptr, nullptr, nullptr, 0x0409},
        {nullptr, nullptr, "eo_XX.UTF-8", 0x0000},
        {"de_DE.UTF-8", "fr_FR.UTF-8", "nl_NL.UTF-8", 0x0407},
        {nullptr, "fr_FR.UTF-8", "nl_NL.UTF-8", 0x040C},
        {"", "", "nl_NL.UTF-8", 0x0413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " / " + (c.lc_messages ? c.lc_messages : "-") +
                     " / " + (c.lang ? c.lang : "-"));
        // One per case, so the variables are put back before the next case sets its own.
        ScopedEnv env;
        const std::pair<const char*, const char*> vars[] = {
            {"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang}};
        for (const auto& [name, value] : vars) {
            // Null means the variable is absent, which is a different case from an empty value.
            if (value) {
                env.set(name, value);
            } else {
                env.unset(name);
            }
        }
        EXPECT_EQ(GetSystemDefaultLangID(), c.expected);
    }
}

TEST(GetLocalTime, ReportsTheManualTimeUntilReleased) {
    // The third value is the day of the week, ahead of the day of the month: 2 is Tuesday, the
    // 17th.
    const SYSTEMTIME march{2009, 3, 2, 17, 14, 5, 9, 250};
    device::local_time::set_manual(march);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // Released before the checks, so the fixed time cannot leak into later tests.
    device::local_time::use_real();
    EXPECT_EQ(now.wYear, 2009);
    EXPECT_EQ(now.wMonth, 3);
    EXPECT_EQ(now.wDay, 17);
    EXPECT_EQ(now.wHour, 14);
    EXPECT_EQ(now.wMinute, 5);
    EXPECT_EQ(now.wSecond, 9);
    EXPECT_EQ(now.wMilliseconds, 250);
}

TEST(GetLocalTime, MatchesTheCLibrarysLocalTime) {
    ScopedEnv env;
    // In UTC the local time equals what gmtime_r gives, which makes it usable as the reference.
    env.set("TZ", "UTC");
    ::tzset();
    const std::time_t before = std::time(nullptr);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::time_t after = std::time(nullptr);
    std::tm tm_before{}, tm_after{};
    ::gmtime_r(&before, &tm_before);
    ::gmtime_r(&after, &tm_after);
    // The reading lies between the two, so it equals one of them to the minute.
    const auto same_minute = [&](const std::tm& t) {
        // The C struct counts years from 1900 and months from 0, the device struct holds the full
        // year and months from 1.
        return now.wYear == t.tm_year + 1900 && now.wMonth == t.tm_mon + 1 && now.wDay == t.tm_mday &&
               now.wDayOfWeek == t.tm_wday && now.wHour == t.tm_hour && now.wMinute == t.tm_min;
    };
    EXPECT_TRUE(same_minute(tm_before) || same_minute(tm_after));
    EXPECT_LT(now.wMilliseconds, 1000);
    // This saves UTC as a second entry, but restoring runs from the newest to the oldest, so the
    // value from before the test is set last.
    env.unset("TZ");
}

TEST(CreateDirectory, MakesOneFolderAndReportsExistingOnes) {
    TempFolder folder;
    const std::u16string base = device::device_path(folder.str());
    EXPECT_EQ(CreateDirectoryW((base + u"\\\\aichat").c_str(), nullptr), TRUE);
    EXPECT_TRUE(fs::is_directory(folder.path() / "aichat"));
    EXPECT_EQ(CreateDirectoryW((base + u"\\aichat").c_str(), nullptr), FALSE);
    // Only the last part of a path is ever made; a missing parent fails the call and stays
    // missing.
    EXPECT_EQ(CreateDirectoryW((base + u"\\missing\\child").c_str(), nullptr), FALSE);
    EXPECT_FALSE(fs::exists(folder.path() / "missing"));
}

class DocumentsFolder : public ::testing::Test {
protected:
    void SetUp() override { device::testing::use_home(env_, home_); }

    std::u16string documents() {
        char16_t path[MAX_PATH] = {};
        // The last argument asks for no creation, yet the tests below find the folder on disk
        // afterwards: a missing documents folder is made either way.
        EXPECT_EQ(SHGetSpecialFolderPath(nullptr, path, CSIDL_PERSONAL, FALSE), TRUE);
        return path;
    }
    std::u16string device_form(const fs::path& p) { return device::device_path(p.string()); }

    TempFolder home_;
    ScopedEnv env_;
};

TEST_F(DocumentsFolder, IsHomeDocumentsAndIsMadeWhenMissing) {
    ASSERT_FALSE(fs::exists(home_.path() / "Documents"));
    EXPECT_EQ(documents(), device_form(home_.path() / "Documents"));
    EXPECT_TRUE(fs::is_directory(home_.path() / "Documents"));
}

TEST_F(DocumentsFolder, FollowsTheUserDirsFile) {
    fs::create_directories(home_.path() / ".config");
    std::ofstream(home_.path() / ".config" / "user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
           "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    // The $HOME inside the quoted value is expanded, and the comment and the desktop entry before
    // it are skipped.
    EXPECT_EQ(documents(), device_form(home_.path() / "Dokumente"));
    EXPECT_TRUE(fs::is_directory(home_.path() / "Dokumente"));
}

TEST_F(DocumentsFolder, TheEnvironmentWinsOverTheUserDirsFile) {
    fs::create_directories(home_.path() / ".config");
    std::ofstream(home_.path() / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    // The trailing slash must not appear in the answer, and both missing levels have to be made.
    env_.set("XDG_DOCUMENTS_DIR", (home_.path() / "deep" / "Papers/").string());
    EXPECT_EQ(documents(), device_form(home_.path() / "deep" / "Papers"));
    EXPECT_TRUE(fs::is_directory(home_.path() / "deep" / "Papers"));
    EXPECT_FALSE(fs::exists(home_.path() / "Dokumente"));
}

TEST_F(DocumentsFolder, KnowsNoOtherSpecialFolder) {
    char16_t path[MAX_PATH] = {};
    // A folder number other than CSIDL_PERSONAL and a null buffer are both refused, even with
    // creation asked for.
    EXPECT_EQ(SHGetSpecialFolderPath(nullptr, path, 0x26, TRUE), FALSE);
    EXPECT_EQ(SHGetSpecialFolderPath(nullptr, nullptr, CSIDL_PERSONAL, TRUE), FALSE);
}

TEST_F(DocumentsFolder, FailsWhenTheFolderCannotBeMade) {
    // A plain file cannot contain a folder, so the creation fails whatever rights the test runs
    // with.
    std::ofstream(home_.path() / "file") << "x";
    env_.set("XDG_DOCUMENTS_DIR", (home_.path() / "file" / "Documents").string());
    char16_t path[MAX_PATH] = {};
    EXPECT_EQ(SHGetSpecialFolderPath(nullptr, path, CSIDL_PERSONAL, TRUE), FALSE);
}

}  // namespace
