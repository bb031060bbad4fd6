// Dialog templates built byte by byte, as a resource compiler lays them out,
// for the dialog tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "device/core/types.h"

namespace dialog_test {

class Bytes {
public:
    Bytes& u16(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    Bytes& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16)); }
    // A terminated string.
    Bytes& text(const std::u16string& s) {
        for (char16_t c : s) u16(c);
        return u16(0);
    }
    Bytes& align4() {
        while (bytes.size() % 4) bytes.push_back(0);
        return *this;
    }
    std::vector<std::uint8_t> bytes;
};

// The classic template head: style, extended style, item count, position and
// size, no menu, the default class, the caption, and with 0x40 in the style
// the point size and face.
inline Bytes dialog_head(DWORD style, WORD items, short x, short y, short cx, short cy, const std::u16string& caption,
                         WORD points = 8, const std::u16string& face = u"MS Shell Dlg") {
    Bytes b;
    b.u32(style).u32(0).u16(items);
    b.u16(static_cast<WORD>(x)).u16(static_cast<WORD>(y)).u16(static_cast<WORD>(cx)).u16(static_cast<WORD>(cy));
    b.u16(0).u16(0).text(caption);
    if (style & 0x40) b.u16(points).text(face);
    return b;
}

// One item: a button (class 0xFFFF 0x0080) with a text title, no creation data.
inline void add_button(Bytes& b, WORD id, const std::u16string& title) {
    b.align4();
    b.u32(0x50010000).u32(0).u16(10).u16(10).u16(50).u16(14).u16(id);
    b.u16(0xFFFF).u16(0x0080).text(title).u16(0);
}

// The about box's template: WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT |
// DS_FIXEDSYS, no controls, at (0, 0), 186 x 90 units, "Dialog", 8-point MS Shell Dlg.
inline std::vector<std::uint8_t> about_template() { return dialog_head(0x80C80048, 0, 0, 0, 186, 90, u"Dialog").bytes; }

// A .res file holding `data` as RT_DIALOG `id` (US English).
inline std::vector<std::uint8_t> res_with_dialog(WORD id, const std::vector<std::uint8_t>& data) {
    Bytes b;
    // The empty entry that marks the format.
    b.u32(0).u32(32).u16(0xFFFF).u16(0).u16(0xFFFF).u16(0).u32(0).u16(0).u16(0).u32(0).u32(0);
    b.u32(static_cast<std::uint32_t>(data.size())).u32(32).u16(0xFFFF).u16(5).u16(0xFFFF).u16(id);
    b.u32(0).u16(0x1030).u16(0x0409).u32(0).u32(0);
    b.bytes.insert(b.bytes.end(), data.begin(), data.end());
    b.align4();
    return b.bytes;
}

}  // namespace dialog_test
