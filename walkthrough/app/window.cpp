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

void InitDC(const WindowRefs& refs) {
    std::memset(&refs.header, 0, sizeof refs.header);
    refs.header.size = sizeof(plat::BitmapHeader);
    refs.header.planes = 1;
    refs.header.bitCount = 32;
    refs.header.compression = plat::kCompressionRgb;
    refs.dc = plat::GetWindowContext(refs.wnd);
    refs.memDC = plat::CreateMemoryContext(refs.dc);
}

void InitDC() {
    std::memset(&g_bmi, 0, sizeof g_bmi);
    InitDC({g_hWnd, g_hDC, g_hMemDC, g_bmi.header});
}

void ReleaseMouse(uint8_t& captured) {
    if (!captured) return;
    plat::ConfineCursor(nullptr);
    plat::ShowCursor(true);
    captured = 0;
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
    if (plat::SetWindowStyle(g_hWnd, style) == 0) SystemError("L2861 SetWindowLong()");
    plat::ApplyFrameChange(g_hWnd);
    plat::ShowWindow(g_hWnd, g_bFullscreen ? plat::Show::Maximized : plat::Show::Normal);
}

void EraseWindow(plat::Window* w) {
    plat::Context* dc = plat::GetWholeWindowContext(w);
    const plat::Rect r = plat::GetWindowRect(w);
    plat::FillWindowColour(dc, {0, 0, r.right - r.left, r.bottom - r.top});
    plat::ReleaseContext(w, dc);
}

}  // namespace quvarin
