// The shell on the headless device: the soft-key bar from a menu-bar
// resource, its pop-up, the navigation bar, dialog set-up, activation and
// screen changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/backend/headless/headless.h"
#include "device/gdi/gdi.h"
#include "device/shell/shell.h"
#include "device/shell/shell_device.h"
#include "device/user/message_box.h"
#include "device/user/resources.h"
#include "device/user/user.h"
#include "device/user/window_system.h"

#if VARN_HAVE_PROGRAM_RESOURCES
#include "resources/embedded.h"
#endif

namespace {

using device::backend::HeadlessDevice;

// The ids are compared with what WM_COMMAND carried in its low word. They all exceed 32767 or come
// close to it, so they are kept as unsigned WORDs; words() writes 40000 (0x9C40) as the bytes 40
// 9C.
constexpr WORD kQuit = 40000;
constexpr WORD kMenu = 40001;
constexpr WORD kAbout = 40002;
constexpr WORD kHelp = 32771;
// The virtual-key codes of F1 and F2. In these tests F1 presses the left soft key and F2 the right
// one, which opens or closes the pop-up.
constexpr int kF1 = 0x70;
constexpr int kF2 = 0x71;

// The test window's own colour, so that what the shell draws over it shows.
constexpr COLORREF kMainColour = RGB(0xC8, 0xE6, 0xC8);
// Frame pixels keep red in bits 16 to 23, while a COLORREF keeps it in the low byte. Red and blue
// are equal here, so kMainColour needs no swapping to be compared with the screen; a new colour
// with unequal ones would.
constexpr std::uint32_t kMainPixel = 0x00C8E6C8;
constexpr std::uint32_t kBarPixel = 0x00212121;
constexpr std::uint32_t kNavigationPixel = 0x001C3F94;

// ---- A hand-made .res file ----------------------------------------------------

class ResBuilder {
public:
    ResBuilder() { entry(0, 0, {}, 0); }  // the empty entry that marks the format

    // Appends one resource: a 32-byte header with numeric type and name, then the data. The size
    // field counts the data without its padding, so a 30-byte resource is recorded as 30 and takes
    // 32 bytes. Returning the builder lets calls be chained; entries end up in the order of the
    // calls.
    ResBuilder& entry(WORD type, WORD name, const std::vector<std::uint8_t>& data, WORD language = 0x0409) {
        put32(static_cast<std::uint32_t>(data.size()));
        // The header's own length, which has to match the fields written here: 4+4 for the sizes,
        // 2+2+2+2 for type and name, then 4+2+2+4+4, making 32. A field added or dropped would
        // shift the data away from where a reader looks for it.
        put32(32);
        // 0xFFFF before a type or a name says that a number follows and not a zero-terminated
        // string. This builder can therefore make numbered resources only.
        put16(0xFFFF);
        put16(type);
        put16(0xFFFF);
        put16(name);
        put32(0);
        put16(0x1030);
        put16(language);
        put32(0);
        put32(0);
        // The header is a multiple of four bytes long, so padding after the data is enough to
        // start the next entry on a four-byte boundary.
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        while (bytes_.size() % 4) bytes_.push_back(0);
        return *this;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    // Low byte first, by shifts and not by copying memory, so that the bytes are the same whatever
    // the host's byte order.
    void put16(WORD v) {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void put32(std::uint32_t v) {
        put16(static_cast<WORD>(v));
        put16(static_cast<WORD>(v >> 16));
    }
    std::vector<std::uint8_t> bytes_;
};

// Writes each value's low 16 bits, low byte first. Taking ints lets a list mix negative and large
// unsigned values: -2 becomes FE FF and 0xFFFF becomes FF FF.
std::vector<std::uint8_t> words(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}

// Appends UTF-16 units low byte first, with no length. Menu texts need the terminating zero unit;
// texts in a string block must go without it, since there a count comes first and an extra unit
// would shift the strings that follow.
void append_text(std::vector<std::uint8_t>& out, std::u16string_view text, bool terminate) {
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    if (terminate) out.insert(out.end(), {0, 0});
}

// The program's menu bar: QUIT (40000) and the drop-down MENU (40001) whose
// pop-up is the first of menu 102; the 32 bytes the resource compiler makes.
std::vector<std::uint8_t> menu_bar_data(int popup_index = 0) {
    // Two leading words, the second being the number of keys, then seven words a key: 2 + 2 * 7 =
    // 16 words, or 32 bytes. In a key's seven the second is its command, the fifth its string id
    // and the last its pop-up's index in the menu, 0xFFFF for QUIT, which has none.
    return words({102, 2, -2, kQuit, 4, 0x10, 103, 0, 0xFFFF, -2, kMenu, 4, 0x18, 104, 0, popup_index});
}

// Menu 102: POPUP "MENU" { "&Help" 32771, "&About" 40002 }.
std::vector<std::uint8_t> menu_data() {
    // Two header words, then the first item's flags: 0x10 marks a pop-up and 0x80 the last item of
    // its level. A pop-up has text but no id, while a command has an id between flags and text.
    // "&About" carries 0x80 too, which ends the pop-up's own list.
    std::vector<std::uint8_t> out = words({0, 0, 0x90});
    append_text(out, u"MENU", true);
    auto help = words({0, kHelp});
    out.insert(out.end(), help.begin(), help.end());
    append_text(out, u"&Help", true);
    auto about = words({0x80, kAbout});
    out.insert(out.end(), about.begin(), about.end());
    append_text(out, u"&About", true);
    return out;
}

// String block 7 (ids 96 to 111) with 103 "QUIT" and 104 "MENU".
std::vector<std::uint8_t> strings_data() {
    // A block holds 16 strings, and block n starts at id (n - 1) * 16, so block 7 starts at 96.
    // Ids without text still need their zero length word, or 103 and 104 would be found at the
    // wrong places. The result is 16 * 2 bytes of lengths and 2 * 8 of text, 48 in all.
    std::vector<std::uint8_t> out;
    for (int id = 96; id < 112; ++id) {
        const std::u16string text = id == 103 ? u"QUIT" : id == 104 ? u"MENU" : u"";
        auto length = words({static_cast<int>(text.size())});
        out.insert(out.end(), length.begin(), length.end());
        append_text(out, text, false);
    }
    return out;
}

// Types 10, 4 and 6 are raw data, menu and string table. The bar and the menu can share the number
// 102 because their types differ; the string entry's name is the block number 7, not a string id.
std::vector<std::uint8_t> program_like_res() {
    ResBuilder res;
    res.entry(10, 102, menu_bar_data()).entry(4, 102, menu_data()).entry(6, 7, strings_data());
    return res.bytes();
}

// ---- The test's main window ----------------------------------------------------

HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x5A0000});

// A window procedure is a plain function with no place for a test object, so what the windows hear
// is kept in globals. SetUp empties them once a test; a test that runs several cases and compares
// whole lists has to clear them between cases.
std::vector<WORD> commands;         // WM_COMMAND's low words, as the main window got them
std::vector<UINT> main_taps;        // WM_LBUTTONUP of the main window
std::vector<int> child_key_ups;     // WM_KEYUP of the main window's child
std::u16string child_chars;         // WM_CHAR of the main window's child
// Read while CreateWindowExW is running, so it must be set before the call. Turning it off lets
// the same class serve for windows without soft keys.
bool make_bar_at_create = true;
bool quit_closes = false;  // Quit closes the window, as the program's does
// The bar of the latest window that tried to make one, or null if that failed. A second main
// window overwrites it, so a test that needs the earlier handle copies it first.
HWND created_bar = nullptr;
// Shared by the windows that use MainProc: it keeps the focus window from one WM_ACTIVATE to the
// next, so it has to outlive the single message.
SHACTIVATEINFO activation{};

// The main window's procedure, which also paints for the dialog and the child: those pass WM_PAINT
// and WM_ERASEBKGND on to it, so that their areas show kMainColour as well.
LRESULT MainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
        case WM_CREATE:
            if (make_bar_at_create) {
                SHMENUBARINFO info{};
                info.cbSize = 36;
                info.hwndParent = w;
                info.nToolBarId = 102;
                info.hInstRes = kModule;
                // A failure leaves null for the test to find. WM_CREATE returns 0 in either case,
                // so the window itself is still created when its bar can't be.
                created_bar = SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
            }
            return 0;
        case WM_COMMAND:
            commands.push_back(LOWORD(wp));
            // The close is sent, not posted: by default it destroys the window before SendMessageW
            // returns, while the sender of the command is still waiting. The command is recorded
            // beforehand, and nothing after this line may use w.
            if (quit_closes && LOWORD(wp) == kQuit) SendMessageW(w, WM_CLOSE, 0, 0);
            return 0;
        case WM_ACTIVATE: SHHandleWMActivate(w, wp, lp, &activation, 0); return 0;
        case WM_SETTINGCHANGE: SHHandleWMSettingChange(w, wp, lp, &activation); return 0;
        // Claims the background as erased, which leaves the filling to WM_PAINT.
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONUP: main_taps.push_back(m); return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint also marks the window's invalid area as drawn. Without the BeginPaint and
            // EndPaint pair WM_PAINT would keep coming back.
            HDC dc = BeginPaint(w, &ps);
            RECT client;
            GetClientRect(w, &client);
            HBRUSH brush = CreateSolidBrush(kMainColour);
            FillRect(dc, &client, brush);
            // The brush is made anew for each paint, so it must be deleted here, after FillRect
            // has used it, or every repaint would leak one.
            DeleteObject(brush);
            EndPaint(w, &ps);
            return 0;
        }
        default: return DefWindowProcW(w, m, wp, lp);
    }
}

