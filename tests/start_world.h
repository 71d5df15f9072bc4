// The world as the program starts it, for tests and benchmarks.
#pragma once

#include "platform/headless/headless.h"
#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/ray_queries.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"

namespace quvarin::testing_support {

// Opens the main window on a fresh headless backend, as start-up does: the creation commands
// build the buffers at 472 x 266. Null when the class or the window cannot be made.
inline plat::Window* OpenStartWindow() {
    plat::headless::Reset();
    g_bAccumulate = 0;
    g_Antialiasing = 0;
    g_iLastClientW = g_iLastClientH = 0;
    g_LastAntialiasing = 0;
    g_bHasClientArea = 1;
    g_hDDBitmap = nullptr;
    static const plat::WindowClass wc = {kTitle, WndProc, 103, &g_Menu101};
    if (!plat::RegisterWindowClass(wc)) return nullptr;
    return plat::CreateMainWindow(kTitle, kTitle, 100, 100, 488, 324);
}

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
