/*
 * Exercises the chat log through the global ChatLog and its free functions, comparing the lines
 * kept for the screen with the UTF-8 transcript file on disk. The fixture gives each test a
 * temporary home, a fixed clock and a reset log, so transcript names are predictable and no lines
 * carry over. MakeTranscriptPath has to run before AppendLine for a line to reach a file; tests
 * that leave it out look at the screen buffer or the callbacks alone. The file failure tests also
 * capture standard error and count the messages.
 */
#include "device/core/crt.h"

#include "texts/chat_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/core/files.h"
#include "device/core/system.h"
#include "device/core/tests/as_nobody.h"
#include "device/core/tests/scoped_env.h"
#include "device/core/utf.h"
#include "device/testing/read_file.h"

namespace {

using device::testing::ScopedEnv;
using device::testing::TempFolder;
namespace fs = std::filesystem;

// The third field is the day of the week and the fourth the day of the month. Hour 14, minute 5
// and second 9 are what the file name shows, as in 2009-3-14_5-9.txt.
constexpr SYSTEMTIME kMarch2009{2009, 3, 2, 17, 14, 5, 9, 480};

std::u16string line(int n) { return u"line " + device::utf8_to_utf16(std::to_string(n)); }

class ChatLogTest : public ::testing::Test {
protected:
    // The home is redirected first, so no transcript of a test can land in the real user's
    // Documents folder.
    void SetUp() override {
        device::testing::use_home(env_, home_);
        ResetChatLogForTesting();
        device::local_time::set_manual(kMarch2009);
    }
    // The clock setting and ChatLog outlive the fixture object, so both are put back for whatever
    // test runs next.
    void TearDown() override {
        device::local_time::use_real();
        ResetChatLogForTesting();
    }

    // The range is half open: append(0, 11) adds eleven lines, numbered 0 to 10.
    void append(int from, int to) {
        for (int n = from; n < to; ++n) {
            AppendLine(line(n).c_str());
        }
    }
    // Slot i holds line number ScrollCount + i, oldest first.
    void expect_buffer(int first, int count) {
        // The assertion leaves only this helper, not the calling test; it keeps the loop from
        // reading slots that hold no line.
        ASSERT_EQ(ChatLog.LineCount, count);
        EXPECT_EQ(ChatLog.ScrollCount, first);
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::u16string(ChatLog.Lines[i]), line(first + i));
        }
    }
    std::string transcript() {
        return device::testing::read_file(device::host_path(ChatLog.TranscriptPath));
    }
    fs::path aichat() const { return home_.path() / "Documents" / "aichat"; }
    fs::path transcript_file() const { return device::host_path(ChatLog.TranscriptPath); }

    // Declared before env_ and therefore destroyed after it: the folder still exists when the
    // environment pointing at it is given up.
    TempFolder home_;
    ScopedEnv env_;
};

// The name has neither the day nor leading zeros, so 14 is the hour. MakeTranscriptPath already
// creates the folder; the file is looked for only after a line was appended.
TEST_F(ChatLogTest, TranscriptIsNamedByYearMonthHourMinuteSecond) {
    MakeTranscriptPath();
    EXPECT_EQ(std::u16string(ChatLog.TranscriptPath),
              device::device_path((aichat() / "2009-3-14_5-9.txt").string()));
    EXPECT_TRUE(fs::is_directory(aichat()));
    AppendLine(u"hello");
    EXPECT_TRUE(fs::exists(aichat() / "2009-3-14_5-9.txt"));
}

