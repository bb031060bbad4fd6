#include "device/core/crt.h"

#include "texts/chat_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/core/files.h"
#include "device/core/system.h"
#include "device/core/tests/scoped_env.h"
#include "device/core/utf.h"
#include "device/testing/read_file.h"

namespace {

using device::testing::ScopedEnv;
using device::testing::TempFolder;
namespace fs = std::filesystem;

constexpr SYSTEMTIME kMarch2009{2009, 3, 2, 17, 14, 5, 9, 480};

std::u16string line(int n) { return u"line " + device::utf8_to_utf16(std::to_string(n)); }

class ChatLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        device::testing::use_home(env_, home_);
        ResetChatLogForTesting();
        device::local_time::set_manual(kMarch2009);
    }
    void TearDown() override {
        device::local_time::use_real();
        ResetChatLogForTesting();
    }

    void append(int from, int to) {
        for (int n = from; n < to; ++n) {
            AppendLine(line(n).c_str());
        }
    }
    // Slot i holds line number ScrollCount + i, oldest first.
    void expect_buffer(int first, int count) {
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

    TempFolder home_;
    ScopedEnv env_;
};

TEST_F(ChatLogTest, TranscriptIsNamedByYearMonthHourMinuteSecond) {
    MakeTranscriptPath();
    EXPECT_EQ(std::u16string(ChatLog.TranscriptPath),
              device::device_path((aichat() / "2009-3-14_5-9.txt").string()));
    EXPECT_TRUE(fs::is_directory(aichat()));
    AppendLine(u"hello");
    EXPECT_TRUE(fs::exists(aichat() / "2009-3-14_5-9.txt"));
}

TEST_F(ChatLogTest, TwoRunsInTheSameMonthAndSecondShareOneFile) {
    SYSTEMTIME first_run = kMarch2009;
    first_run.wDay = 3;
    device::local_time::set_manual(first_run);
    MakeTranscriptPath();
    AppendLine(u"user: first run");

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
        fs::remove(device::host_path(ChatLog.TranscriptPath));
        SetVisibleLines(c.visible);
        append(0, c.appended);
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
    EXPECT_FALSE(fs::exists(aichat()));
}

TEST_F(ChatLogTest, EachAppendRepaintsThroughTheListenerAfterReleasingTheLock) {
    std::vector<bool> unlocked;  // one per repaint: whether the chat log's lock was free then
    AppendLine(u"no listener yet");
    SetChatLogRepaint([&] {
        const bool free = ChatLog.lock.try_lock();
        if (free) {
            ChatLog.lock.unlock();
        }
        unlocked.push_back(free);
    });
    AppendLine(u"one");
    AppendLine(u"two");
    SetVisibleLines(1);  // does not repaint
    EXPECT_EQ(unlocked, (std::vector<bool>{true, true}));
    SetChatLogRepaint({});
    AppendLine(u"three");
    EXPECT_EQ(unlocked.size(), 2u);
}

// The transcript is written while the chat log's lock is free, so painting
// never waits for the file; its lines keep the buffer's order.
TEST_F(ChatLogTest, TheTranscriptIsWrittenOutsideTheChatLogsLock) {
    MakeTranscriptPath();
    std::vector<std::string> seenWhileAppending;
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
