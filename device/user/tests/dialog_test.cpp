// Modal dialog boxes from templates: WM_INITDIALOG, the caption, modality
// (input only to the box, the owner's timers running), EndDialog's result,
// opening again, and templates that must be refused.
#include "device/user/dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/backend/headless/headless.h"
#include "device/gdi/gdi.h"
#include "device/testing/windows.h"
#include "device/user/resources.h"
#include "device/user/tests/dialog_templates.h"

namespace {

using device::backend::HeadlessDevice;
using namespace dialog_test;

// 0 is posted on WM_INITDIALOG and 100 from the owner's timer; commands call the script directly
// with 1000 plus their id, so the three kinds of step stay apart.
constexpr UINT kStep = WM_USER + 1;  // wParam: which step of the script
constexpr UINT_PTR kOwnerTimer = 7;

// What the windows saw.
struct Seen {
    int owner_taps = 0;
    int owner_child_taps = 0;
    int owner_timers = 0;
    int dialog_taps = 0;
    int init_dialogs = 0;
    LPARAM init_param = 0;
    // Starts as true, the wrong answer, so a dialog procedure that never ran fails the check;
    // owner_enabled_while_open does the same.
    bool visible_at_init = true;
    std::u16string text_at_init;
    RECT rect_at_init{};
    std::vector<WPARAM> commands;
    bool owner_enabled_while_open = true;
    HWND foreground_while_open = nullptr;
    std::u16string title_while_open;
    std::u16string desktop_title_while_open;
};
Seen seen;
// Set on WM_INITDIALOG and left set after the box closes, so a test can ask IsWindow() about the
// old handle. SetUp clears it.
HWND open_dialog = nullptr;
HeadlessDevice* current_device = nullptr;
// The dialog's reaction to a step; the test sets it.
std::function<INT_PTR(HWND, WPARAM)> on_step;

// Counts what gets through to the owner. Its WM_TIMER also drives the script, so a box whose
// script waits for step 100 closes only if the owner's timers run during the modal loop.
LRESULT OwnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: ++seen.owner_taps; return 0;
        case WM_TIMER:
            ++seen.owner_timers;
            // The timer went off inside the dialog's loop: the script goes on.
            if (open_dialog) PostMessageW(open_dialog, kStep, 100, 0);
            return 0;
        default: return DefWindowProcW(w, m, wp, lp);
    }
}

LRESULT OwnerChildProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP) {
        ++seen.owner_child_taps;
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

// Records the state at WM_INITDIALOG, then hands steps and commands to on_step, whose result
// becomes the dialog procedure's. With no script set it answers FALSE, which leaves the message to
// the default handling.
INT_PTR ScriptedDialogProc(HWND d, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
        case WM_INITDIALOG: {
            open_dialog = d;
            ++seen.init_dialogs;
            seen.init_param = lp;
            seen.visible_at_init = IsWindowVisible(d) != FALSE;
            char16_t text[64] = {};
            GetWindowTextW(d, text, 64);
            seen.text_at_init = text;
            GetWindowRect(d, &seen.rect_at_init);
            // Posted, not called: step 0 has to run from the box's own message loop, after
            // WM_INITDIALOG has returned, because the scripts look at the box in its open state.
            PostMessageW(d, kStep, 0, 0);
            return TRUE;
        }
        case WM_LBUTTONUP: ++seen.dialog_taps; return TRUE;
        case WM_COMMAND: seen.commands.push_back(wp); return on_step ? on_step(d, 1000 + LOWORD(wp)) : FALSE;
        case kStep: return on_step ? on_step(d, wp) : FALSE;
        default: return FALSE;
    }
}

int proc_calls = 0;
// Never calls EndDialog, so it fits only calls that must fail before a box opens; a box opened
// with it would have nothing here to end it.
INT_PTR CountingProc(HWND, UINT, WPARAM, LPARAM) {
    ++proc_calls;
    return FALSE;
}

