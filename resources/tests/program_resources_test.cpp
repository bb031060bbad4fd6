// The program's compiled resources, read back through the device's resource
// calls exactly as the program and the shell read them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/core/tests/scoped_env.h"
#include "device/user/icon_pixels.h"
#include "device/user/resources.h"
#include "resources/embedded.h"
#include "resources/resource_ids.h"
#include "resources/tools/icon_art.h"
#include "device/testing/read_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test gets the compiled bytes registered under one module handle, and TearDown removes them
// again, so no registration outlives its test. The tests then go through the same lookup calls as
// a program would.
class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("LC_ALL", "de_DE.UTF-8");  // resources are English whatever the device speaks
        // A failed ASSERT here makes gtest skip the test body, so no test runs against a module
        // without resources; TearDown still runs.
        ASSERT_TRUE(device::user::register_module_resources(module_, kProgramResources, kProgramResourcesSize));
    }
    void TearDown() override { device::user::unregister_module_resources(module_); }

    // Returns a view of the resource's bytes, not a copy, so it is used while the module is
    // registered. A resource that is not found gives an empty span, which then fails the caller's
    // comparison or size check.
    std::span<const std::uint8_t> data(LPCWSTR name, LPCWSTR type) {
        HRSRC found = FindResourceW(module_, name, type);
        if (found == nullptr) return {};
        return {static_cast<const std::uint8_t*>(LockResource(LoadResource(module_, found))),
                SizeofResource(module_, found)};
    }

    // An integer cast to a handle. Registering, looking up and unregistering must all use this
    // same value, since it is what ties them together.
    HINSTANCE module_ = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000});
    device::testing::ScopedEnv env_;
};

TEST_F(ProgramResources, MenuBarIsTheTwoSoftKeysByteForByte) {
    const auto bar = data(MAKEINTRESOURCEW(IDR_MENUBAR), RT_RCDATA);
    const Bytes expected = {0x66, 0x00, 0x02, 0x00,                                                  //
                            0xFE, 0xFF, 0x40, 0x9C, 0x04, 0x00, 0x10, 0x00, 0x67, 0x00, 0x00, 0x00, 0xFF, 0xFF,  //
                            0xFE, 0xFF, 0x41, 0x9C, 0x04, 0x00, 0x18, 0x00, 0x68, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Bytes(bar.begin(), bar.end()), expected);

    // The literal comparison above fixes the stored layout; decoding the same bytes checks that
    // the device's reader finds the identifiers from resource_ids.h in it.
    const auto decoded = device::user::decode_menu_bar(bar);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->menu_id, IDR_MENUBAR);
    ASSERT_EQ(decoded->buttons.size(), 2u);
    EXPECT_EQ(decoded->buttons[0].command, IDM_QUIT);
    EXPECT_EQ(decoded->buttons[0].text_id, IDS_QUIT);
    EXPECT_EQ(decoded->buttons[1].command, IDM_MENU);
    EXPECT_EQ(decoded->buttons[1].popup_index, IDM_MENU_POPUP_INDEX);
}

TEST_F(ProgramResources, MenuHoldsHelpThenAboutUnderMenu) {
    // The menu has the same identifier as the menu bar, so the type alone, RT_MENU here and
    // RT_RCDATA above, decides which of the two is found.
    const auto menu = device::user::decode_menu(data(MAKEINTRESOURCEW(IDR_MENUBAR), RT_MENU));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 1u);
    const auto& popup = menu->items[0];
    EXPECT_EQ(popup.text, u"MENU");
    // The end flag marks the last item of its own level. The pop-up is the single top-level item
    // and so carries it, as does About below, while Help, which has a successor, has no flags.
    EXPECT_EQ(popup.flags, device::user::MENU_FLAG_POPUP | device::user::MENU_FLAG_END);
    ASSERT_EQ(popup.items.size(), 2u);
    EXPECT_EQ(popup.items[0].text, u"&Help");
    EXPECT_EQ(popup.items[0].command, 32771);
    EXPECT_EQ(popup.items[0].flags, 0);
    EXPECT_EQ(popup.items[1].text, u"&About");
    EXPECT_EQ(popup.items[1].command, 40002);
    EXPECT_EQ(popup.items[1].flags, device::user::MENU_FLAG_END);
}

