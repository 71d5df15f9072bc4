// The main window, its device contexts, and the window-level routines that both programs use.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace quvarin {

inline constexpr const char* kTitle = "Zarnuk's Quvarin";

extern plat::Window* g_hWnd;
extern plat::Menu* g_hMenu;
extern plat::Context* g_hDC;
extern plat::Context* g_hMemDC;
extern plat::BitmapInfo g_bmi;
extern uint8_t g_bFullscreen;
extern uint8_t g_bMouseCaptured;

// Window state that the shared routines work on; each program passes its own.
struct WindowRefs {
    plat::Window*& wnd;
    plat::Context*& dc;
    plat::Context*& memDC;
    plat::BitmapHeader& header;
};

void InitDC();
void InitDC(const WindowRefs& refs);
void ReleaseMouse();
void ReleaseMouse(uint8_t& captured);
void ToggleFullscreen();
void EraseWindow(plat::Window* w);

}  // namespace quvarin
