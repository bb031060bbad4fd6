#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "control/brain_loader.h"
#include "device/backend/headless/headless.h"
#include "device/gdi/gdi.h"
#include "device/user/user.h"
#include "texts/chat_log.h"
#include "ui/avatar.h"
#include "ui/chat_view.h"
#include "ui/chat_windows.h"
#include "ui/handles.h"
#include "ui/scale.h"

namespace {

using device::backend::HeadlessDevice;

LRESULT MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) MainWindow = window;
    if (message == WM_PAINT) return PaintChatView(window);
    if (message == WM_ERASEBKGND) return 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

class ChatWindow : public ::testing::Test {
protected:
    void Open(int width, int height) {
        device_ = std::make_unique<HeadlessDevice>(device::user::ScreenSize{width, height});
        ResetScaleForTesting();
        ResetChatLogForTesting();
        // The program's windows around a procedure that only paints.
        RegisterChatWindowClass(nullptr, MainProc);
        CreateChatWindows(nullptr);
    }
    void TearDown() override {
        // A failed pixel check leaves a picture of the screen to look at.
        const char* keep = std::getenv("VARN_KEEP_SCREENS");
        if (device_ && (HasFailure() || keep)) {
            const std::string name = std::string(keep ? keep : "/tmp") + "/" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
            if (device_->write_png(name)) std::printf("screen written to %s\n", name.c_str());
        }
        MainWindow = nullptr;
        InputBox = nullptr;
        device_.reset();
        ResetChatLogForTesting();
        BusyFlag.store(true);
    }
    RECT BoxPlace() {
        RECT box{}, main{};
        GetWindowRect(InputBox, &box);
        GetWindowRect(MainWindow, &main);
        return RECT{box.left - main.left, box.top - main.top, box.right - box.left, box.bottom - box.top};
    }
    std::unique_ptr<HeadlessDevice> device_;
};

TEST_F(ChatWindow, ScaleFactorsFollowEachAxis) {
    struct Case {
        int width, height, x, y;
    };
    const Case cases[] = {{240, 320, 1, 1}, {480, 640, 2, 2}, {240, 400, 1, 1}, {480, 800, 2, 2},
                          {1024, 768, 2, 1}, {800, 1280, 2, 2}, {320, 240, 1, 1}, {640, 480, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        HeadlessDevice device({c.width, c.height});
        ResetScaleForTesting();
        EXPECT_EQ(ScaleX(1), c.x);
        EXPECT_EQ(ScaleY(10), 10 * c.y);
    }
}

TEST_F(ChatWindow, LayoutOfTheSmallScreen) {
    Open(240, 320);
    LayoutWindows();
    RECT client{};
    GetClientRect(MainWindow, &client);
    EXPECT_EQ(client.right, 240);
    EXPECT_EQ(client.bottom, 294);
    EXPECT_EQ(ChatLog.VisibleLines, 8);
    const RECT box = BoxPlace();
    EXPECT_EQ(box.left, 1);
    EXPECT_EQ(box.top, 247);
    EXPECT_EQ(box.right, 238);   // width
    EXPECT_EQ(box.bottom, 20);   // height
    EXPECT_EQ(GetFocus(), InputBox);
    EXPECT_EQ(ScreenWidth, 240);
    EXPECT_EQ(ScreenHeight, 320);
}

TEST_F(ChatWindow, LayoutOfTheDoubleScreen) {
    Open(480, 640);
    LayoutWindows();
    EXPECT_EQ(ChatLog.VisibleLines, 8);
    const RECT box = BoxPlace();
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 494);
    EXPECT_EQ(box.right, 476);
    EXPECT_EQ(box.bottom, 40);
}

// Whether any pixel of the rows top..bottom (left 230 columns) has `colour`.
bool BandHas(HeadlessDevice& device, int top, int bottom, std::uint32_t colour) {
    const std::vector<std::uint32_t> frame = device.host().frame();
    const int width = device.host().frame_width();
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < 230; ++x)
            if ((frame[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF) == colour) return true;
    return false;
}

TEST_F(ChatWindow, ChatViewDrawsTheGradientAndLinesInAlternatingColours) {
    Open(240, 320);
    LayoutWindows();
    BusyFlag.store(false);
    AppendLine(u"first line in blue");
    AppendLine(u"second line in black");
    device_->run();
    // The client area starts below the 26-pixel navigation bar.
    EXPECT_EQ(device_->pixel(120, 26 + 293), 0x00E0E9F1u);  // the gradient's bottom row
    const int lineStep = 13 + 2;
    EXPECT_TRUE(BandHas(*device_, 26 + 5, 26 + 5 + lineStep, 0x004B84B9u));
    EXPECT_FALSE(BandHas(*device_, 26 + 5, 26 + 5 + lineStep, 0x00000000u));
    EXPECT_TRUE(BandHas(*device_, 26 + 5 + lineStep, 26 + 5 + 2 * lineStep, 0x00000000u));

    // Once the first line has scrolled off, the line that was second keeps its black.
    SetVisibleLines(1);
    InvalidateRect(MainWindow, nullptr, TRUE);
    device_->run();
    EXPECT_TRUE(BandHas(*device_, 26 + 5, 26 + 5 + lineStep, 0x00000000u));
    EXPECT_FALSE(BandHas(*device_, 26 + 5, 26 + 5 + lineStep, 0x004B84B9u));
}

