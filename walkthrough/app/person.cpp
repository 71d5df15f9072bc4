/*
 * Defines the person's starting state: head 1.7 m above the origin, level view, no velocity, lamp
 * off, and a 70-degree field of view.
 */
#include "walkthrough/app/person.h"

#include "walkthrough/app/system.h"

namespace quvarin {

Vec3d g_CamPos = {0.0, 1.7, 0.0};
double g_Pitch = 0.0;
double g_Yaw = 0.0;
double g_Roll = 0.0;
double g_Fov = InitFov();
Vec3d g_Velocity = {0.0, 0.0, 0.0};
double g_MouseSmooth[2] = {0.0, 0.0};
uint8_t g_bFlashlight = 0;

double InitFov() { return static_cast<double>(Pi() / 180 * 70); }

}  // namespace quvarin
