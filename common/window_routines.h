// Window routines that both programs share: device-context set-up, mouse release, window erase,
// the menu bar.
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

// Fills the whole window, frame included, with the window colour.
void EraseWindow(plat::Window* w);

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
