// The walking person's state: written by movement and replay, read by scene, renderers, overlay.
#pragma once
#include <cstdint>

#include "common/vec3d.h"

namespace quvarin {

using common::Vec3d;

extern Vec3d g_CamPos;         // centre of the person's head, metres
extern double g_Pitch;         // positive looks down
extern double g_Yaw;           // 0 looks along +Z, positive turns towards +X
extern double g_Roll;          // changed only by the portals
extern double g_Fov;           // horizontal field of view, radians (70 degrees at start)
extern Vec3d g_Velocity;       // strafe, up, forward speed in the person's own frame, m/ms
extern double g_MouseSmooth[2];
extern uint8_t g_bFlashlight;  // the lamp is lit

// 70 degrees in radians, computed in extended precision.
double InitFov();

}  // namespace quvarin