class DialogTest : public ::testing::Test {
protected:
    DialogTest() : DialogTest({240, 320}) {}
    explicit DialogTest(device::user::ScreenSize screen) : device{screen} {}

    // The window procedures are plain functions and keep their records in globals, which outlive a
    // fixture; they are reset before the windows are created so that nothing from an earlier test
    // counts.
    void SetUp() override {
        seen = Seen{};
        open_dialog = nullptr;
        on_step = nullptr;
        proc_calls = 0;
        current_device = &device;
        using device::testing::white_background;
        ASSERT_NE(device::testing::register_class(u"Owner", OwnerProc, white_background()), 0);
        ASSERT_NE(device::testing::register_class(u"OwnerChild", OwnerChildProc, white_background()), 0);
        owner = device::testing::default_window(u"Owner", u"Owner");
        ASSERT_NE(owner, nullptr);
        // Below the about box, which covers y 26 to 172 of the screen.
        owner_child = CreateWindowExW(0, u"OwnerChild", u"", WS_CHILD | WS_VISIBLE, 10, 180, 100, 40, owner,
                                      reinterpret_cast<HMENU>(1000), nullptr, nullptr);
        ASSERT_NE(owner_child, nullptr);
        device.run();
    }
    void TearDown() override {
        // The script may capture the fixture or a test's locals, and current_device points into
        // the fixture, so neither may outlast the test.
        on_step = nullptr;
        current_device = nullptr;
    }

    // Blocks in the modal loop until the box ends, so on_step has to be set beforehand and has to
    // lead to EndDialog or a quit message.
    INT_PTR run_about(LPARAM param = 0) {
        const auto bytes = about_template();
        return device::user::dialog_box(bytes, owner, ScriptedDialogProc, param);
    }

    // The about box's rectangle when WM_INITDIALOG arrives.
    RECT about_rect_at_init() {
        seen = Seen{};
        on_step = [](HWND d, WPARAM) -> INT_PTR { return EndDialog(d, 1); };
        EXPECT_EQ(run_about(), 1);
        return seen.rect_at_init;
    }

    HeadlessDevice device;
    HWND owner = nullptr;
    HWND owner_child = nullptr;
};

TEST_F(DialogTest, IsModalUntilEndDialogAndReturnsItsResult) {
    // Gives the focus to the child rather than the owner, so the last check shows that closing the
    // box restores the very window that had it.
    SetFocus(owner_child);
    // The period matches the advance(100) in step 0: that makes the timer due, OwnerProc posts
    // step 100, and that step ends the box with 42.
    ASSERT_NE(SetTimer(owner, kOwnerTimer, 100, nullptr), 0u);
    on_step = [this](HWND d, WPARAM step) -> INT_PTR {
        if (step == 0) {
            seen.owner_enabled_while_open = IsWindowEnabled(owner) != FALSE;
            seen.foreground_while_open = GetForegroundWindow();
            seen.title_while_open = device.system().title();
            seen.desktop_title_while_open = device.host().title();
            device.tap(120, 260);  // the owner's own area
            device.tap(50, 200);   // the owner's child
            device.tap(100, 100);  // the box
            device.key(VK_SPACE);  // keys go nowhere but the box
            device.advance(100);   // the owner's timer is due
            return TRUE;
        }
        if (step == 100) {
            EndDialog(d, 42);
            return TRUE;
        }
        return FALSE;
    };
    const INT_PTR result = run_about(0x1234);

    EXPECT_EQ(result, 42);
    EXPECT_EQ(seen.init_dialogs, 1);
    EXPECT_EQ(seen.init_param, 0x1234);
    EXPECT_FALSE(seen.visible_at_init) << "WM_INITDIALOG comes before the box shows";
    EXPECT_EQ(seen.text_at_init, u"Dialog");
    EXPECT_EQ(seen.title_while_open, u"Dialog") << "the navigation bar shows the caption";
    EXPECT_EQ(seen.desktop_title_while_open, u"Owner") << "the desktop window keeps the program's title";
    EXPECT_EQ(device.host().title(), u"Owner");
    EXPECT_EQ(seen.foreground_while_open, open_dialog);
    EXPECT_FALSE(seen.owner_enabled_while_open);
    EXPECT_EQ(seen.owner_taps, 0);
    EXPECT_EQ(seen.owner_child_taps, 0);
    EXPECT_EQ(seen.dialog_taps, 1);
    EXPECT_GE(seen.owner_timers, 1);
    EXPECT_FALSE(IsWindow(open_dialog));
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetForegroundWindow(), owner);
    EXPECT_EQ(GetFocus(), owner_child);
}

