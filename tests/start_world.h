// The world as the program starts it, for tests and benchmarks.
#pragma once

#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/ray_queries.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"

namespace quvarin::testing_support {

// Ray trace mode at the start time of day, the head shown and unlit, a 472-pixel-wide render,
// the person at the start position; the databases emptied.
inline void SetStartState() {
    g_uLightMode = ID_LIGHT_RAYTRACE;
    g_FrameTimeMs = 0;
    g_TimeOfTheDay = 0.62;
    g_bWorldInit = 1;
    g_bShowHead = 1;
    g_bFlashlight = 0;
    g_iWidth = 472;
    g_Fov = InitFov();
    g_CamPos = {0, 1.7, 0};
    g_Pitch = g_Yaw = g_Roll = 0;
    qvResetScene();
}

// Builds the scene of a frame seen from the given place, with its per-frame ray terms.
inline void BuildWorld(Vec3d camPos, double yaw, double pitch) {
    g_CamPos = camPos;
    g_Yaw = yaw;
    g_Pitch = pitch;
    g_Roll = 0;
    qvResetScene();
    UpdateScene();
    PrepareFrameTerms();
}

}  // namespace quvarin::testing_support
