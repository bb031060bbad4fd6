// Inside the shell: the pop-up menu that a drop-down soft key opens. Not for
// callers outside device/shell.
//
// An open pop-up is a top-level window over the whole screen that draws only
// its menu box: taps outside the box reach it too and close it, and it holds
// the focus, for the keys, until it closes. A chosen item's command goes to
// the target window as WM_COMMAND.
//
// Owner: the pop-up's window is the shell's (created through the shell's
// state, so it goes with the window system); it tells its holder (the menu
// bar) when it is gone. Threads: the UI thread, like every window procedure.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "device/core/types.h"
#include "device/shell/shell_state.h"
#include "device/user/resources.h"

namespace device::shell::detail {

// What keeps an open pop-up: asked to close it, told when it is gone.
class PopupHolder {
public:
    virtual ~PopupHolder() = default;
    virtual void close_popup() = 0;
    virtual void popup_gone(HWND popup) = 0;
};

// The height of `items` at `scale` in pixels, border included, and the
// widest item text.
struct PopupSize {
    LONG height = 0;
    LONG widest = 0;
};
PopupSize measure_popup(const std::vector<user::MenuItem>& items, int scale);

// Opens the pop-up of `items` with its menu box at `box` (screen pixels),
// owned by `owner`. `created` hears of the window before it shows and takes
// the focus; nothing happens when it cannot be made.
void open_menu_popup(State& state, std::weak_ptr<PopupHolder> holder, HWND target, std::vector<user::MenuItem> items,
                     RECT box, int scale, HWND owner, const std::function<void(HWND)>& created);

}  // namespace device::shell::detail
