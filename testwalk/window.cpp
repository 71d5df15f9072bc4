/*
 * Holds the main window's handles and switches between a framed window and a borderless maximised
 * one. Entering full screen saves the menu before detaching it, so leaving can reattach it. After
 * the restore and the variant's pause, the style is changed, ApplyFrameChange is called, and the
 * window is shown again.
 */
#include "testwalk/window.h"

#include "testwalk/system.h"
#include "testwalk/variant.h"

namespace testwalk {

plat::Window* g_hWnd = nullptr;
plat::Context* g_hDC = nullptr;
plat::Context* g_hMemDC = nullptr;
plat::BitmapHeader g_bmi = {};
uint8_t g_bFullscreen = 0;
plat::Menu* g_hMenu = nullptr;

void ToggleFullscreen() {
    g_bFullscreen = !g_bFullscreen;
    plat::Style style;
    if (g_bFullscreen) {
        g_hMenu = plat::GetWindowMenu(g_hWnd);
        plat::SetWindowMenu(g_hWnd, nullptr);
        style = plat::Style::Popup;
    } else {
        plat::SetWindowMenu(g_hWnd, g_hMenu);
        plat::ShowWindow(g_hWnd, plat::Show::Restore);
        plat::Sleep(kVariant.fullscreenPauseMs);
        style = plat::Style::Overlapped;
    }
    // A zero result is taken as failure and ends the program.
    if (plat::SetWindowStyle(g_hWnd, style) == 0) SystemError("L2129. SetWindowLong()");
    plat::ApplyFrameChange(g_hWnd);
    plat::ShowWindow(g_hWnd, g_bFullscreen ? plat::Show::Maximized : plat::Show::Normal);
}

}  // namespace testwalk
