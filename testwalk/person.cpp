/*
 * Moves and turns the viewer once per frame from g_FrameTimeMs, the held keys and, when captured,
 * the mouse. Key motion uses damped strafe and forward velocities rotated by yaw into world x and
 * z. MovePerson then clamps pitch, wraps yaw and scales g_Fov into the build's range. Many steps
 * round through float with Single.
 */
#include "testwalk/person.h"

#include <cmath>

#include "platform/platform.h"
#include "testwalk/frame_driver.h"
#include "testwalk/single_precision.h"
#include "testwalk/variant.h"
#include "testwalk/window_procedure.h"

namespace testwalk {

Vec3d g_CamPos = {0, 1.2999999523162842, 0};
double g_Pitch = 0;
double g_Yaw = 0;
double g_Fov = 0;
double g_Velocity[2] = {0, 0};
double g_MouseSmooth[2] = {0, 0};

namespace {

double Pi() { return std::acos(-1.0); }

// Speed gained in a frame by a held key, in single precision.
double KeyAcceleration(int32_t dir, int32_t dt, int32_t rise) {
    // Example: direction 1, dt 17 and rise 0 give 17 / 1700 = 0.01. A nonzero rise changes the
    // divisor, and with it the sign and the size of the result.
    return Single(static_cast<float>(dir * dt) / static_cast<float>(1700 - 7000 * rise));
}

void MoveByKeys(int32_t dt) {
    const KeyState& k = g_Keys;
    // Example: dt 100 gives a damping factor of 0.5, so half of the previous speed is kept.
    double damp = Single(1.0f - static_cast<float>(dt) * 0.005f);
    if (damp < 0) damp = 0;
    const double vs0 = g_Velocity[0], vf0 = g_Velocity[1];
    const double sy = std::sin(g_Yaw), cy = std::cos(g_Yaw);

    g_Velocity[0] = vs0 * damp;
    if (k.iStrafe) g_Velocity[0] += KeyAcceleration(k.iStrafe, dt, k.iRise);
    // The position moves by the speeds from before this frame's update (vs0 and vf0), turned by
    // the yaw.
    g_CamPos.x += dt * (cy * vs0 + sy * vf0) * 0.05;

    // With rise 0 the eye climbs by dt × 0.007. The base height is clamped to 0.2–1.3 m, and the
    // small sine bob is added after the clamp.
    double y = g_CamPos.y + (2 * k.iRise + 1) * dt * 0.007;
    if (y > 1.3)
        y = 1.3;
    else if (y < 0.2)
        y = 0.2;
    g_CamPos.y = y + 0.025 * std::sin(2 * (g_CamPos.z + g_CamPos.x));

    g_Velocity[1] = vf0 * damp;
    if (k.iForward) g_Velocity[1] += KeyAcceleration(k.iForward, dt, k.iRise);
    g_CamPos.z += dt * (cy * vf0 - sy * vs0) * 0.05;

    // Example: rise 0 and zoom 0 give G = 800. A look key held for 17 ms then adds 0.02125 rad of
    // pitch.
    const float G = static_cast<float>((400 - 5000 * k.iRise) * (16 * k.iZoom + 2));
    g_Pitch += Single(static_cast<float>(k.iLook * dt) / G);
    if (k.iLevel) {
        const double size = dt * 0.005 / (4 * (k.iZoom - k.iRise) + 1);
        const double step = g_Pitch >= 0 ? size : -size;
        // Pitch steps toward zero and snaps to zero once the remainder is smaller than a step, so
        // it does not overshoot.
        if (std::fabs(g_Pitch) > std::fabs(step))
            g_Pitch -= step;
        else
            g_Pitch = 0;
    }
    g_Yaw += Single(static_cast<float>(k.iTurn * dt) / G);
}

void LookByMouse() {
    const plat::Point c = plat::GetCursorPos();
    // The cursor is put back at g_rcMouse every frame, so dx and dy are the motion since the last
    // frame.
    const int32_t dx = c.x - g_rcMouse.left, dy = c.y - g_rcMouse.top;
    g_MouseSmooth[1] = (0.7999999523162842 * g_MouseSmooth[1] + dx) * 0.5555555702727522;
    g_MouseSmooth[0] = (0.7999999523162842 * g_MouseSmooth[0] + dy) * 0.5555555702727522;
    // With no motion the smoothing is cleared, so the view stops at once.
    if (dx == 0 && dy == 0) g_MouseSmooth[0] = g_MouseSmooth[1] = 0;
    g_Yaw += g_MouseSmooth[1] * 0.0017000000225380063;
    g_Pitch -= g_MouseSmooth[0] * 0.0017000000225380063;
    plat::SetCursorPos(g_rcMouse.left, g_rcMouse.top);
}

}  // namespace

double FovMin() { return kVariant.fovMinDeg * Pi() / 180; }
double FovMax() { return kVariant.fovMaxDeg * Pi() / 180; }

void MovePerson() {
    const int32_t dt = g_FrameTimeMs;
    if (dt != 0) MoveByKeys(dt);
    if (g_bMouseCaptured) LookByMouse();

    const double pi = Pi();
    if (std::fabs(g_Pitch) > pi / 2) g_Pitch = g_Pitch >= 0 ? pi / 2 : -pi / 2;
    // Yaw is wrapped by only one turn, which is enough for changes smaller than 2π per frame.
    if (g_Yaw > pi)
        g_Yaw -= 2 * pi;
    else if (g_Yaw < -pi)
        g_Yaw += 2 * pi;

    // Example: dt 10 scales g_Fov by 0.92 while zoom is held and by 1.08 otherwise. Because g_Fov
    // starts at 0, the clamp below lifts it to FovMin on the first call, and it then grows each
    // frame until it reaches FovMax.
    g_Fov *= 1 + (g_Keys.iZoom ? -1 : 1) * dt * 0.008;
    if (g_Fov > FovMax())
        g_Fov = FovMax();
    else if (g_Fov < FovMin())
        g_Fov = FovMin();
}

}  // namespace testwalk
