// The modal message box on the headless device: how it closes, where and
// what it draws, and the loop it runs: the owner keeps painting and its
// timers keep running behind it, its input is held back, and WM_QUIT gets
// through to the outer loop.
//
// The test acts from inside the box's loop: each step is a zero-length
// timer of the owner's, and timers come after all input and painting, so a
// step sees the box drawn and presented. A last step closes the box with
// WM_CLOSE and marks the test failed, should the step meant to close it not
// have.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/backend/headless/headless.h"
#include "device/core/ticks.h"
#include "device/gdi/gdi.h"
#include "device/testing/windows.h"
#include "device/user/dialog.h"
#include "device/user/edit_control.h"
#include "device/user/message_box.h"
#include "device/user/user.h"

namespace {

using device::backend::HeadlessDevice;

constexpr UINT_PTR kStepTimer = 77;
constexpr std::uint32_t kOwnerBlue = 0x0000FF;  // as the screen holds it
constexpr std::uint32_t kOwnerGreen = 0x00FF00;

std::deque<std::function<void()>> steps;
std::atomic<COLORREF> owner_colour{RGB(0, 0, 255)};
std::function<void(UINT)> owner_hook;
int owner_paints = 0;
int owner_timers = 0;
int owner_taps = 0;

LRESULT OwnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
        case WM_PAINT: {
            device::testing::paint_client(w, owner_colour.load());
            ++owner_paints;
            break;
        }
        case WM_TIMER: ++owner_timers; break;
        case WM_LBUTTONDOWN: ++owner_taps; break;
        default: return DefWindowProcW(w, m, wp, lp);
    }
    if (owner_hook) owner_hook(m);
    return 0;
}

void StepTimer(HWND w, UINT, UINT_PTR id, DWORD);

// A timer runs a millisecond later at the soonest; the clock moves that
// millisecond at once.
void arm_step(HWND owner) {
    SetTimer(owner, kStepTimer, 0, StepTimer);
    device::clock::advance(1);
}

void StepTimer(HWND w, UINT, UINT_PTR id, DWORD) {
    KillTimer(w, id);
    if (steps.empty()) return;
    auto step = std::move(steps.front());
    steps.pop_front();
    step();
    // Armed after the step, so that a step that moves the clock lets the
    // timers it made due run first.
    if (!steps.empty()) arm_step(w);
}

// The presented screen, read once: the device copies it on every read.
struct Frame {
    explicit Frame(HeadlessDevice& device)
        : pixels(device.host().frame()), width(device.host().frame_width()) {}
    std::uint32_t at(LONG x, LONG y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
    std::vector<std::uint32_t> pixels;
    int width;
};

int count_colour(HeadlessDevice& device, std::uint32_t colour, int left, int top, int right, int bottom) {
    const Frame frame(device);
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) n += frame.at(x, y) == colour;
    return n;
}

int count_dark(HeadlessDevice& device, const RECT& r) {
    const Frame frame(device);
    int n = 0;
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) {
            const std::uint32_t p = frame.at(x, y);
            n += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x80;
        }
    return n;
}

std::u16string text_of(HWND w) {
    char16_t buffer[1024] = {};
    GetWindowTextW(w, buffer, 1024);
    return buffer;
}

class MessageBoxTest : public ::testing::Test {
public:  // the table of closing actions reaches in
    void SetUp() override {
        steps.clear();
        owner_hook = nullptr;
        owner_colour = RGB(0, 0, 255);
        owner_paints = owner_timers = owner_taps = 0;
        ASSERT_NE(device::testing::register_class(u"Owner", OwnerProc), 0);
        owner = device::testing::default_window(u"Owner", u"Owner");
        ASSERT_NE(owner, nullptr);
        edit = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 0, 250, 240, 24,
                               owner, reinterpret_cast<HMENU>(std::uintptr_t{1000}), nullptr, nullptr);
        ASSERT_NE(edit, nullptr);
        SetFocus(edit);
        device.run();
    }

    void TearDown() override {
        steps.clear();
        owner_hook = nullptr;
    }

    // Opens the box and runs `then` from inside its loop, step after step.
    int run_box(LPCWSTR text, LPCWSTR caption, UINT type, std::vector<std::function<void()>> then) {
        box = nullptr;
        fallback_used = false;
        steps.clear();
        steps.push_back([this] { box = GetForegroundWindow(); });
        for (auto& step : then) steps.push_back(std::move(step));
        steps.push_back([this] {
            fallback_used = true;
            PostMessageW(box, WM_CLOSE, 0, 0);
        });
        arm_step(owner);
        const int result = MessageBoxW(owner, text, caption, type);
        KillTimer(owner, kStepTimer);
        steps.clear();
        return result;
    }

    void press(int vk) { device.key(vk); }

    RECT screen_rect_of(HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        return r;
    }

    HeadlessDevice device{{240, 320}};
    HWND owner = nullptr;
    HWND edit = nullptr;
    HWND box = nullptr;
    bool fallback_used = false;
};

