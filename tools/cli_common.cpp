/*
 * Three independent helpers that share no state: one rewrites host paths with backslashes, one
 * quotes text for JSON, and one claims the brain's lock, printing only when the claim is not held.
 */
#include "tools/cli_common.h"

#include <cstdio>
#include <filesystem>

#include "device/core/files.h"
#include "device/core/utf.h"

namespace cli {

std::u16string DevicePathOf(const std::string& hostPath) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(hostPath, error);
    if (error) absolute = hostPath;
    // Normalising works on the text alone, so /a/./b/../c becomes /a/c whether or not it exists.
    std::u16string path = device::utf8_to_utf16(absolute.lexically_normal().string());
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    return path;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // char may be signed; compared directly, a byte from 0x80 up could count as below 0x20 and
        // be escaped instead of copied.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// A true result does not mean locked: in the Unguarded case `lock` is left as it came in. The
// width is passed to %.*s because a string_view need not end in a NUL.
bool LockBrainOrSay(const std::u16string& brainPath, std::string_view program, std::optional<BrainFileLock>& lock) {
    auto claim = BrainFileLock::Acquire(brainPath.c_str(), program);
    const int width = static_cast<int>(program.size());
    switch (claim.status) {
        case BrainFileLock::Status::Held:
            lock = std::move(claim.lock);
            return true;
        case BrainFileLock::Status::InUse:
            std::fprintf(stderr, "%.*s: %s; ending without writing it\n", width, program.data(), claim.message.c_str());
            return false;
        case BrainFileLock::Status::Unguarded:
            break;
    }
    std::fprintf(stderr, "%.*s: warning: %s\n", width, program.data(), claim.message.c_str());
    return true;
}

}  // namespace cli