// A dialog's procedure that knows nothing of the shell.
LRESULT DialogProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Goes into the same list as the main window's commands, so the list alone doesn't tell which
    // window was addressed. A test has to know it from the ids or from which windows exist.
    if (m == WM_COMMAND) commands.push_back(LOWORD(wp));
    if (m == WM_PAINT || m == WM_ERASEBKGND) return MainProc(w, m, wp, lp);
    return DefWindowProcW(w, m, wp, lp);
}

// Records releases and characters but not presses: a pop-up that closes on a press could let the
// matching release or character fall through to the window that gets the focus back. The messages
// still go on to DefWindowProcW afterwards.
LRESULT ChildProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_KEYUP) child_key_ups.push_back(static_cast<int>(wp));
    if (m == WM_CHAR) child_chars.push_back(static_cast<char16_t>(wp));
    if (m == WM_PAINT || m == WM_ERASEBKGND) return MainProc(w, m, wp, lp);
    return DefWindowProcW(w, m, wp, lp);
}

// Tests call this after making their HeadlessDevice and before their first window, and again for
// each further device they create windows on. One WNDCLASSW is refilled for the three classes,
// with just the procedure and the name changing.
void register_test_classes() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = u"ShellTestMain";
    RegisterClassW(&wc);
    wc.lpfnWndProc = ChildProc;
    wc.lpszClassName = u"ShellTestChild";
    RegisterClassW(&wc);
    wc.lpfnWndProc = DialogProc;
    wc.lpszClassName = u"ShellTestDialog";
    RegisterClassW(&wc);
}

// The program's way: visible, placed by default, the bar made at WM_CREATE.
HWND create_main(LPCWSTR title = u"VARN Engine") {
    // WM_CREATE is handled inside this call, so created_bar is already set when it returns. With
    // the default place the window system chooses the rectangle, (0,26)-(240,320) on the small
    // screen.
    return CreateWindowExW(0, u"ShellTestMain", title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, kModule, nullptr);
}

