// The test walk-through's window procedure, the held keys and the mouse state it writes.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace testwalk {

// The held movement keys, always cleared together.
struct KeyState {
    int32_t iStrafe;   // -1 left, +1 right
    int32_t iRise;     // -1 while Shift is held: crouch and slow
    int32_t iForward;  // +1 forward, -1 back
    int32_t iLook;     // -1 Delete, +1 Page Down
    int32_t iTurn;     // -1 left, +1 right
    int32_t iLevel;    // 1 while End is held
    int32_t iZoom;     // 1 while Z or the right button is held
};

extern KeyState g_Keys;
extern int32_t g_bMouseCaptured;
// Captured: the clip rectangle with left, top the capture centre (screen coordinates).
// Otherwise left, top: the last mouse position in client coordinates.
extern plat::Rect g_rcMouse;
extern int32_t g_bInactive;  // the window has lost the focus
extern plat::Window* g_hPausedLabel;

// Menu resource 101.
extern const plat::MenuTemplate g_Menu101;
// The help box's text of this build.
const char* HelpText();

plat::LResult WndProc(plat::Window* w, plat::Msg msg, plat::WParam wParam, plat::LParam lParam);

}  // namespace testwalk
