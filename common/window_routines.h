// Window routines that both programs share: device-context set-up, mouse release, window erase.
#pragma once
#include "platform/platform.h"

namespace common {

// Window state that the shared routines work on; each program passes its own.
struct WindowRefs {
    plat::Window*& wnd;
    plat::Context*& dc;
    plat::Context*& memDC;
    plat::BitmapHeader& header;
};

// Fills the 32-bit bottom-up header and makes the window and memory contexts.
void InitDC(const WindowRefs& refs);

// Frees and shows the pointer and clears the capture flag (a byte in one program, an int in
// the other); nothing when not captured.
template <class Flag>
void ReleaseMouse(Flag& captured) {
    if (!captured) return;
    plat::ConfineCursor(nullptr);
    plat::ShowCursor(true);
    captured = 0;
}

// Fills the whole window, frame included, with the window colour.
void EraseWindow(plat::Window* w);

}  // namespace common