RECT window_rect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

// RECT has no comparison of its own. Comparing texts such as "(0,294)-(240,320)" fills that gap
// and makes a failure show both rectangles.
std::string describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// The three channels must each exceed 0xC0. The main window's colour passes too (C8, E6, C8), so a
// search for white text must keep to rows that a bar covers; one row of the window would add its
// whole width.
bool bright(std::uint32_t p) { return ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0; }
// The three channels must each lie below 0x70. The bar's colour (0x21) and the pop-up's border
// (0x40) pass as well as black text, so the area searched matters here too.
bool dark(std::uint32_t p) { return ((p >> 16) & 0xFF) < 0x70 && ((p >> 8) & 0xFF) < 0x70 && (p & 0xFF) < 0x70; }

// The presented screen, read once (HeadlessDevice::pixel copies the frame).
class Frame {
public:
    // Takes the picture as it is now; later drawing doesn't show in it. Run the device first, then
    // make the Frame.
    explicit Frame(HeadlessDevice& device) : pixels_(device.host().frame()), width_(device.host().frame_width()) {}
    std::uint32_t at(LONG x, LONG y) const {
        // Rows follow one another without gaps: (5, 310) on a 240-pixel-wide screen is element 310
        // * 240 + 5 = 74405. There is no range check, so callers must stay within the screen.
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
    }

private:
    std::vector<std::uint32_t> pixels_;
    int width_;
};

// The right and bottom edges are excluded, as usual for a RECT, so neighbouring areas that share
// an edge don't count a pixel twice. An empty area gives 0.
template <typename Test>
int count_pixels(HeadlessDevice& device, RECT area, Test test) {
    const Frame frame(device);
    int n = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x) n += test(frame.at(x, y)) ? 1 : 0;
    return n;
}

// The rightmost column in `area` with a pixel that passes `test`, or -1.
template <typename Test>
int rightmost(HeadlessDevice& device, RECT area, Test test) {
    const Frame frame(device);
    // Going leftwards column by column makes the first hit the answer. It is a screen coordinate,
    // not an offset from area.left.
    for (LONG x = area.right - 1; x >= area.left; --x)
        for (LONG y = area.top; y < area.bottom; ++y)
            if (test(frame.at(x, y))) return x;
    return -1;
}

// Does nothing unless the environment variable names a folder. A failed write marks the test as
// failed but lets it go on.
void save_screen(const HeadlessDevice& device, const char* name) {
    if (const char* folder = std::getenv("VARN_SCREENSHOT_DIR")) {
        EXPECT_TRUE(device.write_png(std::string(folder) + "/" + name));
    }
}

// Resources are registered before the test body and removed after it. A device made as a local of
// the body is gone by the time TearDown runs, so no window outlives the module's resources.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        commands.clear();
        main_taps.clear();
        child_key_ups.clear();
        child_chars.clear();
        make_bar_at_create = true;
        quit_closes = false;
        created_bar = nullptr;
        // Drops the focus handle kept from an earlier test, whose device and windows no longer
        // exist.
        activation = SHACTIVATEINFO{};
        activation.cbSize = 12;
        const auto res = program_like_res();
        ASSERT_TRUE(device::user::register_module_resources(kModule, res.data(), res.size()));
    }
    void TearDown() override { device::user::unregister_module_resources(kModule); }
};

// ---- The soft-key bar ------------------------------------------------------------

TEST_F(ShellTest, MenuBarLiesAcrossTheScreenBottomOverItsParent) {
    struct Case {
        device::user::ScreenSize screen;
        RECT bar;
    };
    // The bars are 26 base pixels high, and the scale is 1 at 240 pixels wide and 2 at 480. The
    // soft-key bar's top is thus 320 - 26 = 294 or 640 - 52 = 588.
    for (const Case& c : {Case{{240, 320}, {0, 294, 240, 320}}, Case{{480, 640}, {0, 588, 480, 640}}}) {
        SCOPED_TRACE(std::to_string(c.screen.width) + "x" + std::to_string(c.screen.height));
        HeadlessDevice device(c.screen);
        register_test_classes();
        HWND main = create_main();
        ASSERT_NE(main, nullptr);
        ASSERT_NE(created_bar, nullptr);
        device.run();
        EXPECT_EQ(describe(window_rect(created_bar)), describe(c.bar));
        EXPECT_EQ(SHFindMenuBar(main), created_bar);
        const int s = c.screen.width / 240;
        // The parent keeps its full place (the program's layout counts on it).
        EXPECT_EQ(describe(window_rect(main)), describe(RECT{0, 26 * s, c.screen.width, c.screen.height}));
        // The dark bar over the parent's bottom rows, the parent above it.
        EXPECT_EQ(device.pixel(c.screen.width / 2 - 8 * s, c.bar.top + 2 * s), kBarPixel);
        EXPECT_EQ(device.pixel(2, c.bar.top - 1), kMainPixel);
        // Both keys' texts, white on the bar, one in each half.
        const RECT left{0, c.bar.top, c.screen.width / 2, c.bar.bottom};
        const RECT right{c.screen.width / 2, c.bar.top, c.screen.width, c.bar.bottom};
        // Text covers an area, so the least number of white pixels grows with the square of the
        // scale: 15 on the small screen and 60 on the large one.
        EXPECT_GT(count_pixels(device, left, bright), 15 * s * s);
        EXPECT_GT(count_pixels(device, right, bright), 15 * s * s);
        // Saved for one size only, since both cases would write the same file name.
        if (s == 1) save_screen(device, "menu-bar.png");
    }
}

