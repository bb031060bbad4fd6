// UTF-8 <-> UTF-16 at Linux's edges (file names, environment, terminals,
// transcript files, SDL text input). Invalid input never fails: a malformed
// UTF-8 sequence or a lone surrogate becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace device {

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace device
