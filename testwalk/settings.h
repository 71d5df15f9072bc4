// Settings that the menu and the keys change and the frame reads (main thread only).
#pragma once
#include <cstdint>

namespace testwalk {

// Menu command identifiers; the Light mode is kept as its command identifier.
enum : uint32_t {
    ID_AA_NONE = 40001,
    ID_AA_2X2 = 40002,
    ID_AA_4X4 = 40003,
    ID_FPS_NOLIMIT = 40005,
    ID_FPS_30 = 40008,
    ID_LIGHT_EMISSION = 40010,
    ID_LIGHT_DISTANCE = 40011,
    ID_LIGHT_NORMAL = 40012,
    ID_HELP = 40013,
    ID_COMPASS_ON = 40014,
    ID_COMPASS_OFF = 40015,
    ID_LIGHT_RAYTRACE = 40016,
    ID_FPS_60 = 40018,
};

extern uint32_t g_uLightMode;  // ID_LIGHT_*
extern int32_t g_bFog;         // fog pass and far cut of the raster modes
extern int32_t g_bTwoSided;    // triangles drawn whatever their winding
extern uint32_t g_uMaxFps;     // frame-rate limit
extern uint8_t g_bCompass;
extern uint8_t g_bInfo;        // the info overlay
extern uint8_t g_bFlashlight;  // the head lamp, while C is held
extern uint8_t g_bPaused;      // no frames are made

}  // namespace testwalk