TEST_F(ChatWindow, AWrappedLinePushesTheNextOneDown) {
    Open(240, 320);
    LayoutWindows();
    BusyFlag.store(false);
    AppendLine(u"a long line that surely needs more than one row of this narrow screen to fit");
    AppendLine(u"next");
    device_->run();
    // "next" is the second line: black, and below the first line's two or more rows.
    EXPECT_FALSE(BandHas(*device_, 26 + 5, 26 + 5 + 2 * 13, 0x00000000u));
    EXPECT_TRUE(BandHas(*device_, 26 + 5 + 2 * 13, 26 + 5 + 4 * 13 + 2, 0x00000000u));
}

// A reply of 245 characters, nearly as long as a line may be; `mark` makes
// each one its own.
std::u16string LongReply(char16_t mark) {
    std::u16string reply = u"  ";
    while (reply.size() < 240) reply += u"the newest answer wraps over many rows of the chat view ";
    reply.resize(240);
    return reply + u" end" + mark;
}

// The wrapped height of `text` in the chat view of `client`, as it paints it.
int EntryHeight(const std::u16string& text, const RECT& client) {
    HDC dc = CreateCompatibleDC(nullptr);
    RECT rect{client.left + ScaleX(5), 0, client.right - ScaleX(10), 0};
    DrawTextInRect(u"tahoma", ScaleY(13), 700, 0, dc, text.c_str(), &rect, DT_CALCRECT | DT_WORDBREAK);
    DeleteDC(dc);
    return rect.bottom - rect.top;
}

// With replies that wrap over many rows, the entries need more height than
// the view has: the oldest are left out of the paint, so the two newest show
// as they would alone, and nothing is drawn between the input box's top and
// the client area's end.
TEST_F(ChatWindow, NewestLongReplyIsWhollyAboveTheInputBox) {
    for (const auto& [width, height] : {std::pair{240, 320}, std::pair{480, 640}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        Open(width, height);
        LayoutWindows();
        BusyFlag.store(false);
        RECT client{};
        GetClientRect(MainWindow, &client);
        const int view_bottom = InputBoxTop(client);

        // The premise: two replies fit above the input box, three do not.
        const int entry = EntryHeight(LongReply(u'a'), client) + ScaleY(2);
        ASSERT_GE(EntryHeight(LongReply(u'a'), client), 5 * ScaleY(13)) << "a reply wraps over several rows";
        ASSERT_LE(ScaleY(5) + 2 * entry, view_bottom);
        ASSERT_GT(ScaleY(5) + 3 * entry, view_bottom);

        device_->run();
        const std::vector<std::uint32_t> empty = device_->host().frame();
        const int rows = ChatLog.VisibleLines;
        ASSERT_EQ(rows, 8);
        for (int i = 0; i < rows; ++i) AppendLine(LongReply(static_cast<char16_t>(u'a' + i)).c_str());
        ASSERT_EQ(ChatLog.LineCount, rows) << "the buffer keeps all of them";
        device_->run();
        const std::vector<std::uint32_t> full = device_->host().frame();
        // The newest is there, in black (its line number is odd), all of it
        // above the input box: some of its pixels lie in its last row.
        RECT window{};
        GetWindowRect(MainWindow, &window);  // below the navigation bar
        const int chat_top = window.top, chat_end = chat_top + view_bottom;
        const int client_end = chat_top + (client.bottom - client.top);
        EXPECT_TRUE(BandHas(*device_, chat_top + ScaleY(5) + 2 * entry - ScaleY(2) - ScaleY(13),
                            chat_top + ScaleY(5) + 2 * entry - ScaleY(2), 0x00000000u));

        // The same two newest entries alone: line numbers 0 and 1 have the
        // colours of 6 and 7.
        ResetChatLogForTesting();
        SetVisibleLines(rows);
        for (int i = rows - 2; i < rows; ++i) AppendLine(LongReply(static_cast<char16_t>(u'a' + i)).c_str());
        InvalidateRect(MainWindow, nullptr, TRUE);
        device_->run();
        const std::vector<std::uint32_t> alone = device_->host().frame();

        int differing = 0, below = 0;
        for (int y = chat_top; y < client_end; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x;
                if (y < chat_end) differing += full[at] != alone[at];
                else below += full[at] != empty[at];
            }
        }
        EXPECT_EQ(differing, 0) << "the view shows the two newest replies as they show alone";
        EXPECT_EQ(below, 0) << "nothing is drawn below the chat view";
        TearDown();
    }
}

TEST_F(ChatWindow, WaitingScreenIsWhiteWithCentredText) {
    Open(240, 320);
    LayoutWindows();
    BusyFlag.store(true);
    AppendLine(u"not shown while busy");
    device_->run();
    EXPECT_EQ(device_->pixel(5, 26 + 200), 0x00FFFFFFu);
    EXPECT_EQ(device_->pixel(120, 26 + 293), 0x00FFFFFFu);
    // The text sits in the band from 10 to 100, centred: dark pixels near the middle, none at the edges.
    bool middle = false, edge = false;
    const std::vector<std::uint32_t> frame = device_->host().frame();
    for (int y = 26 + 10; y < 26 + 100; ++y) {
        for (int x = 0; x < 240; ++x) {
            const std::uint32_t p = frame[static_cast<std::size_t>(y * 240 + x)];
            if ((p & 0xFF) < 0x80) (x < 4 || x > 235 ? edge : middle) = true;
        }
    }
    EXPECT_TRUE(middle);
    EXPECT_FALSE(edge);
}

}  // namespace