// While a box the main window owns is in front (a message box, say), the
// soft keys would do nothing: their texts are grey, not white, until the main
// window is in front again.
TEST_F(ShellTest, SoftKeysLookUnusableWhileAnOwnedBoxIsInFront) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    HWND main = create_main();
    device.run();
    // Starts a row below the bar's top edge at 294. No row of the main window may slip in, because
    // its colour counts as bright and the zero expected below would fail.
    const RECT bar{0, 295, 240, 320};
    ASSERT_GT(count_pixels(device, bar, bright), 30);

    make_bar_at_create = false;  // a box without soft keys of its own
    // For a WS_POPUP window the parent argument names its owner. The box covers rows 26 to 125,
    // well above the bar, so a change in the bar's pixels comes from how the keys are drawn and
    // not from being covered.
    HWND box = CreateWindowExW(0, u"ShellTestMain", u"Info", WS_POPUP, 0, 26, 240, 100, main, nullptr, kModule,
                               nullptr);
    ShowWindow(box, SW_SHOW);
    device.run();
    ASSERT_EQ(GetForegroundWindow(), box);
    EXPECT_EQ(count_pixels(device, bar, bright), 0) << "the keys still look usable";
    if (HasFailure()) save_screen(device, "soft-keys-behind-a-box.png");

    DestroyWindow(box);
    device.run();
    ASSERT_EQ(GetForegroundWindow(), main);
    EXPECT_GT(count_pixels(device, bar, bright), 30);
}

TEST_F(ShellTest, LeftKeySendsItsCommandToTheParent) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    HWND main = create_main();
    device.run();
    // The middle of the left key: half of the 120-pixel-wide half, and half of rows 294 to 320.
    // The right key's middle is (180, 307); the tests below use both points.
    device.tap(60, 307);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{kQuit});
    EXPECT_TRUE(IsWindow(main));
    // The parent's rectangle reaches under the bar, so this shows that the bar took the tap and
    // didn't let it through.
    EXPECT_TRUE(main_taps.empty());
}

TEST_F(ShellTest, QuitKeyThatClosesTheParentTakesTheBarWithIt) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    quit_closes = true;
    HWND main = create_main();
    // Kept in a local because the handle is tested after the window is gone. The parent closes,
    // and takes the bar along, while the bar's own command is still being handled.
    HWND bar = created_bar;
    device.run();
    device.tap(60, 307);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{kQuit});
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(bar));
    EXPECT_EQ(SHFindMenuBar(main), nullptr);
    EXPECT_FALSE(device::shell::press_soft_key(kF1));
}

TEST_F(ShellTest, KeyReleasedOffItsPlaceDoesNothing) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    create_main();
    device.run();
    // Press and release are posted apart, since tap() would put both at one point. The left key
    // sees no release on it and the right key no press, so neither may send.
    device.system().post_stylus_press(60, 307, true);
    device.system().post_stylus_press(200, 307, false);  // slid over to the other key
    device.run();
    EXPECT_TRUE(commands.empty());
}

// The pop-up's box: its top edge found by its border, its items 24 base
// pixels high from one pixel below it.
struct PopupBox {
    // -1 means that no border was found; item_centre's result is meaningless then.
    int top = -1;
    // Skips the border of s pixels and the items above, then half an item. With the top at 244 and
    // s = 1 the centres are 257 and 281; with the top at 488 and s = 2 the second is 562.
    int item_centre(int index, int s) const { return top + s + 24 * s * index + 12 * s; }
};

// Walks down column x to the first pixel of the border colour, stopping short of the bar. The
// column must cross the box, which sits at the screen's right edge, so callers pass one near that
// edge.
PopupBox find_popup(HeadlessDevice& device, int x, int bar_top) {
    PopupBox box;
    const Frame frame(device);
    for (int y = 0; y < bar_top; ++y)
        if (frame.at(x, y) == 0x00404040) {
            box.top = y;
            break;
        }
    return box;
}

TEST_F(ShellTest, RightKeySendsMenuAndOpensThePopupWithHelpAboveAbout) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    create_main();
    device.run();
    device.tap(180, 307);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{kMenu});
    save_screen(device, "menu-popup.png");

    // Right-aligned above the bar, two items high.
    EXPECT_EQ(device.pixel(239, 293), 0x00404040u);
    const PopupBox box = find_popup(device, 238, 294);
    // Above the bar at 294 lie two border rows and two items of 24 rows, which puts the top at
    // 244.
    ASSERT_EQ(box.top, 294 - 2 - 48);
    EXPECT_EQ(device.pixel(236, box.item_centre(0, 1)), 0x00FFFFFFu);
    // "Help" above "About": both drawn dark on white, the lower one wider.
    const RECT upper{0, box.top + 1, 239, box.top + 25};
    // Ends before column 239, where the right border is. The border counts as dark, and with it
    // inside, rightmost() would find it in both items and say nothing about their texts.
    const RECT lower{0, box.top + 25, 239, box.top + 49};
    ASSERT_GT(count_pixels(device, upper, dark), 20);
    ASSERT_GT(count_pixels(device, lower, dark), 20);
    // "About" is the longer text, so its ink reaches further right. That tells the order of the
    // items without reading the letters.
    EXPECT_GT(rightmost(device, lower, dark), rightmost(device, upper, dark));

    device.tap(200, box.item_centre(1, 1));
    device.run();
    EXPECT_EQ(commands, (std::vector<WORD>{kMenu, kAbout}));
    // Closed: the parent shows again where the box was.
    EXPECT_EQ(device.pixel(200, box.item_centre(0, 1)), kMainPixel);

    // Opening it a second time checks that choosing an item left the bar usable, and that the
    // upper item sends Help.
    device.tap(180, 307);
    device.run();
    device.tap(200, box.item_centre(0, 1));
    device.run();
    EXPECT_EQ(commands, (std::vector<WORD>{kMenu, kAbout, kMenu, kHelp}));
}