std::string describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// 186 x 90 dialog units from the owner's client origin, at the scale the
// screen had when the device started: a later change of the screen's size
// keeps it, as it keeps the navigation bar's height.
TEST_F(DialogTest, SizeAndPlaceFollowTheDialogUnitsOfTheStartScale) {
    const device::user::ScreenSize screens[] = {{240, 320}, {480, 640}, {320, 240}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(testing::Message() << screen.width << "x" << screen.height);
        device.system().resize_screen(screen);
        device.run();
        // A dialog unit is a quarter of the base width and an eighth of the base height. With a
        // base of 6 x 13 pixels, 186 units give 186 x 6 / 4 = 279 and 90 give 90 x 13 / 8 =
        // 146.25, cut to 146. The 480 x 640 round expects the same, because both factors were
        // decided as 1 at the start.
        EXPECT_EQ(describe(about_rect_at_init()), describe(RECT{0, 26, 279, 26 + 146}));
    }
}

class DoubleScreenDialogTest : public DialogTest {
protected:
    DoubleScreenDialogTest() : DialogTest({480, 640}) {}
};

TEST_F(DoubleScreenDialogTest, DialogUnitsAreTwiceAsLarge) {
    // The base doubles to 12 x 26: 186 x 12 / 4 = 558, and 90 x 26 / 8 = 292.5, cut to 292. The
    // top edge doubles as well, from 26 to 52.
    EXPECT_EQ(describe(about_rect_at_init()), describe(RECT{0, 52, 558, 52 + 292}));
}

TEST_F(DialogTest, OpensAgainFromTheResourceAfterItClosed) {
    const HINSTANCE module = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x500000});
    const auto res = res_with_dialog(129, about_template());
    ASSERT_TRUE(device::user::register_module_resources(module, res.data(), res.size()));
    for (INT_PTR expected : {INT_PTR{1}, INT_PTR{2}}) {
        SCOPED_TRACE(expected);
        on_step = [expected](HWND d, WPARAM) -> INT_PTR { return EndDialog(d, expected); };
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(129), RT_DIALOG);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(DialogBoxIndirectParamW(module, LoadResource(module, found), owner, ScriptedDialogProc, expected),
                  expected);
        EXPECT_EQ(seen.init_param, expected);
        EXPECT_FALSE(IsWindow(open_dialog));
    }
    EXPECT_EQ(seen.init_dialogs, 2);
    device::user::unregister_module_resources(module);
}

