// The avatar pictures as the program finds them in its folder: the picture
// on the left, its coverage mask on the right, each half a square of 240
// pixels times the screen's scale factor.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "device/core/files.h"
#include "device/gdi/gdi.h"
#include "device/gdi/surface.h"
#include "device/shell/image.h"

namespace {

struct Avatar {
    const char* file;
    int side;  // one half's width and height
};

int blue(std::uint32_t pixel) { return static_cast<int>(pixel & 0xFF); }

TEST(ShippedAvatars, AreAPictureBesideItsMask) {
    for (const Avatar avatar : {Avatar{"avatar1.gif", 240}, Avatar{"avatar2.gif", 480}}) {
        SCOPED_TRACE(avatar.file);
        const std::u16string path = device::device_path(std::string(VARN_APP_DIR) + "/" + avatar.file);
        HBITMAP bitmap = SHLoadImageFile(path.c_str());
        ASSERT_NE(bitmap, nullptr);
        BITMAP described{};
        ASSERT_NE(GetObjectW(bitmap, sizeof described, &described), 0);
        EXPECT_EQ(described.bmWidth, 2 * avatar.side);
        EXPECT_EQ(described.bmHeight, avatar.side);

        const device::gdi::PixelView view = device::gdi::pixels_of(bitmap);
        ASSERT_TRUE(view);
        const int s = avatar.side;
        auto mask = [&](int x, int y) { return blue(view.row(y)[s + x]); };
        // Background in every corner of the mask, the face at its centre.
        EXPECT_EQ(mask(0, 0), 0);
        EXPECT_EQ(mask(s - 1, 0), 0);
        EXPECT_EQ(mask(0, s - 1), 0);
        EXPECT_EQ(mask(s - 1, s - 1), 0);
        EXPECT_EQ(mask(s / 2, s / 2), 255);
        // Where the mask is empty the picture is plain white, so the picture
        // half can also be shown on its own over a white screen.
        EXPECT_EQ(view.row(0)[0], 0xFFFFFFu);
        EXPECT_EQ(view.row(s - 1)[s - 1], 0xFFFFFFu);
        EXPECT_NE(view.row(s / 2)[s / 2], 0xFFFFFFu);

        // The edge is feathered: along a row through the lower face (below
        // the ears) the coverage climbs from 0 to 255 through several levels,
        // never falling on the way in.
        int levels_between = 0;
        int previous = 0;
        for (int x = 0; x <= s / 2; ++x) {
            const int k = mask(x, s * 3 / 4);
            EXPECT_GE(k, previous) << "x " << x;
            if (k != previous && k > 0 && k < 255) ++levels_between;
            previous = k;
        }
        EXPECT_EQ(previous, 255);
        EXPECT_GE(levels_between, 2);
        EXPECT_TRUE(DeleteObject(bitmap));
    }
}

}  // namespace