// Days 3 and 28 of one month with equal hour, minute and second give the same name, so the second
// run must append and not truncate.
TEST_F(ChatLogTest, TwoRunsInTheSameMonthAndSecondShareOneFile) {
    SYSTEMTIME first_run = kMarch2009;
    first_run.wDay = 3;
    device::local_time::set_manual(first_run);
    MakeTranscriptPath();
    AppendLine(u"user: first run");

    // Resetting the log plays the part of a program restart; the file on disk stays.
    ResetChatLogForTesting();
    SYSTEMTIME second_run = kMarch2009;
    second_run.wDay = 28;
    second_run.wMilliseconds = 5;
    device::local_time::set_manual(second_run);
    MakeTranscriptPath();
    AppendLine(u"user: second run");

    EXPECT_EQ(transcript(), "user: first run\nuser: second run\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(aichat()), fs::directory_iterator()), 1);
}

TEST_F(ChatLogTest, TranscriptIsUtf8WithOneLineEach) {
    MakeTranscriptPath();
    AppendLine(u"user: Gr\u00fc\u00dfe, wie geht's?");
    AppendLine(u"");
    AppendLine(u"  Goed! \u263A");
    // The literal is split before "e" because a hex escape takes in every hex digit that follows,
    // and \x9fe would not fit a char. The empty line shows up as the second of two newlines.
    EXPECT_EQ(transcript(), "user: Gr\xc3\xbc\xc3\x9f" "e, wie geht's?\n\n  Goed! \xe2\x98\xba\n");
}

TEST_F(ChatLogTest, TheEleventhLineScrollsTheFirstOut) {
    MakeTranscriptPath();
    append(0, 11);
    expect_buffer(1, 10);
    std::string expected;
    for (int n = 0; n < 11; ++n) {
        expected += "line " + std::to_string(n) + "\n";
    }
    EXPECT_EQ(transcript(), expected);
}

TEST_F(ChatLogTest, FewerVisibleLinesDropTheOldestAndMoreBringNoneBack) {
    append(0, 10);
    SetVisibleLines(6);
    expect_buffer(4, 6);
    SetVisibleLines(10);
    expect_buffer(4, 6);
    append(10, 14);  // fill slots 6 to 9 without scrolling
    expect_buffer(4, 10);
    append(14, 15);
    expect_buffer(5, 10);
}

TEST_F(ChatLogTest, AnEmptyLineTakesASlot) {
    MakeTranscriptPath();
    AppendLine(u"hi");
    AppendLine(u"");
    ASSERT_EQ(ChatLog.LineCount, 2);
    EXPECT_EQ(ChatLog.Lines[1][0], u'\0');
    EXPECT_EQ(transcript(), "hi\n\n");
}

// The screen copy ends after 254 characters; the transcript gets all 300 and the newline.
TEST_F(ChatLogTest, ALongLineIsCutOnScreenOnly) {
    MakeTranscriptPath();
    const std::u16string long_line(300, u'w');
    AppendLine(long_line.c_str());
    EXPECT_EQ(std::u16string(ChatLog.Lines[0]), long_line.substr(0, 254));
    EXPECT_EQ(transcript(), std::string(300, 'w') + "\n");
}

TEST_F(ChatLogTest, OddVisibleLineCountsStayInsideTheBuffer) {
    struct Case {
        int visible;
        int appended;
        int kept;
    };
    const Case cases[] = {
        {0, 5, 1},     // no room on screen: the newest line is kept
        {-3, 5, 1},
        {1, 5, 1},
        {50, 60, 50},
        {80, 120, 50},  // 50 slots are all there is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visible);
        ResetChatLogForTesting();
        MakeTranscriptPath();
        // With the clock fixed, every case gets the same file name; without the removal the
        // newline count would include the earlier cases.
        fs::remove(device::host_path(ChatLog.TranscriptPath));
        SetVisibleLines(c.visible);
        append(0, c.appended);
        // The requested number is stored as given, even when negative or above 50; only the lines
        // kept are limited.
        EXPECT_EQ(ChatLog.VisibleLines, c.visible);
        expect_buffer(c.appended - c.kept, c.kept);
        std::string text = transcript();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.appended);
    }
}

TEST_F(ChatLogTest, ShrinkingToNoRoomKeepsTheNewestLine) {
    append(0, 10);
    SetVisibleLines(0);
    expect_buffer(9, 1);
    SetVisibleLines(200);
    append(10, 70);
    expect_buffer(20, 50);
}

