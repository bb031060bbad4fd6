// The device's side of the shell: what the device's main and its window
// system call, as opposed to the platform calls of shell.h that the program
// makes.
//
// The shell draws the navigation bar across the top of the screen (the
// foreground window's title, and an "ok" button for a dialog set up with
// SHIDIF_DONEBUTTON) as the window system's desktop painter, and keeps the
// state of its menu bars and dialogs per window system: it lives as long as
// that window system and goes with it.
//
//   device::user::WindowSystem system({240, 320});
//   device::shell::install(system);       // the navigation bar from the start
//
// Owner: the shell's state is the window system's (its slot for the shell);
// installing twice on one window system changes nothing.
//
// Threads: the UI thread.
#pragma once

#include "device/core/types.h"
#include "device/user/window_system.h"

namespace device::shell {

// Lengths of the shell's bars on the current screen. The scale is the window
// system's vertical factor in use (device/user/screen_scale.h), so the bars
// keep their size when the screen is resized, as a program's own layout does;
// the menu bar and its keys are 26 base pixels high. The navigation bar is as high as the window system makes
// room for under it (WindowSystem::navigation_bar_height), so that windows
// placed by default start right below it.
struct BarMetrics {
    int screen_width = 0;
    int screen_height = 0;
    int scale = 1;
    int navigation_bar = 0;
    int menu_bar = 0;
};
// All zero without a window system.
BarMetrics bar_metrics();

// Makes the shell the window system's desktop painter (the navigation bar).
// The shell's calls do this themselves the first time they run on a window
// system; calling it at start shows the shell's bar from the first frame.
void install(user::WindowSystem& system);

// The handheld's soft-key keys (VK_F1 left, VK_F2 right): presses that key of
// the foreground window's menu bar, or closes the bar's open pop-up. True
// when a bar took the key. The bar and its pop-up take these keys themselves
// when they reach them; a window system that routes the keys to the shell
// before the focus window sees them calls this.
bool press_soft_key(int virtual_key);

}  // namespace device::shell
