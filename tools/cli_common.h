// Small pieces the command-line programs share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/brain_file_lock.h"

namespace cli {

// The device form of a Linux path given on the command line: made absolute,
// with backslashes.
std::u16string DevicePathOf(const std::string& hostPath);

// `text` as a JSON string literal (quotes included).
std::string JsonString(std::string_view text);

// Takes the brain's one-writer lock into `lock`. When another program holds
// it, says so in one line on standard error and returns false. When no lock
// file can be made, warns in one line and returns true (the program runs
// unguarded).
bool LockBrainOrSay(const std::u16string& brainPath, std::string_view program, std::optional<BrainFileLock>& lock);

}  // namespace cli
