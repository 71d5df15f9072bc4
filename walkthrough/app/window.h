// The main window, its device contexts, and the window-level routines that both programs use.
#pragma once
#include <cstdint>

#include "common/window_routines.h"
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

using common::EraseWindow;
using common::InitDC;
using common::ReleaseMouse;
using common::WindowRefs;

void InitDC();
void ReleaseMouse();
void ToggleFullscreen();

}  // namespace quvarin