TEST_F(ProgramResources, StringTableHoldsTheFourTexts) {
    struct Case {
        UINT id;
        std::u16string text;
    };
    // The last three identifiers have no text. Strings are stored in blocks of 16, so 3 shares a
    // block with 1 and 2, and 102 and 105 share one with 103 and 104: the block is found but the
    // entry in it is empty.
    const Case cases[] = {{1, u"VARN"}, {2, u"VARN"}, {103, u"QUIT"}, {104, u"MENU"}, {3, u""}, {102, u""}, {105, u""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Starts as "#", so an identifier without text passes only if LoadStringW writes the
        // terminator itself; an untouched buffer would not equal the empty string.
        char16_t buffer[32] = {u'#'};
        EXPECT_EQ(LoadStringW(module_, c.id, buffer, 32), static_cast<int>(c.text.size()));
        EXPECT_EQ(std::u16string(buffer), c.text);
    }
}

TEST_F(ProgramResources, AboutDialogTemplateIsTheClassicEmptyBox) {
    const auto bytes = data(MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG);
    // 18 bytes is the fixed part of a dialog template, before the variable-length menu, class,
    // title and font.
    ASSERT_GE(bytes.size(), 18u);
    const auto d = device::user::decode_dialog(bytes);
    ASSERT_TRUE(d);
    // WS_POPUP, WS_CAPTION, WS_SYSMENU, DS_SETFONT and DS_FIXEDSYS combined. DS_SETFONT is what
    // makes the template carry the point size and face checked at the end.
    EXPECT_EQ(d->style, 0x80C80048u);
    EXPECT_EQ(d->ex_style, 0u);
    EXPECT_TRUE(d->items.empty());
    EXPECT_EQ(d->x, 0);
    EXPECT_EQ(d->y, 0);
    // Dialog units, which scale with the dialog's font, not pixels.
    EXPECT_EQ(d->cx, 186);
    EXPECT_EQ(d->cy, 90);
    EXPECT_FALSE(d->menu);
    EXPECT_FALSE(d->window_class);
    EXPECT_EQ(d->title, u"Dialog");
    EXPECT_EQ(d->point_size, 8);
    EXPECT_EQ(d->face, u"MS Shell Dlg");
}

TEST_F(ProgramResources, AcceleratorsAreCtrlAAndCtrlQ) {
    const auto table = device::user::decode_accelerators(data(MAKEINTRESOURCEW(IDR_ACCELERATORS), RT_ACCELERATOR));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 2u);
    using namespace device::user;
    // With ACCEL_VIRTKEY the key is a virtual-key code, which for a letter equals its upper-case
    // character. Both entries must match the same flags, so the stored table's last-entry mark
    // must not show in the decoded ones.
    const WORD flags = ACCEL_VIRTKEY | ACCEL_CONTROL | ACCEL_NOINVERT;
    EXPECT_EQ((*table)[0].flags, flags);
    EXPECT_EQ((*table)[0].key, 'A');
    EXPECT_EQ((*table)[0].command, IDM_ABOUT);
    EXPECT_EQ((*table)[1].flags, flags);
    EXPECT_EQ((*table)[1].key, 'Q');
    EXPECT_EQ((*table)[1].command, IDM_QUIT);
}

