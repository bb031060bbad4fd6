// Modal dialog boxes: the box window, the default dialog handling around the
// program's dialog procedure, and the modal loop.
#include "device/user/modal.h"
#include "device/user/dialog.h"

#include <map>
#include <optional>
#include <string>

#include "device/gdi/gdi.h"
#include "device/user/edit_control.h"
#include "device/user/resources.h"
#include "device/user/window_system.h"

namespace {

constexpr char16_t kDialogClass[] = u"Device.Dialog";
// A template in the caller's memory is read no further than this.
constexpr std::size_t kUnboundedTemplateLimit = 64 * 1024;

struct DialogState {
    DLGPROC proc = nullptr;
    WPARAM pressed_key = 0;  // Enter or Escape pressed while the box was open
    bool ended = false;
    INT_PTR result = 0;
};

// The open dialogs of one window system, by window: the window system's slot
// for them. A dialog procedure may use GWL_USERDATA itself, so the state is
// not kept there. Each DialogState lives on the stack of its dialog_box.
struct OpenDialogs {
    std::map<HWND, DialogState*> by_window;
    // Set for the duration of CreateWindowExW, so that the messages the box
    // gets while it is made (WM_CREATE, WM_SIZE) already reach the dialog
    // procedure.
    DialogState* being_created = nullptr;
};

// Only with a window system (the dialog calls check first).
OpenDialogs& open_dialogs() { return device::user::WindowSystem::current()->slot<OpenDialogs>(); }

DialogState* state_of(HWND dialog) {
    if (!device::user::WindowSystem::current()) return nullptr;
    auto& dialogs = open_dialogs().by_window;
    auto it = dialogs.find(dialog);
    return it == dialogs.end() ? nullptr : it->second;
}

LRESULT DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState* state = state_of(dialog);
    if (!state && open_dialogs().being_created) {
        state = open_dialogs().being_created;
        open_dialogs().by_window[dialog] = state;
    }
    if (state && state->proc) {
        if (const INT_PTR handled = state->proc(dialog, message, wParam, lParam)) return handled;
    }
    switch (message) {
        case WM_CLOSE:
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return 0;
        case WM_INITDIALOG: return 0;
        default: return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

void register_dialog_class() {
    // The class lives in the window system, which a test may have made anew:
    // registering again where it exists fails harmlessly.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DialogWindowProc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kDialogClass;
    RegisterClassW(&wc);
}

bool is_child(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0; }

// The box itself, its children, and the top-level windows it owns (its menu
// bar) with their children.
HWND top_level_of(HWND window) {
    while (window && is_child(window)) window = GetParent(window);
    return window;
}

int dialog_units_to_pixels(int units, int base, int divisor) {
    return static_cast<int>((static_cast<long long>(units) * base) / divisor);
}

// The bytes of the template the caller passed, as far as they are known.
std::optional<std::span<const std::uint8_t>> template_bytes(HINSTANCE instance, const void* dialog_template) {
    if (!dialog_template) return std::nullopt;
    // LoadResource's handle: the resource's own bytes and length.
    auto* handle = static_cast<HGLOBAL>(const_cast<void*>(dialog_template));
    if (const void* data = LockResource(handle)) {
        const DWORD size = SizeofResource(instance, reinterpret_cast<HRSRC>(handle));
        if (size == 0) return std::nullopt;
        return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size);
    }
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(dialog_template), kUnboundedTemplateLimit);
}

}  // namespace

namespace device::user {

DialogBaseUnits dialog_base_units() {
    const int scale = screen_scale();
    return DialogBaseUnits{6 * scale, 13 * scale};
}

INT_PTR dialog_box(std::span<const std::uint8_t> dialog_template, HWND owner, DLGPROC proc, LPARAM param) {
    auto* system = WindowSystem::current();
    if (!system || !proc) return -1;
    const std::optional<DialogTemplate> parsed = decode_dialog(dialog_template);
    if (!parsed || parsed->window_class) return -1;
    register_dialog_class();

    owner = IsWindow(owner) ? top_level_of(owner) : nullptr;
    const DialogBaseUnits base = dialog_base_units();
    POINT origin{0, system->navigation_bar_height()};
    if (owner) {
        origin = POINT{0, 0};
        ClientToScreen(owner, &origin);
    }
    const int x = static_cast<int>(origin.x) + dialog_units_to_pixels(parsed->x, base.width, 4);
    const int y = static_cast<int>(origin.y) + dialog_units_to_pixels(parsed->y, base.height, 8);
    const int width = dialog_units_to_pixels(parsed->cx, base.width, 4);
    const int height = dialog_units_to_pixels(parsed->cy, base.height, 8);

    DialogState state;
    state.proc = proc;
    const HWND previous_focus = GetFocus();
    // Not visible yet: WM_INITDIALOG comes first.
    const DWORD style = (parsed->style & ~(WS_VISIBLE | WS_CHILD | WS_DISABLED)) | WS_POPUP;
    open_dialogs().being_created = &state;
    HWND dialog = CreateWindowExW(parsed->ex_style, kDialogClass, parsed->title.c_str(), style, x, y, width, height,
                                  owner, nullptr, nullptr, nullptr);
    open_dialogs().being_created = nullptr;
    if (!dialog) return -1;
    open_dialogs().by_window[dialog] = &state;

    if (SendMessageW(dialog, WM_INITDIALOG, 0, param) != 0 && !state.ended && IsWindow(dialog)) SetFocus(dialog);

    const bool owner_was_enabled = owner && IsWindowEnabled(owner);
    if (owner_was_enabled) EnableWindow(owner, FALSE);
    if (!state.ended && IsWindow(dialog)) ShowWindow(dialog, SW_SHOW);

    const std::optional<int> quit = run_modal_loop(
        dialog, [&] { return state.ended; },
        [&](const MSG& msg) {
            // Enter and Escape act on their release, so that the release does
            // not reach the window that gets the focus back.
            if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE)) {
                state.pressed_key = msg.wParam;
                return true;
            }
            if (msg.message == WM_KEYUP && state.pressed_key != 0 && msg.wParam == state.pressed_key) {
                const int command = state.pressed_key == VK_RETURN ? IDOK : IDCANCEL;
                state.pressed_key = 0;
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), BN_CLICKED), 0);
                return true;
            }
            return false;
        });

    // The owner first, so that it can take the foreground and the focus back
    // when the box goes.
    if (owner_was_enabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    open_dialogs().by_window.erase(dialog);
    if (IsWindow(previous_focus)) SetFocus(previous_focus);
    if (quit) {
        PostQuitMessage(*quit);
        return 0;
    }
    return state.ended ? state.result : 0;
}

}  // namespace device::user

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const void* dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param) {
    const auto bytes = template_bytes(instance, dialogTemplate);
    if (!bytes) return -1;
    return device::user::dialog_box(*bytes, owner, proc, param);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    DialogState* state = state_of(dialog);
    if (!state || !IsWindow(dialog)) return FALSE;
    state->ended = true;
    state->result = result;
    return TRUE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    if (!IsWindow(window)) return FALSE;
    const auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    const bool was_disabled = (style & WS_DISABLED) != 0;
    if (was_disabled == !enable) return was_disabled ? TRUE : FALSE;
    SetWindowLongW(window, GWL_STYLE, static_cast<LONG_PTR>(enable ? (style & ~WS_DISABLED) : (style | WS_DISABLED)));
    SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
    return IsWindow(window) && (GetWindowLongW(window, GWL_STYLE) & WS_DISABLED) == 0 ? TRUE : FALSE;
}
