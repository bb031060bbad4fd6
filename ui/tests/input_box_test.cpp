/*
 * Types into the input box through a headless device and checks what reaches the chat log, the
 * pending input and the box itself. The first fixture runs no worker: its tests read PendingInput
 * and poll the InputReady event themselves. The derived fixture starts the whole conversation in a
 * temporary folder, to see that lines typed quickly one after another are all answered. Handles,
 * flags and log are shared by the process, so the fixtures set them up and put them back around
 * each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/brain_loader.h"
#include "control/brain_state.h"
#include "control/chat_worker.h"
#include "control/conversation.h"
#include "device/core/file_system.h"
#include "device/backend/headless/headless.h"
#include "device/core/crt.h"
#include "device/core/threads.h"
#include "device/user/edit_control.h"
#include "device/user/user.h"
#include "engine/tests/brain_fixtures.h"
#include "texts/chat_log.h"
#include "texts/program_paths.h"
#include "ui/chat_windows.h"
#include "ui/handles.h"
#include "ui/input_box.h"

namespace {

using device::backend::HeadlessDevice;

// Keeps the menu bar, the painting and the commands out of these tests. It does not store the
// window, so MainWindow comes from CreateChatWindows.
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
        // SetWindowLongW returns the procedure it replaces. InputBoxProc hands other messages on
        // to it, so it has to be stored before SetFocus sends the next one.
        PreviousEditProc = reinterpret_cast<WNDPROC>(
            SetWindowLongW(InputBox, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(InputBoxProc)));
        SetFocus(InputBox);
        // The event resets itself, so a wait that succeeds also uses up the signal.
        InputReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        PendingInput.clear();
        BusyFlag.store(false);
    }
    void TearDown() override {
        CloseHandle(InputReady);
        InputReady = nullptr;
        // The windows belong to the device released below, so their handles are dropped first.
        MainWindow = InputBox = nullptr;
        PreviousEditProc = nullptr;
        device_.reset();
        ResetChatLogForTesting();
        BusyFlag.store(true);
        PendingInput.clear();
    }
    // An empty text leaves the box as it is and just presses Enter, which is how a test sends a
    // line that was refused before.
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
    // A timeout of 0 polls without blocking; a second call returns false unless another line was
    // handed over.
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
    // The echo adds the six characters of "user: " and holds 254 at most: 250 typed would make 256
    // and lose two, 248 fit exactly, 10 make 16. Of 300 typed, 254 are handed over.
    for (const Case& c : {Case{300, 254, 254}, Case{250, 250, 254}, Case{248, 248, 254}, Case{10, 10, 16}}) {
        SCOPED_TRACE(c.typed);
        ResetChatLogForTesting();
        std::u16string text;
        // The running alphabet makes a text cut or joined at the wrong place compare unequal.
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
    // Spaces alone do not count as an empty box, and commands are echoed and handed over like
    // other lines, with case and outer spaces kept.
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
    // The caret moves back before the c, so the X lands between b and c.
    device_->key(VK_LEFT);
    device_->type(u"X");
    device_->run();
    EXPECT_EQ(BoxText(), u"abXc");
    EXPECT_EQ(ChatLog.LineCount, 0);
}

// The window with its worker and a journal whose sync is as slow as a USB
// stick's in portable mode: lines typed while the worker syncs the first
// are each answered and learned, none lost after its echo.
void SlowJournalSync(const char* step, const std::string& path) {
    const std::string journal = ".journal";
    // The size test comes first, so that the subtraction cannot wrap on a path shorter than the
    // suffix.
    if (std::string(step) == "sync" && path.size() > journal.size() &&
        path.compare(path.size() - journal.size(), journal.size(), journal) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

class InputBoxConversation : public InputBoxTest {
protected:
    void SetUp() override {
        ResetConversationForTesting();
        ::setenv("HOME", dir.path().c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (dir.path() / "Documents").c_str(), 1);
        // The environment already points into the temporary folder, so paths taken from it stay
        // away from the user's own files.
        ComputeProgramDirFrom(dir.device("varn-engine").c_str());
        InputBoxTest::SetUp();
        MakeTranscriptPath();
        // The base fixture cleared the flag; it is set again because start-up learning is still to
        // come.
        BusyFlag.store(true);
        CloseHandle(InputReady);  // the conversation makes its own
        InputReady = nullptr;
    }
    void TearDown() override {
        // The slow watcher goes first, so that closing down is not delayed by it.
        device::fs::watch_changes(nullptr);
        ResetConversationForTesting();
        InputReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // for the base's TearDown
        InputBoxTest::TearDown();
    }
    // The worker changes the brain on its own thread, hence the lock. The node found is compared
    // by name, so an index that belongs to another word does not count, and an empty brain is
    // never indexed.
    bool Knows(const char16_t* word) {
        std::lock_guard<std::mutex> guard(BrainLock);
        return Brain.nodeCount() > 0 && std::u16string(Brain.nodes[Brain.FindWord(word)].name) == word;
    }
    brain_test::TempDir dir;
};

TEST_F(InputBoxConversation, LinesTypedWhileTheJournalSyncsAreEachAnsweredAndLearned) {
    ASSERT_TRUE(StartConversation());
    ASSERT_TRUE(WaitForStartupLearning(20000));
    // Installed after start-up learning, so that the delay falls on the typed lines alone.
    device::fs::watch_changes(SlowJournalSync);
    // The counter runs on across turns, so the waits below are relative to its value here.
    const std::uint64_t before = CompletedTurns();
    const std::u16string typed[] = {u"zebras came first", u"quartz came second", u"jackdaws came third"};
    for (const std::u16string& line : typed) {
        // Enter returns once the window's events are handled, without waiting for an answer, so
        // the later lines can arrive while the first is still being synced.
        Enter(line);
        EXPECT_EQ(BoxText(), u"") << "the box kept a line it could not hand over";
    }
    ASSERT_TRUE(WaitForCompletedTurns(before + 3, 20000)) << CompletedTurns() - before << " of 3 lines answered";
    // A fourth turn must not come within 200 ms; one would mean that a line was taken twice.
    EXPECT_FALSE(WaitForCompletedTurns(before + 4, 200));
    for (const char16_t* word : {u"zebras", u"quartz", u"jackdaws"}) EXPECT_TRUE(Knows(word));
    // Each line shown once, and an answer for each (behind two spaces).
    std::vector<std::u16string> shown;
    {
        // The worker may still append to the log, so it is copied under its lock and examined
        // afterwards.
        std::lock_guard<std::mutex> guard(ChatLog.lock);
        for (int i = 0; i < ChatLog.LineCount; ++i) shown.emplace_back(ChatLog.Lines[i]);
    }
    for (const std::u16string& line : typed) EXPECT_EQ(std::count(shown.begin(), shown.end(), u"user: " + line), 1);
    int answers = 0;
    // Searching backwards from position 0 matches at the start of the line and nowhere else.
    for (std::size_t i = 1; i < shown.size(); ++i) answers += shown[i].rfind(u"  ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(answers, 3);
}

}  // namespace
