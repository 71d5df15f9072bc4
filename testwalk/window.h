// The test walk-through's main window, its device contexts and its full-screen switch.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace testwalk {

inline constexpr const char* kTitle = "Zarnuk 3D test";

extern plat::Window* g_hWnd;
extern plat::Context* g_hDC;
extern plat::Context* g_hMemDC;
extern plat::BitmapHeader g_bmi;  // 32-bit bottom-up header of the frame
extern uint8_t g_bFullscreen;
extern plat::Menu* g_hMenu;       // the menu the window had when it entered full screen

// Switches between the framed window and a borderless maximised one.
void ToggleFullscreen();

}  // namespace testwalk