TEST_F(DialogTest, EndDialogDuringInitialisationNeverShowsTheBox) {
    // EndDialog from WM_INITDIALOG itself: the box ends before it shows.
    on_step = nullptr;
    struct Proc {
        static INT_PTR Run(HWND d, UINT m, WPARAM, LPARAM) {
            if (m == WM_INITDIALOG) {
                open_dialog = d;
                // The only call that can end this box: if an EndDialog this early were forgotten,
                // the procedure would have no other way out.
                EndDialog(d, 9);
                return TRUE;
            }
            if (m == WM_SHOWWINDOW) ++seen.dialog_taps;  // counts showings here
            return FALSE;
        }
    };
    const auto bytes = about_template();
    EXPECT_EQ(device::user::dialog_box(bytes, owner, Proc::Run, 0), 9);
    EXPECT_EQ(seen.dialog_taps, 0);
    EXPECT_FALSE(IsWindow(open_dialog));
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogTest, CloseBecomesCancelUnlessTheProcedureTakesIt) {
    struct Case {
        const char* name;
        bool proc_handles_close;
        INT_PTR expected;
    };
    const Case cases[] = {{"default: WM_CLOSE -> IDCANCEL", false, 2}, {"procedure ends on WM_CLOSE", true, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen = Seen{};
        // Static because a member function of a local struct cannot use the enclosing function's
        // ordinary locals. It is initialised only once, so each round assigns it again.
        static bool handles_close = false;
        handles_close = c.proc_handles_close;
        struct Proc {
            static INT_PTR Run(HWND d, UINT m, WPARAM wp, LPARAM) {
                switch (m) {
                    case WM_INITDIALOG:
                        open_dialog = d;
                        PostMessageW(d, kStep, 0, 0);
                        return TRUE;
                    case kStep:
                        // The navigation bar's close button, once the box is in front.
                        current_device->system().post_close();
                        return TRUE;
                    case WM_CLOSE:
                        // FALSE leaves the message to the default handling, which turns it into
                        // the IDCANCEL command; the WM_COMMAND case below then ends the box with
                        // 2.
                        if (!handles_close) return FALSE;
                        EndDialog(d, 7);
                        return TRUE;
                    case WM_COMMAND:
                        seen.commands.push_back(wp);
                        if (LOWORD(wp) == IDCANCEL) EndDialog(d, IDCANCEL);
                        return TRUE;
                    default: return FALSE;
                }
            }
        };
        const auto bytes = about_template();
        EXPECT_EQ(device::user::dialog_box(bytes, owner, Proc::Run, 0), c.expected);
        if (!c.proc_handles_close) {
            ASSERT_EQ(seen.commands.size(), 1u);
            EXPECT_EQ(seen.commands[0], MAKEWPARAM(IDCANCEL, BN_CLICKED));
        }
        EXPECT_TRUE(IsWindow(owner)) << "the close reached the box, not the owner";
    }
}

TEST_F(DialogTest, EnterAndEscapeAreCommandsOnTheirRelease) {
    struct Case {
        int key;
        WPARAM command;
    };
    for (const Case& c : {Case{VK_RETURN, MAKEWPARAM(IDOK, BN_CLICKED)}, Case{VK_ESCAPE, MAKEWPARAM(IDCANCEL, 0)}}) {
        SCOPED_TRACE(c.key);
        seen = Seen{};
        // Step 0 presses the key; the command it causes comes back as step 1001 or 1002, and
        // taking off 1000 makes the id the box's result.
        on_step = [&c](HWND d, WPARAM step) -> INT_PTR {
            if (step == 0) {
                current_device->key(c.key);
                return TRUE;
            }
            if (step >= 1000) {
                EndDialog(d, static_cast<INT_PTR>(step - 1000));
                return TRUE;
            }
            return FALSE;
        };
        EXPECT_EQ(run_about(), static_cast<INT_PTR>(LOWORD(c.command)));
        ASSERT_EQ(seen.commands.size(), 1u);
        // Both notification codes are 0, so the whole wParam equals the id: 1 for Enter, 2 for
        // Escape.
        EXPECT_EQ(seen.commands[0], c.command);
    }
}

TEST_F(DialogTest, QuitClosesTheBoxAndIsPostedAgain) {
    on_step = [](HWND, WPARAM step) -> INT_PTR {
        if (step == 0) PostQuitMessage(5);
        return TRUE;
    };
    EXPECT_EQ(run_about(), 0);
    EXPECT_FALSE(IsWindow(open_dialog));
    EXPECT_TRUE(IsWindowEnabled(owner));
    MSG msg{};
    // GetMessageW returns FALSE for WM_QUIT alone, so the box must have put it back for the
    // program's outer loop, with the exit code 5 kept.
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 5u);
}