TEST_F(ShellTest, PopupOnADoubleResolutionScreenScales) {
    HeadlessDevice device({480, 640});
    register_test_classes();
    create_main();
    device.run();
    device.tap(360, 614);
    device.run();
    const PopupBox box = find_popup(device, 476, 588);
    // The small screen's sum doubled: 588 less two borders of 2 rows and two items of 48 is 488.
    ASSERT_EQ(box.top, 588 - 4 - 96);
    device.tap(400, box.item_centre(1, 2));
    device.run();
    EXPECT_EQ(commands, (std::vector<WORD>{kMenu, kAbout}));
}

// Tests of an open pop-up that start from a known state: the child had the focus, the pop-up has
// taken it, and kMenu is the one command so far. Whether the focus is back at the child then tells
// whether the pop-up has closed.
class PopupKeysTest : public ShellTest {
protected:
    // The main window with a child that holds the focus, as the input box does.
    void open(HeadlessDevice& device) {
        register_test_classes();
        main_ = create_main();
        child_ = CreateWindowExW(0, u"ShellTestChild", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, main_, nullptr,
                                 kModule, nullptr);
        // Must come before the tap, so that the pop-up has a focus window to give the focus back
        // to.
        SetFocus(child_);
        device.run();
        device.tap(180, 307);
        device.run();
        // Holds only if the list was empty beforehand, so a test that calls open() in a loop
        // clears it first. A failed ASSERT here leaves open() but not the test that called it.
        ASSERT_EQ(commands, std::vector<WORD>{kMenu});
        ASSERT_NE(GetFocus(), child_);
    }
    HWND main_ = nullptr;
    HWND child_ = nullptr;
};

TEST_F(PopupKeysTest, EscapeClosesThePopupAndGivesTheFocusBack) {
    HeadlessDevice device({240, 320});
    open(device);
    device.key(VK_ESCAPE);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{kMenu});
    EXPECT_EQ(GetFocus(), child_);
    // Row 260 lies inside the pop-up's box (244 to 293), so the parent's colour there means that
    // the box is gone.
    EXPECT_EQ(device.pixel(200, 260), kMainPixel);
    EXPECT_TRUE(child_key_ups.empty());  // the release stayed with the pop-up
}

TEST_F(PopupKeysTest, ArrowsAndEnterChooseAnItemWithoutTheReleaseFallingThrough) {
    struct Case {
        std::vector<int> keys;
        WORD chosen;
    };
    // Nothing is chosen at first, so Down goes to the first item and Up to the last. Three Downs
    // wrap round: Help, About, Help again.
    for (const Case& c : {Case{{VK_DOWN}, kHelp}, Case{{VK_DOWN, VK_DOWN}, kAbout}, Case{{VK_UP}, kAbout},
                          Case{{VK_DOWN, VK_DOWN, VK_DOWN}, kHelp}}) {
        SCOPED_TRACE(c.keys.size());
        HeadlessDevice device({240, 320});
        // SetUp runs once for the whole test, not for each case; without this the second open()
        // would find the first case's commands.
        commands.clear();
        child_key_ups.clear();
        open(device);
        for (int k : c.keys) device.key(k);
        device.key(VK_RETURN);
        device.run();
        EXPECT_EQ(commands, (std::vector<WORD>{kMenu, c.chosen}));
        EXPECT_EQ(GetFocus(), child_);
        EXPECT_TRUE(child_key_ups.empty());
    }
}

// "&Help" and "&About": the underlined letter chooses its item, on the key's
// release, in either case; the letter itself goes nowhere else.
TEST_F(PopupKeysTest, UnderlinedLettersChooseTheirItems) {
    struct Case {
        std::u16string typed;
        std::vector<WORD> commands;
        bool still_open;
    };
    // "x" belongs to no item and must leave the pop-up open without a command. "xa" then shows
    // that it still listens after a letter it didn't know.
    const Case cases[] = {
        {u"h", {kMenu, kHelp}, false}, {u"H", {kMenu, kHelp}, false}, {u"a", {kMenu, kAbout}, false},
        {u"x", {kMenu}, true},         {u"xa", {kMenu, kAbout}, false},
    };
    for (const Case& c : cases) {
        // Narrowing each unit to a char is enough for a label, as the typed texts are plain ASCII.
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        HeadlessDevice device({240, 320});
        commands.clear();
        child_key_ups.clear();
        child_chars.clear();
        open(device);
        device.type(c.typed);
        device.run();
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(GetFocus() != child_, c.still_open);
        EXPECT_TRUE(child_chars.empty()) << "the letter reached the focus window";
        EXPECT_TRUE(child_key_ups.empty());
    }
}

TEST_F(PopupKeysTest, TapOutsideTheBoxClosesItAndGoesNoFurther) {
    HeadlessDevice device({240, 320});
    open(device);
    // Left of and above the box, and below the child's 20 rows, so a tap that got through would
    // reach the main window and appear in main_taps.
    device.tap(60, 100);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{kMenu});
    EXPECT_TRUE(main_taps.empty());
    EXPECT_EQ(device.pixel(200, 260), kMainPixel);
    // A tap on the parent now reaches it again.
    device.tap(60, 100);
    device.run();
    EXPECT_EQ(main_taps.size(), 1u);
}

TEST_F(PopupKeysTest, SoftKeysPressTheKeysAndCloseThePopup) {
    HeadlessDevice device({240, 320});
    open(device);
    EXPECT_TRUE(device::shell::press_soft_key(kF2));  // closes the open pop-up
    device.run();
    EXPECT_EQ(GetFocus(), child_);
    EXPECT_EQ(device.pixel(200, 260), kMainPixel);
    EXPECT_TRUE(device::shell::press_soft_key(kF1));
    EXPECT_TRUE(device::shell::press_soft_key(kF2));
    device.run();
    // The first kMenu comes from open(). The F2 that closed the pop-up added nothing; the later F1
    // and F2 account for the other two.
    EXPECT_EQ(commands, (std::vector<WORD>{kMenu, kQuit, kMenu}));
    EXPECT_NE(GetFocus(), child_);  // the pop-up is open again
    // Keys other than the soft keys are turned down, which lets the caller deliver them as usual.
    EXPECT_FALSE(device::shell::press_soft_key(VK_RETURN));
}

