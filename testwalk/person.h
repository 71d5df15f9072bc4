// The viewer (camera) of the test walk-through: written by MovePerson, read by the renderers
// and the overlay.
#pragma once
#include "common/vec3d.h"

namespace testwalk {

using common::Vec3d;

extern Vec3d g_CamPos;          // the eye, metres
extern double g_Pitch;          // positive looks up; within +-pi/2
extern double g_Yaw;            // 0 looks along +Z, positive turns towards +X; within +-pi
extern double g_Fov;            // horizontal field of view, radians
extern double g_Velocity[2];    // strafe and forward speed in the viewer's own frame
extern double g_MouseSmooth[2]; // smoothed mouse motion: [0] vertical, [1] horizontal

// The field-of-view range of this build, radians.
double FovMin();
double FovMax();

// Moves and turns the viewer by the frame time, the held keys and the captured mouse.
void MovePerson();

}  // namespace testwalk
