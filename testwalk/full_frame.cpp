// The full frame's rendering: the sphere world in Ray trace, the box world in the raster modes.
#include <algorithm>

#include "testwalk/frame_buffers.h"
#include "testwalk/frame_driver.h"
#include "testwalk/raster_renderer.h"
#include "testwalk/raster_world.h"
#include "testwalk/scene_library.h"
#include "testwalk/settings.h"
#include "testwalk/sphere_world.h"

namespace testwalk {

void RenderFullFrame() {
    const bool rayTrace = g_uLightMode == ID_LIGHT_RAYTRACE;
    if (!rayTrace) {
        std::fill_n(g_uXYbuf, g_iNumPixels, 0u);
        std::fill_n(g_uZbuf, g_iNumPixels, 1u);
    }
    qvResetScene();
    if (rayTrace) {
        RayTraceFrame();
    } else {
        CreateScene();
        if (g_uLightMode != ID_LIGHT_EMISSION) CreateGroundAndSky();
        if (g_bCompass) CreateCompass();
        if (g_uLightMode == ID_LIGHT_NORMAL) AddSunAndShade();
        if (g_vDBcount > 0) ProjectVertices();
        DrawTriangleStrips();
    }
    if (g_bFog) ApplyFog();
}

}  // namespace testwalk
