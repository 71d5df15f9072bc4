/*
 * Keeps the main window's handles and flags. InitDC zeroes the bitmap description before passing
 * it, the window and its contexts to the shared routine. ToggleFullscreen switches between a
 * menu-less popup shown maximised and the overlapped window with its menu.
 */
#include "walkthrough/app/window.h"

#include <cstring>

#include "walkthrough/app/system.h"

namespace quvarin {

plat::Window* g_hWnd = nullptr;
plat::Menu* g_hMenu = nullptr;
plat::Context* g_hDC = nullptr;
plat::Context* g_hMemDC = nullptr;
plat::BitmapInfo g_bmi = {};
uint8_t g_bFullscreen = 0;
uint8_t g_bMouseCaptured = 0;

void InitDC() {
    std::memset(&g_bmi, 0, sizeof g_bmi);
    InitDC({g_hWnd, g_hDC, g_hMemDC, g_bmi.header});
}

void ReleaseMouse() { ReleaseMouse(g_bMouseCaptured); }

void ToggleFullscreen() {
    g_bFullscreen = !g_bFullscreen;
    plat::Style style;
    if (g_bFullscreen) {
        plat::SetWindowMenu(g_hWnd, nullptr);
        style = plat::Style::Popup;
    } else {
        plat::SetWindowMenu(g_hWnd, g_hMenu);
        plat::ShowWindow(g_hWnd, plat::Show::Restore);
        style = plat::Style::Overlapped;
    }
    // A failed style change ends the process with the platform's last error.
    if (plat::SetWindowStyle(g_hWnd, style) == 0) SystemError("L2861 SetWindowLong()");
    plat::ApplyFrameChange(g_hWnd);
    plat::ShowWindow(g_hWnd, g_bFullscreen ? plat::Show::Maximized : plat::Show::Normal);
}

}  // namespace quvarin
