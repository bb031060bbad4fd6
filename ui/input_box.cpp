#include "ui/input_box.h"

#include "control/conversation.h"
#include "device/user/user.h"
#include "engine/line.h"
#include "ui/handles.h"

LRESULT InputBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYUP && wParam == VK_RETURN) {
        char16_t typed[kLineCapacity] = {};
        GetWindowTextW(InputBox, typed, kLineCapacity);
        // Refused while start-up learning runs, and for an empty box: the
        // text then stays where it is.
        if (SubmitLine(typed)) SetWindowTextW(InputBox, u"");
        return 1;
    }
    return CallWindowProcW(PreviousEditProc, window, message, wParam, lParam);
}