TEST_F(MessageBoxTest, ClosesWithIdok) {
    struct Case {
        const char* name;
        std::function<void(MessageBoxTest&)> close;
    };
    const std::vector<Case> cases = {
        {"Enter", [](MessageBoxTest& t) { t.press(VK_RETURN); }},
        {"Escape", [](MessageBoxTest& t) { t.press(VK_ESCAPE); }},
        {"tap on OK",
         [](MessageBoxTest& t) {
             const RECT ok = t.screen_rect_of(GetDlgItem(t.box, IDOK));
             t.device.tap((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
         }},
        {"close button", [](MessageBoxTest& t) { t.device.system().post_close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool box_had_focus = false;
        const int result = run_box(u"Hello", u"Info", MB_ICONINFORMATION, {[&] {
                                       box_had_focus = box != owner && GetFocus() == box;
                                       c.close(*this);
                                   }});
        EXPECT_EQ(result, IDOK);
        EXPECT_FALSE(fallback_used);
        EXPECT_TRUE(box_had_focus);
        EXPECT_FALSE(IsWindow(box));
        EXPECT_EQ(GetForegroundWindow(), owner);
        EXPECT_EQ(GetFocus(), edit);
    }
}

TEST_F(MessageBoxTest, ATapBesideOkOrAReleaseAloneDoesNotClose) {
    bool open_after_release = false;
    bool open_after_tap = false;
    const int result = run_box(u"Hello", u"Info", MB_OK,
                               {[&] {
                                    // The release of a key pressed before the box opened.
                                    device.system().post_key(VK_RETURN, false);
                                },
                                [&] {
                                    open_after_release = IsWindow(box);
                                    // Press on OK, lift the stylus off it.
                                    const RECT ok = screen_rect_of(GetDlgItem(box, IDOK));
                                    device.system().post_stylus_press((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2, true);
                                    device.system().post_stylus_press(ok.right + 20, ok.bottom + 1, false);
                                },
                                [&] {
                                    open_after_tap = IsWindow(box);
                                    press(VK_RETURN);
                                }});
    EXPECT_TRUE(open_after_release);
    EXPECT_TRUE(open_after_tap);
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(fallback_used);
}

TEST_F(MessageBoxTest, SpansTheScreenBelowTheNavigationBar) {
    RECT rect{};
    RECT ok{};
    RECT text{};
    std::u16string caption;
    std::u16string title;
    std::u16string body;
    std::u16string label;
    run_box(u"Something happened.", u"Info", MB_ICONINFORMATION, {[&] {
                rect = screen_rect_of(box);
                ok = screen_rect_of(GetDlgItem(box, IDOK));
                text = screen_rect_of(GetDlgItem(box, 0xFFFF));
                caption = text_of(box);
                title = device.system().title();
                body = text_of(GetDlgItem(box, 0xFFFF));
                label = text_of(GetDlgItem(box, IDOK));
                press(VK_RETURN);
            }});
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, 240);
    EXPECT_EQ(rect.top, device.system().navigation_bar_height());
    EXPECT_GT(rect.bottom, rect.top + 40);
    EXPECT_LT(rect.bottom, 320);
    EXPECT_EQ(caption, u"Info");
    EXPECT_EQ(title, u"Info");
    EXPECT_EQ(body, u"Something happened.");
    EXPECT_EQ(label, u"OK");
    // OK sits at the bottom, centred, under the text.
    EXPECT_LE(ok.bottom, rect.bottom);
    EXPECT_GE(ok.top, text.bottom);
    EXPECT_NEAR((ok.left + ok.right) / 2, 120, 1);
}

// The screen changes while the box is open (turned, or the desktop window
// resized): the box spans the new width, its text wraps to it, its OK stays
// centred and whole, and nothing of its old shape is left on the screen.
TEST_F(MessageBoxTest, FollowsTheScreenWhenItChanges) {
    struct Seen {
        device::user::ScreenSize screen;
        RECT box, text, ok;
        int text_ink, ok_ink, not_owner_below;
    };
    const device::user::ScreenSize sizes[] = {{480, 640}, {800, 480}, {320, 240}, {240, 320}};
    std::vector<Seen> seen;
    std::vector<std::function<void()>> then;
    for (const auto& size : sizes) {
        then.push_back([this, size] { device.system().resize_screen(size); });
        then.push_back([&, size] {
            Seen s{size, screen_rect_of(box), screen_rect_of(GetDlgItem(box, 0xFFFF)),
                   screen_rect_of(GetDlgItem(box, IDOK)), 0, 0, 0};
            s.text_ink = count_dark(device, s.text);
            s.ok_ink = count_dark(device, RECT{s.ok.left + 2, s.ok.top + 2, s.ok.right - 2, s.ok.bottom - 2});
            // Below the box down to the owner's input box, the owner alone.
            const RECT owner_edit = screen_rect_of(edit);
            const LONG below = std::clamp<LONG>(owner_edit.top, s.box.bottom, size.height);
            s.not_owner_below = static_cast<int>((below - s.box.bottom) * size.width) -
                          count_colour(device, kOwnerBlue, 0, s.box.bottom, size.width, below);
            seen.push_back(s);
        });
    }
    then.push_back([this] { press(VK_RETURN); });
    const int result = run_box(u"Enter text in the bottom editbox and press enter to chat with the Chatterbot.",
                               u"Info", MB_ICONINFORMATION, then);
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(fallback_used);
    ASSERT_EQ(seen.size(), std::size(sizes));
    for (const Seen& s : seen) {
        SCOPED_TRACE(testing::Message() << s.screen.width << "x" << s.screen.height);
        const int nav = device.system().navigation_bar_height();
        EXPECT_EQ(s.box.left, 0);
        EXPECT_EQ(s.box.top, nav);
        EXPECT_EQ(s.box.right, s.screen.width);
        EXPECT_LE(s.box.bottom, s.screen.height);
        EXPECT_LE(s.text.right, s.screen.width);
        EXPECT_GT(s.text_ink, 30);
        EXPECT_GE(s.ok.left, 0);
        EXPECT_LE(s.ok.right, s.screen.width);
        EXPECT_LE(s.ok.bottom, s.box.bottom);
        EXPECT_NEAR((s.ok.left + s.ok.right) / 2, s.screen.width / 2, 1);
        EXPECT_GT(s.ok_ink, 8);
        EXPECT_EQ(s.not_owner_below, 0) << "the box's old shape shows below it";
    }
    // On a wider screen the text takes fewer lines, so the box is lower there.
    EXPECT_LT(seen[1].box.bottom - seen[1].box.top, seen[3].box.bottom - seen[3].box.top);
}

// While the box is open its owner is disabled, so the owner's own calls
// (a screen change makes the program put the focus back in its input box)
// leave the focus, and Enter with it, in the box.
TEST_F(MessageBoxTest, TheOwnerIsDisabledSoTheBoxKeepsTheFocus) {
    bool owner_enabled_while_open = true;
    HWND focus_after_owner_asked = nullptr;
    const int result = run_box(u"Hello", u"Info", MB_OK, {[&] {
                                   owner_enabled_while_open = IsWindowEnabled(owner) != FALSE;
                                   SetFocus(edit);
                                   focus_after_owner_asked = GetFocus();
                                   press(VK_RETURN);
                               }});
    EXPECT_FALSE(owner_enabled_while_open);
    EXPECT_EQ(focus_after_owner_asked, box);
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(fallback_used) << "Enter did not reach the box";
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetFocus(), edit);
}

TEST_F(MessageBoxTest, ANullCaptionIsError) {
    std::u16string caption;
    run_box(u"Oops", nullptr, MB_ICONERROR, {[&] {
                caption = text_of(box);
                press(VK_RETURN);
            }});
    EXPECT_EQ(caption, u"Error");
}

TEST_F(MessageBoxTest, DrawsTheTextTheButtonAndTheIcon) {
    struct Case {
        UINT type;
        std::uint32_t colour;  // the icon's, as the screen holds it; 0: no icon
    };
    const std::vector<Case> cases = {
        {MB_ICONINFORMATION, 0x1C3F94}, {MB_ICONWARNING, 0xF0C000}, {MB_ICONERROR, 0xC81010}, {MB_OK, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        int text_ink = 0;
        int ok_ink = 0;
        int icon_pixels[3] = {};
        int owner_left = 0;
        run_box(u"Enter text and press enter.", u"Info", c.type, {[&] {
                    text_ink = count_dark(device, screen_rect_of(GetDlgItem(box, 0xFFFF)));
                    RECT ok = screen_rect_of(GetDlgItem(box, IDOK));
                    ok = RECT{ok.left + 2, ok.top + 2, ok.right - 2, ok.bottom - 2};  // inside its border
                    ok_ink = count_dark(device, ok);
                    const RECT text = screen_rect_of(GetDlgItem(box, 0xFFFF));
                    // The icon's place: left of the text, under the caption.
                    const int colours[3] = {0x1C3F94, 0xF0C000, 0xC81010};
                    for (int i = 0; i < 3; ++i)
                        icon_pixels[i] = count_colour(device, static_cast<std::uint32_t>(colours[i]), 1, text.top,
                                                      std::max<int>(2, text.left), text.top + 40);
                    owner_left = count_colour(device, kOwnerBlue, 0, screen_rect_of(box).bottom, 240, 320);
                    press(VK_RETURN);
                }});
        EXPECT_GT(text_ink, 30);
        EXPECT_GT(ok_ink, 8);
        EXPECT_GT(owner_left, 1000);  // the owner still shows below the box
        const int colours[3] = {0x1C3F94, 0xF0C000, 0xC81010};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            if (static_cast<std::uint32_t>(colours[i]) == c.colour)
                EXPECT_GT(icon_pixels[i], 300);
            else
                EXPECT_EQ(icon_pixels[i], 0);
        }
    }
}

TEST_F(MessageBoxTest, LongTextWrapsAndTheBoxGrows) {
    auto measure = [&](LPCWSTR text) {
        RECT r{};
        RECT t{};
        int ink_rows = 0;
        run_box(text, u"Info", MB_ICONINFORMATION, {[&] {
                    r = screen_rect_of(box);
                    t = screen_rect_of(GetDlgItem(box, 0xFFFF));
                    for (LONG y = t.top; y < t.bottom; ++y)
                        ink_rows += count_dark(device, RECT{t.left, y, t.right, y + 1}) > 0;
                    press(VK_RETURN);
                }});
        EXPECT_LE(t.right, 240);
        return std::pair{r.bottom - r.top, ink_rows};
    };
    const auto [short_height, short_rows] = measure(u"Short.");
    std::u16string long_text;
    for (int i = 0; i < 30; ++i) long_text += u"word ";
    const auto [long_height, long_rows] = measure(long_text.c_str());
    EXPECT_GT(long_height, short_height);
    EXPECT_GT(long_rows, 2 * short_rows);
}

// Bands of inked rows in `r`, each a line of text.
int ink_bands(HeadlessDevice& device, const RECT& r) {
    int bands = 0;
    bool in_band = false;
    for (LONG y = r.top; y < r.bottom; ++y) {
        const bool inked = count_dark(device, RECT{r.left, y, r.right, y + 1}) > 0;
        bands += inked && !in_band;
        in_band = inked;
    }
    return bands;
}

TEST_F(MessageBoxTest, AWordWiderThanTheLineWrapsInsteadOfBeingCut) {
    struct Case {
        const char* name;
        std::u16string word;
    };
    const std::vector<Case> cases = {
        {"no break in it", std::u16string(90, u'm')},
        {"a path", u"/home/somebody/.local/share/varn-engine/with-a-rather-long-folder/brain.dat"},
        {"a path with a long part", u"/home/" + std::u16string(60, u'n') + u"/brain.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT t{};
        int bands = 0;
        run_box((u"cannot write " + c.word + u": Is a directory").c_str(), u"VARN Engine", MB_ICONERROR, {[&] {
                    t = screen_rect_of(GetDlgItem(box, 0xFFFF));
                    bands = ink_bands(device, t);
                    press(VK_RETURN);
                }});
        const int line = static_cast<int>(t.right - t.left);
        ASSERT_GT(line, 0);
        // The word alone needs this many lines; the words before and after it
        // one more at least.
        const int needed = (device::testing::system_font_width(c.word) + line - 1) / line;
        ASSERT_GE(needed, 2);
        EXPECT_GE(bands, needed + 1);
    }
}

TEST_F(MessageBoxTest, TheOwnerRepaintsBehindWhenAnotherThreadAsks) {
    std::thread painter;
    std::mutex lock;
    std::condition_variable done_cv;
    bool done = false;
    bool painted_while_open = false;
    std::uint32_t owner_pixel = 0;
    std::uint32_t box_pixel = 0;
    const int paints_before = owner_paints;
    owner_hook = [&](UINT m) {
        if (m != WM_PAINT || owner_colour.load() != RGB(0, 255, 0) || painted_while_open) return;
        painted_while_open = GetForegroundWindow() != owner && IsWindow(GetForegroundWindow());
        // One more step, once the box has painted over the owner again.
        steps.push_front([&] {
            owner_pixel = device.pixel(120, 310);
            box_pixel = device.pixel(230, screen_rect_of(box).top + 4);
            press(VK_ESCAPE);
        });
        arm_step(owner);
    };
    // The last step has been taken off by the time the other thread's paint
    // arrives; should it never arrive, the watchdog closes the box.
    std::thread watchdog;
    const int result = run_box(u"Hello", u"Info", MB_OK, {[&] {
                                   steps.clear();
                                   HWND target = owner;
                                   painter = std::thread([target] {
                                       owner_colour = RGB(0, 255, 0);
                                       InvalidateRect(target, nullptr, FALSE);
                                   });
                                   HWND opened = box;
                                   watchdog = std::thread([&, opened] {
                                       std::unique_lock<std::mutex> l(lock);
                                       if (!done_cv.wait_for(l, std::chrono::seconds(30), [&] { return done; }))
                                           PostMessageW(opened, WM_CLOSE, 0, 0);
                                   });
                               }});
    {
        std::lock_guard<std::mutex> l(lock);
        done = true;
    }
    done_cv.notify_all();
    painter.join();
    watchdog.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(painted_while_open);
    EXPECT_GT(owner_paints, paints_before);
    EXPECT_EQ(owner_pixel, kOwnerGreen);
    EXPECT_EQ(box_pixel, 0xFFFFFFu);  // the box stays on top
}

TEST_F(MessageBoxTest, TheOwnersTimersKeepRunning) {
    SetTimer(owner, 5, 100, nullptr);
    int after_first = -1;
    int after_second = -1;
    const int result = run_box(u"Hello", u"Info", MB_OK,
                               {[&] { device::clock::advance(150); },
                                [&] {
                                    after_first = owner_timers;
                                    device::clock::advance(120);
                                },
                                [&] {
                                    after_second = owner_timers;
                                    press(VK_RETURN);
                                }});
    KillTimer(owner, 5);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(after_first, 1);
    EXPECT_EQ(after_second, 2);
}

TEST_F(MessageBoxTest, InputToTheOwnerIsHeldBackWhileOpen) {
    SetWindowTextW(edit, u"kept");
    int taps_while_open = -1;
    run_box(u"Hello", u"Info", MB_OK, {[&] { device.tap(120, 300); },
                                       [&] {
                                           taps_while_open = owner_taps;
                                           press(VK_RETURN);
                                       }});
    EXPECT_EQ(taps_while_open, 0);
    EXPECT_EQ(text_of(edit), u"kept");
    device.tap(120, 300);
    device.run();
    EXPECT_EQ(owner_taps, 1);
}

TEST_F(MessageBoxTest, AQuitPostedWhileOpenReachesTheOuterLoop) {
    const int result = run_box(u"Hello", u"Info", MB_OK, {[&] { PostQuitMessage(7); }});
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(fallback_used);
    EXPECT_FALSE(IsWindow(box));
    // The outer loop sees it as the next thing after what is ready.
    device.run();
    MSG msg{};
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(MessageBoxTest, AQuitRequestWhileOpenClosesTheOwnerAndTheBoxWithIt) {
    const int result = run_box(u"Hello", u"Info", MB_OK, {[&] { device.system().request_quit(); }});
    EXPECT_FALSE(fallback_used);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_FALSE(IsWindow(owner));
}

TEST_F(MessageBoxTest, WithTheScreenUnseenTheTextGoesToStandardErrorAndTheBoxIsAnswered) {
    device.host().lose_sight();
    ::testing::internal::CaptureStderr();
    const int result = MessageBoxW(owner, u"The brain could not be saved.", u"VARN Engine", MB_ICONERROR);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(said, "VARN Engine: The brain could not be saved.\n");
    EXPECT_EQ(GetForegroundWindow(), owner);  // no box was made
}

TEST(MessageBoxWithoutWindowSystem, ReturnsZero) { EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", MB_OK), 0); }

}  // namespace
