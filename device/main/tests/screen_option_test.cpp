/*
 * Runs parse_screen_option over a table of texts, each with the size it should give or none. An
 * accepted text must yield both sides and leave `why` alone; a refused one must yield a single
 * line that quotes the text and lists the lengths.
 */
#include "device/main/screen_option.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using device::main_options::parse_screen_option;

TEST(ScreenOption, TakesOnlySizesOfTheNamedLengths) {
    struct Case {
        const char* text;
        std::optional<device::user::ScreenSize> size;
    };
    // The sides are judged apart, so upright, wide and square sizes all pass. Among the refused,
    // 8193 is one past the largest length, 99999999999 does not fit an int, and "240x" and "x320"
    // leave one side empty.
    const Case cases[] = {
        {"240x320", device::user::ScreenSize{240, 320}},
        {"480x640", device::user::ScreenSize{480, 640}},
        {"320x240", device::user::ScreenSize{320, 240}},
        {"240x400", device::user::ScreenSize{240, 400}},
        {"800x480", device::user::ScreenSize{800, 480}},
        {"1024x640", device::user::ScreenSize{1024, 640}},
        {"8192x8192", device::user::ScreenSize{8192, 8192}},
        {"240x240", device::user::ScreenSize{240, 240}},
        {"10x10", std::nullopt},        // no screen the program knows
        {"1024x768", std::nullopt},     // 768 is no length of a screen
        {"239x320", std::nullopt},
        {"700x500", std::nullopt},
        {"8193x640", std::nullopt},
        {"0x0", std::nullopt},
        {"-240x320", std::nullopt},
        {"240x320x2", std::nullopt},
        {"240x320 ", std::nullopt},
        {"240X320", std::nullopt},
        {"240x", std::nullopt},
        {"x320", std::nullopt},
        {"", std::nullopt},
        {"99999999999x320", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        const auto size = parse_screen_option(c.text, why);
        // An ASSERT, since the branch below reads c.size whenever `size` holds a value.
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (size) {
            EXPECT_EQ(size->width, c.size->width);
            EXPECT_EQ(size->height, c.size->height);
            EXPECT_TRUE(why.empty());
        } else {
            EXPECT_EQ(why.find('\n'), std::string::npos) << "one line";
            // The quotes belong to the message, so the trailing space of "240x320 " can be seen in
            // it.
            EXPECT_NE(why.find(std::string("(got \"") + c.text + "\")"), std::string::npos) << why;
            EXPECT_NE(why.find("240, 320, 400, 480, 640"), std::string::npos) << why;
        }
    }
}

}  // namespace
