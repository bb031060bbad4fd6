// The value of the device's --screen option: WIDTHxHEIGHT, each side one of
// the lengths the handheld's screens have (240, 320, 400, 480, 640, or from
// 800 up to 8192; device/user/screen_scale.h), so that every program gets a
// screen its scale table knows.
//
//   std::string why;
//   if (auto size = parse_screen_option("240x320", why)) ...   // {240, 320}
//   parse_screen_option("10x10", why);   // none; why says what it wants
//
// Plain function: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "device/user/window_system.h"

namespace device::main_options {

constexpr int kLargestScreenLength = 8192;

// The size `text` names; none, with `why` set to one line (without the
// program's name) that says what the option wants, for any other text.
[[nodiscard]] std::optional<user::ScreenSize> parse_screen_option(std::string_view text, std::string& why);

}  // namespace device::main_options
