#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/brain_loader.h"
#include "control/chat_worker.h"
#include "device/backend/headless/headless.h"
#include "device/core/crt.h"
#include "device/core/threads.h"
#include "device/user/edit_control.h"
#include "device/user/user.h"
#include "texts/chat_log.h"
#include "ui/chat_windows.h"
#include "ui/handles.h"
#include "ui/input_box.h"

namespace {

using device::backend::HeadlessDevice;

LRESULT PlainMain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

class InputBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = std::make_unique<HeadlessDevice>(device::user::ScreenSize{240, 320});
        ResetChatLogForTesting();
        RegisterChatWindowClass(nullptr, PlainMain);
        CreateChatWindows(nullptr);
        MoveWindow(InputBox, 1, 247, 238, 20, FALSE);  // where LayoutWindows puts it on this screen
        PreviousEditProc = reinterpret_cast<WNDPROC>(
            SetWindowLongW(InputBox, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(InputBoxProc)));
        SetFocus(InputBox);
        InputReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        PendingInput.clear();
        BusyFlag.store(false);
    }
    void TearDown() override {
        CloseHandle(InputReady);
        InputReady = nullptr;
        MainWindow = InputBox = nullptr;
        PreviousEditProc = nullptr;
        device_.reset();
        ResetChatLogForTesting();
        BusyFlag.store(true);
        PendingInput.clear();
    }
    void Enter(const std::u16string& text) {
        if (!text.empty()) SetWindowTextW(InputBox, text.c_str());
        device_->key(VK_RETURN);
        device_->run();
    }
    std::u16string BoxText() {
        char16_t text[1024] = {};
        GetWindowTextW(InputBox, text, 1024);
        return text;
    }
    bool Woken() { return WaitForSingleObject(InputReady, 0) == WAIT_OBJECT_0; }
    std::unique_ptr<HeadlessDevice> device_;
};

TEST_F(InputBoxTest, TypedLineIsEchoedHandedOverAndTheBoxEmptied) {
    device_->type(u"Hello Bot");
    device_->run();
    EXPECT_EQ(BoxText(), u"Hello Bot");
    device_->key(VK_RETURN);
    device_->run();
    ASSERT_EQ(ChatLog.LineCount, 1);
    EXPECT_EQ(std::u16string(ChatLog.Lines[0]), u"user: Hello Bot");
    EXPECT_EQ(PendingInput.back(), u"Hello Bot");
    EXPECT_TRUE(Woken());
    EXPECT_EQ(BoxText(), u"");
}

TEST_F(InputBoxTest, EmptyBoxDoesNothing) {
    Enter(u"");
    EXPECT_EQ(ChatLog.LineCount, 0);
    EXPECT_FALSE(Woken());
}

TEST_F(InputBoxTest, WhileBusyTheTextStaysAndIsSentOnTheNextEnter) {
    BusyFlag.store(true);
    Enter(u"too early");
    EXPECT_EQ(ChatLog.LineCount, 0);
    EXPECT_FALSE(Woken());
    EXPECT_EQ(BoxText(), u"too early");
    BusyFlag.store(false);
    Enter(u"");
    ASSERT_EQ(ChatLog.LineCount, 1);
    EXPECT_EQ(std::u16string(ChatLog.Lines[0]), u"user: too early");
    EXPECT_EQ(BoxText(), u"");
}

TEST_F(InputBoxTest, LongTextsAreCutAsTheBuffersAllow) {
    struct Case {
        std::size_t typed, handedOver, echoed;
    };
    for (const Case& c : {Case{300, 254, 254}, Case{250, 250, 254}, Case{248, 248, 254}, Case{10, 10, 16}}) {
        SCOPED_TRACE(c.typed);
        ResetChatLogForTesting();
        std::u16string text;
        for (std::size_t i = 0; i < c.typed; ++i) text += static_cast<char16_t>(u'a' + i % 26);
        Enter(text);
        EXPECT_EQ(PendingInput.back(), text.substr(0, c.handedOver));
        ASSERT_EQ(ChatLog.LineCount, 1);
        EXPECT_EQ(std::u16string(ChatLog.Lines[0]).size(), c.echoed);
        EXPECT_EQ(std::u16string(ChatLog.Lines[0]), (u"user: " + text).substr(0, c.echoed));
        EXPECT_EQ(BoxText(), u"");
    }
}

TEST_F(InputBoxTest, SpacesAndCommandsGoAsTyped) {
    for (const char16_t* typed : {u"   ", u"!ListWords", u" !delebrain "}) {
        SCOPED_TRACE(std::string(typed, typed + wcslen(typed)));
        ResetChatLogForTesting();
        Enter(typed);
        EXPECT_EQ(PendingInput.back(), typed);
        EXPECT_EQ(std::u16string(ChatLog.Lines[0]), u"user: " + std::u16string(typed));
    }
}

TEST_F(InputBoxTest, OtherKeysStayWithTheEditControl) {
    device_->type(u"abc");
    device_->key(VK_LEFT);
    device_->type(u"X");
    device_->run();
    EXPECT_EQ(BoxText(), u"abXc");
    EXPECT_EQ(ChatLog.LineCount, 0);
}

}  // namespace