TEST_F(ChatLogTest, LinesStillReachTheScreenWithoutATranscript) {
    // No transcript path yet, then one whose folder has gone.
    AppendLine(u"before");
    MakeTranscriptPath();
    fs::remove_all(aichat());
    AppendLine(u"after");
    ASSERT_EQ(ChatLog.LineCount, 2);
    EXPECT_EQ(std::u16string(ChatLog.Lines[0]), u"before");
    EXPECT_EQ(std::u16string(ChatLog.Lines[1]), u"after");
    // Appending does not bring the folder back; only MakeTranscriptPath is seen to create it.
    EXPECT_FALSE(fs::exists(aichat()));
}

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type bits and leaves the permissions, set-id and sticky bits.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sets the process's umask for one scope.
class ScopedUmask {
public:
    // umask sets the new mask and returns the previous one, which the destructor puts back.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    // A copy would restore the mask a second time, possibly after another change.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

constexpr const char* kToldMarker = "is not written to its transcript";

// Counts occurrences of the marker; the search resumes one character past each hit, and npos ends
// it.
int times_told(const std::string& err) {
    int told = 0;
    for (std::size_t at = err.find(kToldMarker); at != std::string::npos; at = err.find(kToldMarker, at + 1)) ++told;
    return told;
}

// Mask 0277 would turn a requested 0600 into 0400 and 0700 into 0500, and mask 0 would let through
// any group bits requested, so the expected modes cannot be left to the umask.
TEST_F(ChatLogTest, TranscriptsAreTheUsersAloneWhateverTheUmask) {
    for (const mode_t mask : {0000, 0022, 0077, 0277}) {
        SCOPED_TRACE(mask);
        ResetChatLogForTesting();
        fs::remove_all(aichat());
        {
            // The mask covers just the calls that create the folder and file, not the checks after
            // them.
            ScopedUmask umask(mask);
            MakeTranscriptPath();
            AppendLine(u"user: my secret");
        }
        EXPECT_EQ(mode_of(aichat()), 0700u);
        EXPECT_EQ(mode_of(transcript_file()), 0600u);
        EXPECT_EQ(transcript(), "user: my secret\n");
    }
}

TEST_F(ChatLogTest, AnOlderTranscriptAndItsFolderAreTakenFromTheGroupAndOthers) {
    // As an earlier version left them under umask 000.
    {
        ScopedUmask umask(0);
        fs::create_directories(aichat());
        fs::permissions(aichat(), fs::perms::all);
        // The name is the one the fixed clock yields, so the log finds this file. The temporary
        // stream closes at the end of the statement, which puts its text on disk before the next
        // append.
        std::ofstream(aichat() / "2009-3-14_5-9.txt") << "user: last week\n";
        fs::permissions(aichat() / "2009-3-14_5-9.txt", static_cast<fs::perms>(0666));
        MakeTranscriptPath();
        AppendLine(u"user: today");
    }
    EXPECT_EQ(mode_of(aichat()), 0700u);
    EXPECT_EQ(mode_of(transcript_file()), 0600u);
    EXPECT_EQ(transcript(), "user: last week\nuser: today\n");
}

// Where the transcript cannot be written: the lines still reach the screen,
// nothing is written anywhere else, and standard error says so once.
TEST_F(ChatLogTest, ATranscriptThatCannotBeWrittenIsToldOnceAndTheChatGoesOn) {
    struct Case {
        const char* what;
        // Puts the obstacle in place, once the aichat folder exists and the transcript's path is
        // known.
        std::function<void(const fs::path& aichat, const fs::path& transcript, const fs::path& elsewhere)> prepare;
        const char* told;  // part of the reason given
    };
    const Case cases[] = {
        {"a symbolic link to another file",
         [](const fs::path&, const fs::path& transcript, const fs::path& elsewhere) {
             std::ofstream(elsewhere) << "not yours\n";
             fs::create_symlink(elsewhere, transcript);
         },
         "is a symbolic link"},
        {"a symbolic link to no file yet",
         [](const fs::path&, const fs::path& transcript, const fs::path& elsewhere) {
             fs::create_symlink(elsewhere, transcript);
         },
         "is a symbolic link"},
        {"a FIFO nobody reads",
         [](const fs::path&, const fs::path& transcript, const fs::path&) {
             // Opening a FIFO for writing without waiting fails with ENXIO while nobody reads it,
             // and the expected reason is that error's text.
             ASSERT_EQ(::mkfifo(transcript.c_str(), 0600), 0);
         },
         "No such device or address"},
        {"a folder",
         [](const fs::path&, const fs::path& transcript, const fs::path&) { fs::create_directory(transcript); },
         "Is a directory"},
        {"a file where the aichat folder belongs",
         [](const fs::path& aichat, const fs::path&, const fs::path&) {
             fs::remove_all(aichat);
             std::ofstream(aichat) << "a file\n";
         },
         "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetChatLogForTesting();
        fs::remove_all(aichat());
        const fs::path elsewhere = home_.path() / "elsewhere.txt";
        fs::remove(elsewhere);
        MakeTranscriptPath();  // makes aichat and names the file
        const fs::path file = transcript_file();
        c.prepare(aichat(), file, elsewhere);
        // Read after prepare, so it holds what the case itself wrote there, or nothing when the
        // file does not exist.
        const std::string before = fs::exists(elsewhere) ? device::testing::read_file(elsewhere) : "";

        // An open that waits (for a FIFO's reader, say) ends the test
        // program instead of hanging it.
        ::alarm(20);
        ::testing::internal::CaptureStderr();
        // This call and the three appends all meet the obstacle inside the capture, so a single
        // message proves that the later attempts stay quiet.
        MakeTranscriptPath();
        append(0, 3);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ::alarm(0);

        expect_buffer(0, 3);
        EXPECT_EQ(times_told(err), 1) << err;
        EXPECT_NE(err.find(c.told), std::string::npos) << err;
        EXPECT_EQ(fs::exists(elsewhere) ? device::testing::read_file(elsewhere) : "", before);
        // symlink_status does not follow links, so a link to a regular file is not taken for one.
        // The check fails if the obstacle was replaced by a real transcript.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file)));
    }
}

TEST_F(ChatLogTest, ATranscriptInAFolderThisUserMayNotWriteIsToldOnce) {
    // Root may write to a folder whatever its mode, which would defeat the test; when the helper
    // returns true, nothing more is done here.
    if (device::testing::rerun_as_nobody()) return;
    fs::create_directories(aichat());
    fs::permissions(aichat(), static_cast<fs::perms>(0500));
    ::testing::internal::CaptureStderr();
    MakeTranscriptPath();
    append(0, 3);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Write permission returns before the checks, so the temporary home can be cleared away even
    // if one fails.
    fs::permissions(aichat(), static_cast<fs::perms>(0700));
    expect_buffer(0, 3);
    EXPECT_EQ(times_told(err), 1) << err;
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(transcript_file()));
}

TEST_F(ChatLogTest, EveryLineIsInTheTranscriptAsSoonAsItIsAppended) {
    MakeTranscriptPath();
    std::string expected;
    for (int n = 0; n < 3; ++n) {
        AppendLine(line(n).c_str());
        expected += "line " + std::to_string(n) + "\n";
        // The file is read between appends with no reset or closing call, so text still held in a
        // buffer would show as missing.
        EXPECT_EQ(device::testing::read_file(transcript_file()), expected);
    }
}

// The new file starts with the next line: "user: one" is not written again. The mode is private
// again, and this recovery is not reported as a failure.
TEST_F(ChatLogTest, ARemovedTranscriptIsMadeAgainAtTheNextLine) {
    MakeTranscriptPath();
    AppendLine(u"user: one");
    ASSERT_TRUE(fs::remove(transcript_file()));
    ::testing::internal::CaptureStderr();
    AppendLine(u"user: two");
    AppendLine(u"user: three");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(transcript(), "user: two\nuser: three\n");
    EXPECT_EQ(mode_of(transcript_file()), 0600u);
    EXPECT_EQ(times_told(err), 0) << err;
}

TEST_F(ChatLogTest, EachAppendRepaintsThroughTheListenerAfterReleasingTheLock) {
    std::vector<bool> unlocked;  // one per repaint: whether the chat log's lock was free then
    AppendLine(u"no listener yet");
    SetChatLogRepaint([&] {
        // try_lock probes without waiting; a lock it obtains must be released at once or later
        // appends would find it held.
        const bool free = ChatLog.lock.try_lock();
        if (free) {
            ChatLog.lock.unlock();
        }
        unlocked.push_back(free);
    });
    AppendLine(u"one");
    AppendLine(u"two");
    SetVisibleLines(1);  // does not repaint
    // Two entries for four calls: the append before the listener was set and the change of visible
    // lines add none.
    EXPECT_EQ(unlocked, (std::vector<bool>{true, true}));
    // The listener refers to a local vector, so it is removed before the test returns.
    SetChatLogRepaint({});
    AppendLine(u"three");
    EXPECT_EQ(unlocked.size(), 2u);
}

// The transcript is written while the chat log's lock is free, so painting
// never waits for the file; its lines keep the buffer's order.
TEST_F(ChatLogTest, TheTranscriptIsWrittenOutsideTheChatLogsLock) {
    MakeTranscriptPath();
    std::vector<std::string> seenWhileAppending;
    // Reading the file from inside the observer shows what is on disk at that moment of the
    // append.
    SetChatLogObserver([&](const char16_t*) { seenWhileAppending.push_back(transcript()); });
    AppendLine(u"first");
    AppendLine(u"second");
    SetChatLogObserver({});
    // The observer runs under the chat log's lock, after the line reached the file.
    ASSERT_EQ(seenWhileAppending.size(), 2u);
    EXPECT_EQ(seenWhileAppending[0], "first\n");
    EXPECT_EQ(seenWhileAppending[1], "first\nsecond\n");
}

TEST_F(ChatLogTest, TheObserverSeesEveryLineWhole) {
    std::vector<std::u16string> seen;
    SetChatLogObserver([&](const char16_t* text) { seen.emplace_back(text); });
    // 260 characters exceed the 254 kept for the screen, so an observer given the screen copy
    // would fail the comparison.
    const std::u16string long_line(260, u'x');
    AppendLine(u"user: hi");
    AppendLine(long_line.c_str());
    SetChatLogObserver({});
    AppendLine(u"unseen");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], u"user: hi");
    EXPECT_EQ(seen[1], long_line);
}

}  // namespace