TEST_F(PopupKeysTest, SoftKeysGoToTheBarWhicheverWindowHasTheFocus) {
    HeadlessDevice device({240, 320});
    // Sets up the same windows as open() but leaves the pop-up closed, since the child must still
    // have the focus when F1 arrives.
    register_test_classes();
    main_ = create_main();
    child_ = CreateWindowExW(0, u"ShellTestChild", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, main_, nullptr,
                             kModule, nullptr);
    SetFocus(child_);
    device.run();
    device.key(kF1);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{kQuit});
    EXPECT_TRUE(child_key_ups.empty());  // the focus window never saw the soft key
    EXPECT_EQ(GetFocus(), child_);
}

TEST_F(ShellTest, SoftKeyReachingTheBarPressesIt) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    create_main();
    device.run();
    // The other way in: here the bar itself has the focus, and the key must still press it once
    // and not twice.
    SetFocus(created_bar);
    device.key(kF1);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{kQuit});
}

TEST_F(ShellTest, BarGoesWithDestroyWindowAndWithItsOwner) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    HWND main = create_main();
    device.run();
    HWND bar = created_bar;
    // Destroys the bar alone. The parent lives on and shows in the rows it left, and a tap where
    // the left key was sends no command.
    EXPECT_TRUE(DestroyWindow(bar));
    EXPECT_FALSE(IsWindow(bar));
    device.run();
    EXPECT_EQ(device.pixel(5, 310), kMainPixel);
    device.tap(60, 307);
    device.run();
    EXPECT_TRUE(commands.empty());

    make_bar_at_create = true;
    HWND second = create_main(u"Second");
    HWND second_bar = created_bar;
    ASSERT_TRUE(IsWindow(second_bar));
    device.run();
    // The pop-up belongs to the second window's bar, so destroying that window has to take down
    // both, without the pop-up being closed first.
    device.tap(180, 307);  // with its pop-up open
    device.run();
    DestroyWindow(second);
    EXPECT_FALSE(IsWindow(second_bar));
    device.run();
    EXPECT_EQ(device.pixel(200, 260), kMainPixel);  // the pop-up went too; the first window shows
    EXPECT_TRUE(IsWindow(main));
}

TEST_F(ShellTest, EmptyBarHasNoKeys) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    make_bar_at_create = false;
    HWND main = create_main();
    SHMENUBARINFO info{};
    info.cbSize = 36;
    info.hwndParent = main;
    // An empty bar needs neither a resource id nor a module, so both stay zero.
    info.dwFlags = SHCMBF_EMPTYBAR;
    ASSERT_TRUE(SHCreateMenuBar(&info));
    device.run();
    EXPECT_EQ(count_pixels(device, RECT{0, 296, 240, 320}, bright), 0);
    EXPECT_EQ(device.pixel(60, 307), kBarPixel);
    device.tap(60, 307);
    device.tap(180, 307);
    device.run();
    EXPECT_TRUE(commands.empty());
    // The bar exists but has no key to press, so the answer is the same as with no bar at all.
    EXPECT_FALSE(device::shell::press_soft_key(kF1));
}

TEST_F(ShellTest, MissingOrMalformedResourcesMakeNoBar) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> res;
        UINT id;
    };
    const std::vector<std::uint8_t> whole = menu_bar_data();
    // Drops the last word, MENU's pop-up index. The data still announces two keys but ends within
    // the second.
    const std::vector<std::uint8_t> truncated(whole.begin(), whole.end() - 2);
    const std::vector<std::uint8_t> not_a_popup = [] {
        // 0x80 without the pop-up flag makes the menu's first item a plain command, so index 0
        // exists but has nothing to open.
        std::vector<std::uint8_t> out = words({0, 0, 0x80, kHelp});
        append_text(out, u"&Help", true);
        return out;
    }();
    // Each case breaks one thing and the whole call must fail, with no half-made bar. Index 3 is
    // past the menu's single top-level item, and the words 0, 0, 0x90 promise a pop-up but end
    // before its text.
    const std::vector<Case> cases = {
        {"no such menu bar", program_like_res(), 999},
        {"menu bar cut short", ResBuilder().entry(10, 102, truncated).entry(4, 102, menu_data()).bytes(), 102},
        {"pop-up index past the menu", ResBuilder().entry(10, 102, menu_bar_data(3)).entry(4, 102, menu_data()).bytes(),
         102},
        {"menu missing", ResBuilder().entry(10, 102, menu_bar_data()).bytes(), 102},
        {"pop-up index names a command", ResBuilder().entry(10, 102, menu_bar_data()).entry(4, 102, not_a_popup).bytes(),
         102},
        {"menu malformed", ResBuilder().entry(10, 102, menu_bar_data()).entry(4, 102, words({0, 0, 0x90})).bytes(), 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessDevice device({240, 320});
        register_test_classes();
        make_bar_at_create = false;
        HWND main = create_main();
        // Takes the place of what SetUp registered for kModule. The main window is made without a
        // bar, so the call below is the one that reads these resources.
        ASSERT_TRUE(device::user::register_module_resources(kModule, c.res.data(), c.res.size()));
        SHMENUBARINFO info{};
        info.cbSize = 36;
        info.hwndParent = main;
        info.nToolBarId = c.id;
        info.hInstRes = kModule;
        // Starts as a valid handle, so that null afterwards proves the call cleared it.
        info.hwndMB = main;  // cleared on failure
        EXPECT_FALSE(SHCreateMenuBar(&info));
        EXPECT_EQ(info.hwndMB, nullptr);
    }
    HeadlessDevice device({240, 320});
    SHMENUBARINFO orphan{};
    // The id and module are good ones, which leaves the missing parent as the reason for the
    // failure.
    orphan.nToolBarId = 102;
    orphan.hInstRes = kModule;
    EXPECT_FALSE(SHCreateMenuBar(&orphan));  // no parent
    EXPECT_FALSE(SHCreateMenuBar(nullptr));
}

