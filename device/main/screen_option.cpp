/*
 * Cuts the text at its first x and sends both halves through side(); whichever check fails, the
 * caller gets the one message built at the end.
 */
#include "device/main/screen_option.h"

#include <charconv>

#include "device/user/screen_scale.h"

namespace device::main_options {
namespace {

// A side: digits only, one of the named lengths, no more than the largest.
std::optional<int> side(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character it cannot use, so `end` must be the end of the text:
    // for "240x320x2" the height half is "320x2" and stops after 320. A number too big for int
    // comes back as an error.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    if (value > kLargestScreenLength || !user::is_screen_length(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<user::ScreenSize> parse_screen_option(std::string_view text, std::string& why) {
    const std::size_t x = text.find('x');
    if (x != std::string_view::npos && text.find_first_not_of("0123456789x") == std::string_view::npos) {
        const std::optional<int> width = side(text.substr(0, x));
        const std::optional<int> height = side(text.substr(x + 1));
        if (width && height) return user::ScreenSize{*width, *height};
    }
    why = "--screen wants WIDTHxHEIGHT, each side 240, 320, 400, 480, 640 or 800 to " +
          std::to_string(kLargestScreenLength) + ", such as 240x320 (got \"" + std::string(text) + "\")";
    return std::nullopt;
}

}  // namespace device::main_options
