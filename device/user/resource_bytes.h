// Inside device/user: the reading of resource bytes that the .res file's
// parser (resources.cpp) and the decoders of the resources in it
// (resource_decoders.cpp) share. Not for callers outside device/user.
//
// Owner: none; these are functions of the bytes they are given. Threads: any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/user/resources.h"

namespace device::user::resource_bytes {

// A cursor over outside bytes: every read says whether it fitted.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes, std::size_t at = 0) : bytes_(bytes), at_(at) {}

    std::size_t position() const { return at_; }
    std::size_t left() const { return at_ <= bytes_.size() ? bytes_.size() - at_ : 0; }

    bool word(WORD& out) {
        if (left() < 2) return false;
        out = static_cast<WORD>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return true;
    }
    bool dword(DWORD& out) {
        WORD low = 0;
        WORD high = 0;
        if (left() < 4) return false;
        word(low);
        word(high);
        out = static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16);
        return true;
    }
    bool short16(std::int16_t& out) {
        WORD w = 0;
        if (!word(w)) return false;
        out = static_cast<std::int16_t>(w);
        return true;
    }
    // UTF-16 units up to a terminating 0, which is consumed.
    bool string(std::u16string& out) {
        out.clear();
        for (;;) {
            WORD unit = 0;
            if (!word(unit)) return false;
            if (unit == 0) return true;
            out.push_back(static_cast<char16_t>(unit));
        }
    }
    bool bytes(std::size_t count, std::span<const std::uint8_t>& out) {
        if (left() < count) return false;
        out = bytes_.subspan(at_, count);
        at_ += count;
        return true;
    }
    // Skips to the next multiple of four from the start of the bytes.
    bool align4() {
        const std::size_t next = (at_ + 3) & ~std::size_t{3};
        if (next > bytes_.size()) return false;
        at_ = next;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
};

// A type or name in a .res header, or a sz_Or_Ord of a template: 0xFFFF and
// a number, or a terminated string. `allow_none` takes a lone 0 as absent.
enum class KeyRead { Bad, None, Key };
inline KeyRead read_key(Reader& in, ResourceKey& key, bool allow_none) {
    WORD first = 0;
    if (!in.word(first)) return KeyRead::Bad;
    key = ResourceKey{};
    if (first == 0xFFFF) return in.word(key.id) ? KeyRead::Key : KeyRead::Bad;
    if (first == 0) return allow_none ? KeyRead::None : KeyRead::Bad;
    key.text.push_back(static_cast<char16_t>(first));
    std::u16string rest;
    if (!in.string(rest)) return KeyRead::Bad;
    key.text += rest;
    return KeyRead::Key;
}

// One string of a string-table block: where its characters start and how
// many there are.
struct Slot {
    std::size_t offset = 0;  // of the first character, in bytes
    std::size_t length = 0;  // in characters
};

// The 16 slots of a string-table block; none when a length runs past the end.
std::optional<std::vector<Slot>> string_slots(std::span<const std::uint8_t> data);
// The characters of `slot` in `data` (which string_slots checked).
std::u16string slot_text(std::span<const std::uint8_t> data, const Slot& slot);

}  // namespace device::user::resource_bytes