TEST_F(ShellTest, MenuBarWithoutPopupNeedsNoMenu) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    // One key of seven words and no menu entry at all. Its pop-up word is 0xFFFF, so no menu has
    // to be looked up.
    const auto res = ResBuilder()
                         .entry(10, 102, words({102, 1, -2, kQuit, 4, 0x10, 103, 0, 0xFFFF}))
                         .entry(6, 7, strings_data())
                         .bytes();
    // Has to come before create_main(), whose WM_CREATE already reads the resources.
    ASSERT_TRUE(device::user::register_module_resources(kModule, res.data(), res.size()));
    HWND main = create_main();
    ASSERT_NE(created_bar, nullptr);
    device.run();
    // One key: the left one.
    EXPECT_GT(count_pixels(device, RECT{0, 294, 120, 320}, bright), 15);
    EXPECT_EQ(count_pixels(device, RECT{120, 296, 240, 320}, bright), 0);
    device.tap(60, 307);
    // The right half of the bar has no key, so this tap must add nothing to the list.
    device.tap(180, 307);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{kQuit});
    EXPECT_TRUE(IsWindow(main));
}

#if VARN_HAVE_PROGRAM_RESOURCES
TEST_F(ShellTest, ProgramsOwnMenuBarWorks) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    // Puts the embedded resources in place of the hand-made ones, before the window makes its bar
    // from them. The ids and the order of the items must then match the constants used here.
    ASSERT_TRUE(device::user::register_module_resources(kModule, kProgramResources, kProgramResourcesSize));
    create_main();
    ASSERT_NE(created_bar, nullptr);
    device.run();
    device.tap(180, 307);
    device.run();
    const PopupBox box = find_popup(device, 238, 294);
    device.tap(200, box.item_centre(1, 1));
    device.run();
    device.tap(60, 307);
    device.run();
    EXPECT_EQ(commands, (std::vector<WORD>{kMenu, kAbout, kQuit}));
}
#endif

// ---- The navigation bar ------------------------------------------------------------

TEST_F(ShellTest, NavigationBarShowsTheForegroundWindowsTitle) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    make_bar_at_create = false;
    // This test makes no soft-key bar and sets up no dialog, so it installs the shell itself to
    // get the navigation bar.
    device::shell::install(device.system());
    HWND first = create_main(u"Hi");
    device.run();
    const RECT bar{0, 0, 240, 26};
    EXPECT_EQ(device.pixel(200, 3), kNavigationPixel);
    // The title is measured by its rightmost white column. The area stops at row 26, where the
    // main window and its bright colour begin.
    const int short_title = rightmost(device, bar, bright);
    // Also rules out -1, the result when no title was drawn; the comparison further down would
    // pass with that.
    ASSERT_GT(short_title, 4);

    HWND second = create_main(u"A much longer title");
    device.run();
    EXPECT_EQ(GetForegroundWindow(), second);
    const int long_title = rightmost(device, bar, bright);
    EXPECT_GT(long_title, short_title + 40);

    SetForegroundWindow(first);
    device.run();
    // The same text must end at exactly the same column, so leftovers of the longer title would
    // show as a larger number.
    EXPECT_EQ(rightmost(device, bar, bright), short_title);
    // The foreground window stays the same, so the bar has to notice the change of text by itself.
    SetWindowTextW(first, u"A much longer title");
    device.run();
    EXPECT_EQ(rightmost(device, bar, bright), long_title);
}

// ---- Dialog set-up ----------------------------------------------------------------

HWND create_dialog(LPCWSTR title = u"Dialog") {
    // As a template of 186 x 90 dialog units would place it.
    return CreateWindowExW(0, u"ShellTestDialog", title, WS_POPUP | WS_VISIBLE, 0, 0, 279, 146, nullptr, nullptr,
                           kModule, nullptr);
}

// Filled in the order of the fields: the mask that says which fields count, the dialog, the flags.
SHINITDLGINFO init_info(HWND dialog, DWORD flags) { return SHINITDLGINFO{SHIDIM_FLAGS, dialog, flags}; }

TEST_F(ShellTest, FullScreenDialogFillsTheScreenBetweenTheBars) {
    struct Case {
        device::user::ScreenSize screen;
        DWORD flags;
        RECT expected;
    };
    // A full-screen dialog starts below the navigation bar, at 26 or 52. It ends at the soft-key
    // bar's top, or at the screen's bottom if the flags say there is no menu bar. The last case
    // asks for no sizing and keeps its 279 by 146 pixels, even though that is wider than the
    // screen.
    const std::vector<Case> cases = {
        {{240, 320}, 0x2D, {0, 26, 240, 294}},
        {{480, 640}, 0x2D, {0, 52, 480, 588}},
        {{240, 320}, SHIDIF_SIZEDLGFULLSCREEN, {0, 26, 240, 294}},
        {{240, 320}, SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR, {0, 26, 240, 320}},
        {{240, 320}, SHIDIF_DONEBUTTON | SHIDIF_SIPDOWN, {0, 0, 279, 146}},  // left as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen.width) + " flags " + std::to_string(c.flags));
        HeadlessDevice device(c.screen);
        register_test_classes();
        make_bar_at_create = false;
        HWND dialog = create_dialog();
        SHINITDLGINFO info = init_info(dialog, c.flags);
        EXPECT_TRUE(SHInitDialog(&info));
        EXPECT_EQ(describe(window_rect(dialog)), describe(c.expected));
    }
    HeadlessDevice device({240, 320});
    // The flags are valid, so the null dialog is what makes the call fail; a null structure must
    // fail too.
    SHINITDLGINFO none = init_info(nullptr, 0x2D);
    EXPECT_FALSE(SHInitDialog(&none));
    EXPECT_FALSE(SHInitDialog(nullptr));
}