TEST_F(DialogTest, ItemsAreReadPastWithoutControls) {
    Bytes b = dialog_head(0x80C80048, 2, 0, 0, 100, 50, u"Two items");
    add_button(b, IDOK, u"OK");
    add_button(b, IDCANCEL, u"Cancel");
    on_step = [](HWND d, WPARAM) -> INT_PTR { return EndDialog(d, 3); };
    EXPECT_EQ(device::user::dialog_box(b.bytes, owner, ScriptedDialogProc, 0), 3);
    EXPECT_EQ(seen.text_at_init, u"Two items");
}

TEST_F(DialogTest, MalformedTemplatesAreRefusedWithoutShowingAnything) {
    auto cut = [](std::vector<std::uint8_t> v, std::size_t n) {
        v.resize(n);
        return v;
    };
    const auto about = about_template();
    Bytes one_item = dialog_head(0x80C80048, 1, 0, 0, 100, 50, u"X");
    add_button(one_item, IDOK, u"OK");
    Bytes named_class;
    // Complete apart from its class: without 0x40 in the style no font follows, so only the name
    // in the class field can be the reason for refusal.
    named_class.u32(0x80C80000).u32(0).u16(0).u16(0).u16(0).u16(10).u16(10).u16(0).text(u"MyClass").text(u"X");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The cuts count bytes: the fixed head takes 18, the menu and class words 4, and each letter
    // 2. Cutting at 28 keeps `Dia` with no terminator; dropping the last 4 takes the final letter
    // and terminator of the face; dropping 6 from the item takes its creation data word, the
    // terminator and the `K`.
    const Case cases[] = {
        {"empty", {}},
        {"shorter than the fixed head", cut(about, 10)},
        {"caption without terminator", cut(about, 18 + 4 + 6)},
        {"DS_SETFONT without the face", cut(about, about.size() - 4)},
        {"an item counted but missing", dialog_head(0x80C80048, 1, 0, 0, 100, 50, u"X").bytes},
        {"an item cut in the middle", cut(one_item.bytes, one_item.bytes.size() - 6)},
        {"the extended layout", Bytes().u32(0xFFFF0001).u32(0).u32(0).u32(0x80C80048).u16(0).bytes},
        {"a window class of its own", named_class.bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proc_calls = 0;
        EXPECT_EQ(device::user::dialog_box(c.bytes, owner, CountingProc, 0), -1);
        EXPECT_EQ(proc_calls, 0);
        // A refusal must leave no trace of modality, or the program would be stuck behind a box
        // that does not exist.
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(GetForegroundWindow(), owner);
    }
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, owner, CountingProc, 0), -1);
    EXPECT_EQ(device::user::dialog_box(about, owner, nullptr, 0), -1) << "no procedure";

    // A truncated template inside a well-formed resource file: the length of
    // the resource bounds the reading.
    const HINSTANCE module = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x600000});
    // The entry's header records the cut length, 60 of the 64 bytes. 60 is a multiple of 4, so no
    // padding follows that could pass for the missing terminator.
    const auto res = res_with_dialog(129, cut(about, about.size() - 4));
    ASSERT_TRUE(device::user::register_module_resources(module, res.data(), res.size()));
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(129), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(DialogBoxIndirectParamW(module, LoadResource(module, found), owner, CountingProc, 0), -1);
    EXPECT_EQ(proc_calls, 0);
    device::user::unregister_module_resources(module);
}

TEST(DialogWithoutSystem, FailsQuietly) {
    // A plain TEST has no fixture and so no device; the template is a good one, which leaves the
    // missing system as the reason for failure.
    const auto bytes = about_template();
    EXPECT_EQ(device::user::dialog_box(bytes, nullptr, CountingProc, 0), -1);
    EXPECT_EQ(EndDialog(nullptr, 1), FALSE);
}

}  // namespace
