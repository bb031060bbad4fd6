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
#include "device/core/window_hooks.h"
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
        device::set_invalidate_handler({});
        MainWindow = nullptr;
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

TEST_F(ChatLogTest, EachAppendRepaintsTheMainWindowAfterReleasingTheLock) {
    struct Call {
        HWND window;
        bool whole_area;
        BOOL erase;
        bool log_unlocked;
    };
    std::vector<Call> calls;
    device::set_invalidate_handler([&](HWND window, const RECT* rect, BOOL erase) {
        const bool unlocked = ChatLog.lock.try_lock();
        if (unlocked) {
            ChatLog.lock.unlock();
        }
        calls.push_back({window, rect == nullptr, erase, unlocked});
        return TRUE;
    });
    AppendLine(u"no window yet");
    EXPECT_TRUE(calls.empty());

    int window_object = 0;
    MainWindow = reinterpret_cast<HWND>(&window_object);
    AppendLine(u"one");
    AppendLine(u"two");
    SetVisibleLines(1);
    ASSERT_EQ(calls.size(), 2u);
    for (const Call& call : calls) {
        EXPECT_EQ(call.window, MainWindow);
        EXPECT_TRUE(call.whole_area);
        EXPECT_EQ(call.erase, TRUE);
        EXPECT_TRUE(call.log_unlocked);
    }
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