TEST_F(ShellTest, DoneButtonSendsOkToTheForegroundDialog) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    make_bar_at_create = false;
    HWND main = create_main();
    HWND dialog = create_dialog();
    SHINITDLGINFO info = init_info(dialog, 0x2D);
    ASSERT_TRUE(SHInitDialog(&info));
    device.run();
    save_screen(device, "dialog.png");
    // The "ok" at the navigation bar's right, white on blue.
    const RECT ok{204, 0, 240, 26};
    EXPECT_GT(count_pixels(device, ok, bright), 40);
    EXPECT_EQ(device.pixel(100, 3), kNavigationPixel);
    // The centre of the button's area, columns 204 to 240 and rows 0 to 26. DialogProc records the
    // IDOK that follows.
    device.tap(222, 13);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{static_cast<WORD>(IDOK)});

    // Behind another window the dialog shows no button and gets nothing.
    SetForegroundWindow(main);
    device.run();
    EXPECT_EQ(count_pixels(device, ok, bright), 0);
    device.tap(222, 13);
    device.run();
    // The count is unchanged: the second tap reached neither the dialog behind nor the main window
    // as a command.
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(ShellTest, EmptyMenuShowsAnEmptyBarThatGoesWithTheDialog) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    make_bar_at_create = false;
    HWND main = create_main();
    device.run();
    HWND dialog = create_dialog();
    SHINITDLGINFO info = init_info(dialog, 0x2D);
    ASSERT_TRUE(SHInitDialog(&info));
    ASSERT_TRUE(SHInitDialog(&info));  // again: still one bar, one button
    device.run();
    // The flags alone brought this bar; the test never calls SHCreateMenuBar.
    EXPECT_EQ(device.pixel(60, 307), kBarPixel);
    EXPECT_EQ(device.pixel(60, 290), kMainPixel);  // the dialog's own colour, above the bar
    EXPECT_EQ(count_pixels(device, RECT{0, 296, 240, 320}, bright), 0);

    DestroyWindow(dialog);
    device.run();
    EXPECT_EQ(GetForegroundWindow(), main);
    EXPECT_EQ(device.pixel(60, 307), kMainPixel);
    EXPECT_EQ(count_pixels(device, RECT{204, 0, 240, 26}, bright), 0);
    // A button left behind would still send IDOK here, even if it were no longer drawn.
    device.tap(222, 13);
    device.run();
    EXPECT_TRUE(commands.empty());
}

// ---- Activation and screen changes ---------------------------------------------------

TEST_F(ShellTest, ActivationGivesTheFocusBackToWhereItWas) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    make_bar_at_create = false;
    HWND main = create_main();
    HWND child = CreateWindowExW(0, u"ShellTestChild", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, main, nullptr,
                                 kModule, nullptr);
    SetFocus(child);
    // A visible new window is activated as it is created, which sends WM_ACTIVATE to the main
    // window at once. The saved focus can therefore be checked without running the device.
    HWND other = create_dialog(u"Other");  // takes the foreground
    EXPECT_EQ(activation.hwndLastFocus, child);
    EXPECT_EQ(activation.fActive, 0u);
    // Moves the focus clearly away from the child, so that finding it there again is the work of
    // the activation handler.
    SetFocus(other);
    SetForegroundWindow(main);
    EXPECT_EQ(activation.fActive, 1u);
    EXPECT_EQ(GetFocus(), child);

    // A missing structure or window is refused, each tried with the other argument valid.
    EXPECT_FALSE(SHHandleWMActivate(main, WA_ACTIVE, 0, nullptr, 0));
    EXPECT_FALSE(SHHandleWMActivate(nullptr, WA_ACTIVE, 0, &activation, 0));
}

TEST_F(ShellTest, ScreenChangeRefitsTheBarsAndTheFullScreenDialog) {
    HeadlessDevice device({240, 320});
    register_test_classes();
    HWND main = create_main();
    HWND bar = created_bar;
    // The dialog doesn't use MainProc for WM_CREATE, but the flag also keeps any further main
    // window from replacing the bar under test.
    make_bar_at_create = false;
    HWND dialog = create_dialog();
    SHINITDLGINFO info = init_info(dialog, 0x2D);
    ASSERT_TRUE(SHInitDialog(&info));
    device.run();

    // The screen doubles while the bars stay 26 pixels high, so the soft-key bar's top becomes 640
    // - 26 = 614 and not 588.
    device.system().resize_screen({480, 640});
    device.run();
    // The window placed by default is fitted by the window system and left
    // alone by the shell, so that it goes on following the screen. The bars
    // keep the scale of the screen the device started with.
    EXPECT_EQ(describe(window_rect(main)), describe(RECT{0, 26, 480, 640}));
    EXPECT_EQ(describe(window_rect(bar)), describe(RECT{0, 614, 480, 640}));
    EXPECT_EQ(describe(window_rect(dialog)), describe(RECT{0, 26, 480, 614}));
    // The button keeps its distance from the right edge: 480 - 18 = 462, as 240 - 18 = 222 on the
    // small screen.
    device.tap(462, 13);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{static_cast<WORD>(IDOK)});

    // Going back must restore the first rectangles exactly, which shows that they are worked out
    // from the screen anew and not adjusted step by step.
    device.system().resize_screen({240, 320});
    device.run();
    EXPECT_EQ(describe(window_rect(main)), describe(RECT{0, 26, 240, 320}));
    EXPECT_EQ(describe(window_rect(bar)), describe(RECT{0, 294, 240, 320}));
    EXPECT_EQ(describe(window_rect(dialog)), describe(RECT{0, 26, 240, 294}));
}

}  // namespace
