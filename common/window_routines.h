// Window routines that both programs share: device-context set-up, mouse capture and release,
// the wheel's walk, window erase, the fatal-error box, the menu bar.
#pragma once
#include <cstdint>
#include <iterator>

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

// Confines and hides the pointer inside the window less its frame, then warps it to the centre,
// which mouse (left, top) keeps; sets the capture flag.
template <class Flag>
void CaptureMouse(plat::Window* w, plat::Rect& mouse, Flag& captured) {
    mouse = plat::GetWindowRect(w);
    mouse.top += 35;
    mouse.left += 16;
    mouse.right -= 16;
    mouse.bottom -= 16;
    plat::ConfineCursor(&mouse);
    plat::ShowCursor(false);
    mouse.left = (mouse.left + mouse.right) / 2;
    mouse.top = (mouse.top + mouse.bottom) / 2;
    plat::SetCursorPos(mouse.left, mouse.top);
    captured = 1;
}

// The wheel starts or stops walking only on a strong turn: a slow turn against the walk stops
// it, a fast one starts it.
void WheelWalk(int32_t& forward, int32_t delta);

// Fills the whole window, frame included, with the window colour.
void EraseWindow(plat::Window* w);

// Shows "System Error <code>. <text>" and ends the process at once: render threads may still
// run, so no static destructor may pull their data away.
[[noreturn]] void SystemErrorBox(plat::Window* w, const char* caption, const char* text,
                                 uint32_t code);

// The menu's command identifiers, which the programs number differently.
struct MenuIds {
    uint32_t aaNone, aa2x2, aa4x4;
    uint32_t fpsNoLimit, fps60, fps30;
    uint32_t lightEmission, lightDistance, lightNormal, lightRayTrace;
    uint32_t compassOn, compassOff;
    bool compassOffFirst;  // the Compass popup lists Off before On
    uint32_t help;
};

// The menu bar of both programs: Antialiasing, FPS, Light, Compass and Help.
template <MenuIds Ids>
struct MainMenu {
    static constexpr plat::MenuItem kAntialiasing[] = {
        {"none", Ids.aaNone}, {"2x2", Ids.aa2x2}, {"4x4", Ids.aa4x4}};
    static constexpr plat::MenuItem kFps[] = {
        {"No limit", Ids.fpsNoLimit}, {"Limit ~ &60", Ids.fps60}, {"Limit ~ &30", Ids.fps30}};
    static constexpr plat::MenuItem kLight[] = {{"Emission", Ids.lightEmission},
                                                {"Distance", Ids.lightDistance},
                                                {"Normal", Ids.lightNormal},
                                                {"Ray trace", Ids.lightRayTrace}};
    static constexpr plat::MenuItem kOn = {"On", Ids.compassOn}, kOff = {"O&ff", Ids.compassOff};
    static constexpr plat::MenuItem kCompass[] = {Ids.compassOffFirst ? kOff : kOn,
                                                  Ids.compassOffFirst ? kOn : kOff};
    static constexpr plat::MenuItem kHelp[] = {{"Help", Ids.help}};
    static constexpr plat::MenuPopup kPopups[] = {
        plat::Popup("Antialiasing", kAntialiasing), plat::Popup("FPS", kFps),
        plat::Popup("Light", kLight), plat::Popup("Compass", kCompass), plat::Popup("Help", kHelp)};
    static constexpr plat::MenuTemplate kMenu = {kPopups, std::size(kPopups)};
};

}  // namespace common
