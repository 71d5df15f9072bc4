// The main window's procedure and the settings and held keys that it writes.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace quvarin {

// Menu command identifiers.
enum : uint32_t {
    ID_AA_NONE = 40001,
    ID_AA_2X2 = 40002,
    ID_AA_4X4 = 40003,
    // The ids leave gaps (40004, 40007, 40009, 40014), but each radio group runs from its first to
    // its last id, the range that CheckMenuRadio takes.
    ID_FPS_NOLIMIT = 40005,
    ID_FPS_60 = 40006,
    ID_FPS_30 = 40008,
    ID_LIGHT_EMISSION = 40010,
    ID_LIGHT_DISTANCE = 40011,
    ID_LIGHT_NORMAL = 40012,
    ID_LIGHT_RAYTRACE = 40013,
    ID_COMPASS_OFF = 40015,
    ID_COMPASS_ON = 40016,
    ID_HELP = 40017,
};

// The handlers in the window procedure set each i field to -1, 0 or 1 along its axis, and each b
// field to 0 or 1.
struct KeyState {
    int32_t iStrafe;
    int32_t iRise;
    int32_t iForward;
    int32_t iLook;
    int32_t iTurn;
    uint8_t bLevel;
    uint8_t bZoom;
    uint8_t bSlow;
    uint8_t bLamp;
};

extern KeyState g_Keys;
extern uint32_t g_uLightMode;
extern int32_t g_bFog;
extern int32_t g_bTwoSided;
extern uint32_t g_uMaxFps;
extern double g_Exposure;
extern uint8_t g_bCompass;
extern uint8_t g_bInfo;
extern uint8_t g_bHQExposure;
extern uint8_t g_bFlyMode;
extern uint8_t g_bShowHead;
extern uint8_t g_bAccumulate;
extern uint32_t g_uSpp;
extern uint8_t g_uRecPlay;
extern uint8_t g_bPaused;
extern plat::Window* g_hPausedLabel;
extern uint8_t g_bInactive;
extern plat::Rect g_rcMouse;

// Menu resource 101.
extern const plat::MenuTemplate g_Menu101;

plat::LResult WndProc(plat::Window* w, plat::Msg msg, plat::WParam wParam, plat::LParam lParam);

}  // namespace quvarin