TEST_F(ProgramResources, IconGroupHasThreeEightBitImages) {
    const auto group = device::user::decode_icon_group(data(MAKEINTRESOURCEW(IDI_VARN), RT_GROUP_ICON));
    ASSERT_TRUE(group);
    ASSERT_EQ(group->size(), 3u);
    const int sizes[] = {16, 32, 64};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ((*group)[i].width, sizes[i]);
        EXPECT_EQ((*group)[i].height, sizes[i]);
        EXPECT_EQ((*group)[i].bits_per_pixel, 8);
        EXPECT_EQ((*group)[i].colour_count, 0);  // 256 colours
    }

    HICON icon = LoadIconW(module_, MAKEINTRESOURCEW(IDI_VARN));
    ASSERT_NE(icon, nullptr);
    // Loading the same icon again must give the same handle, not a second icon.
    EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(IDI_VARN)), icon);
    const auto images = device::user::icon_images(icon);
    ASSERT_EQ(images.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(sizes[i]);
        const auto& bytes = images[i].bytes;
        const std::size_t side = static_cast<std::size_t>(sizes[i]);
        // The mask has one bit per pixel and its rows are padded to 4 bytes: 4 bytes at 16 and 32
        // pixels, 8 at 64. The 16-pixel image is thus 40 + 1024 + 256 + 64 = 1384 bytes.
        const std::size_t mask_row = (side + 31) / 32 * 4;
        // Header, 256-entry palette, colour rows, mask rows.
        ASSERT_EQ(bytes.size(), 40 + 256 * 4 + side * side + mask_row * side);
        // Reads a little-endian 32-bit field of the bitmap header at a byte offset.
        auto dword = [&](std::size_t at) {
            return static_cast<DWORD>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
        };
        EXPECT_EQ(dword(0), 40u);
        EXPECT_EQ(dword(4), side);
        EXPECT_EQ(dword(8), 2 * side);  // colour and mask
        EXPECT_EQ(bytes[14], 8);
        EXPECT_EQ(dword(32), 256u);
    }
    // IDI_VARN + 1 is 102, which exists as a menu and as raw data but not as an icon, so the
    // lookup must respect the type as well as the number.
    EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(IDI_VARN + 1)), nullptr);
}

TEST_F(ProgramResources, HighResolutionMarkerIsOneWordOne) {
    // Unlike the lookups above, both the name and the type are strings instead of numbers.
    const auto marker = data(u"HI_RES_AWARE", u"CEUX");
    EXPECT_EQ(Bytes(marker.begin(), marker.end()), (Bytes{0x01, 0x00}));
}

TEST_F(ProgramResources, EveryResourceIsUsEnglish) {
    // Parses the whole file directly instead of asking for known names, so an added or lost
    // resource changes the count below.
    const auto file = device::user::parse_resource_file({kProgramResources, kProgramResourcesSize});
    ASSERT_TRUE(file);
    // Menu bar, menu, two string blocks, icon group and three icons, dialog,
    // accelerators, marker.
    EXPECT_EQ(file->entries.size(), 11u);
    for (const auto& e : file->entries) {
        SCOPED_TRACE(e.type.is_number() ? std::to_string(e.type.id) : "named type");
        EXPECT_EQ(e.language, IDL_LANGUAGE_ID);
    }
}

// What the desktop window shows: the largest image, the same drawing as the
// desktop's icons, opaque exactly where the drawing covers half a pixel.
TEST_F(ProgramResources, DesktopWindowIconIsTheDrawing) {
    const auto pixels = device::user::largest_icon_image(LoadIconW(module_, MAKEINTRESOURCEW(IDI_VARN)));
    ASSERT_TRUE(pixels);
    ASSERT_EQ(pixels->width, 64);
    ASSERT_EQ(pixels->height, 64);
    const std::vector<std::uint8_t> drawing = draw_icon_rgba(64);
    int differences = 0;
    for (std::size_t i = 0; i < pixels->argb.size(); ++i) {
        const bool opaque = (pixels->argb[i] >> 24) == 0xFF;
        // Alpha 127 is the drawing's value for 8 of 16 samples (8 * 255 / 16, rounded down), and 7
        // samples give 111. The threshold therefore matches the half-coverage rule by which the
        // icon's mask is made.
        if (opaque != (drawing[4 * i + 3] >= 127)) ++differences;
    }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(pixels->argb[0], 0x00000000u) << "the corner is transparent";
    // The middle of the centre dot is white.
    EXPECT_EQ(pixels->argb[static_cast<std::size_t>(25 * 64 + 32)], 0xFFFFFFFFu);
}

// Needs no registered module: it compares the icon file in the source folder with a fresh drawing.
// The match is byte for byte, so a change to a shape, colour, palette entry or header field fails
// here until the file is redrawn.
TEST(ProgramIcon, CommittedFileIsTheDrawing) {
    const std::string file = device::testing::read_file(std::string(VARN_RESOURCES_DIR) + "/varn.ico");
    const Bytes committed(file.begin(), file.end());
    EXPECT_EQ(committed, make_icon_file()) << "run `ninja varn_icon` to redraw resources/varn.ico";
}

}  // namespace
