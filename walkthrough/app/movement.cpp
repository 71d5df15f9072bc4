#include "walkthrough/app/movement.h"

#include <algorithm>
#include <cmath>

#include "platform/platform.h"
#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/system.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/ray_queries.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"

namespace quvarin {

namespace {

// Both probes start this far from the head centre, beyond the head's own spheres.
constexpr double kProbeOffset = 0.13;
// Ground below the probe origin at standing height; the head centre rests 0.82 above it.
constexpr double kStandHeight = 0.69;
constexpr double kGroundReach = 0.7;
constexpr double kGravity = 9.8e-6;            // m/ms^2
constexpr double kLandingSoundSpeed = -0.007;  // m/ms, about 2.5 m of free fall
constexpr double kHardLandingSpeed = -0.009;   // about 4.1 m
constexpr double kBumpSoundSpeed2 = 3.4e-5;    // just below the steady walking speed squared
constexpr double kPortalPush = 0.005;

// Mouse filter: s = (0.8 s + d) 5/9 has gain 1 for a steady motion (single-precision values).
constexpr double kMouseKeep = 0.7999999523162842;
constexpr double kMouseGain = 0.5555555702727522;
constexpr double kMouseTurn = 0.0017000000225380063;  // radians per pixel

const double kMaxFov = InitFov();
const double kMinFov = static_cast<double>(Pi() / 180 * 18);

struct Probe {
    double t;
    int id;
    uint8_t kind;
};

Probe Cast(Vec3d o, Vec3d d) {
    Probe p;
    FindNearestHit(-1, HIT_NONE, 1, o, d, p.t, p.id, p.kind);
    return p;
}

uint32_t Material(const Probe& p) {
    return p.kind == HIT_SPHERE ? g_sDB[p.id].uMaterial : g_vDB[p.id - 2].uMaterial;
}

bool IsPortalFace(uint32_t material) { return (material & (MAT_PORTAL0 | MAT_PORTAL1)) != 0; }

double Length(Vec3d v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The probes meet the world as a Ray trace frame holds it. After a raster frame the databases
// hold cubes in screen coordinates instead, so that world is built here once more, with its
// per-frame terms; the frame's own scene replaces it after the movement step.
void PrepareProbeScene() {
    if (FrameTermsCurrent()) return;
    const uint32_t mode = g_uLightMode;
    g_uLightMode = ID_LIGHT_RAYTRACE;  // spheres stay spheres, the frame buffers are kept
    qvResetScene();
    CreateSky();
    CreateWorld();
    g_uLightMode = mode;
    PrepareFrameTerms();
}

// One friction step of a speed in the person's frame: push by key, brake when idle.
void Accelerate(double& speed, int32_t key, double acc, double kF, double kI) {
    speed += key * acc - speed * kF;
    if (key == 0) speed -= speed * kI;
}

// A hard landing: the box, then the start place with a level view. The frame moves no more.
void RestartAfterHardLanding() {
    plat::MessageBox(g_hWnd, "WASTED", "Quvarin", plat::BoxIcon::None);
    g_CamPos = {0, 1.7, 0};
    g_Pitch = g_Yaw = g_Roll = 0;
    g_FrameTimeMs = 0;
}

// Ground contact of a walking person. False while airborne (gravity applied); true when the
// person stands, after the landing, the height correction and a jump.
bool StandOnGround(double& dt, bool slow) {
    Vec3d& v = g_Velocity;
    PrepareProbeScene();
    const Probe g = Cast({g_CamPos.x, g_CamPos.y - kProbeOffset, g_CamPos.z}, {0, -1, 0});
    const double reach = v.y < 0 ? kGroundReach + v.y * dt : kGroundReach;
    if (g.id < 0 || g.t >= reach || (g.kind == HIT_TRIANGLE && IsPortalFace(Material(g)))) {
        v.y -= kGravity * dt;
        return false;
    }
    if (v.y < kLandingSoundSpeed) plat::PlayWave(kLandingSound);
    if (v.y < kHardLandingSpeed) {
        RestartAfterHardLanding();
        dt = 0;
        v.x = v.z = 0;
    }
    g_CamPos.y += std::min(kStandHeight - g.t, 0.002 * dt);
    v.y = 0;
    if (g_Keys.iRise == 1) v.y = slow ? 0.003 : 0.006;
    return true;
}

// Moves a walking person by V over dt: free motion, a portal passage, or a stop at an obstacle.
void WalkOrCollide(Vec3d V, double dt) {
    const double speed = Length(V);
    if (speed == 0) return;
    const Vec3d D = {V.x / speed, V.y / speed, V.z / speed};
    Vec3d O = {g_CamPos.x + kProbeOffset * D.x, g_CamPos.y + kProbeOffset * D.y,
               g_CamPos.z + kProbeOffset * D.z};
    PrepareProbeScene();
    const Probe h = Cast(O, D);
    if (h.id == -1 || h.t >= speed * dt + 0.02) {
        g_CamPos = {g_CamPos.x + V.x * dt, g_CamPos.y + V.y * dt, g_CamPos.z + V.z * dt};
        return;
    }
    const uint32_t material = Material(h);
    if (IsPortalFace(material)) {
        plat::PlayWave(kPortalSound);
        const int a = (material & MAT_PORTAL0) ? 0 : 1;
        PortalTransferPerson(a, g_CamPos, g_Pitch, g_Yaw, g_Roll);
        PortalTransferRay(a, O, V);
        Vec3d& w = g_Velocity;
        const double len = Length(w);
        w = {w.x + kPortalPush * w.x / len, w.y + kPortalPush * w.y / len,
             w.z + kPortalPush * w.z / len};
        g_CamPos = {g_CamPos.x + V.x * dt, g_CamPos.y + V.y * dt, g_CamPos.z + V.z * dt};
        return;
    }
    if (V.x * V.x + V.y * V.y + V.z * V.z > kBumpSoundSpeed2) plat::PlayWave(kBumpSound);
    g_Velocity = {0, 0, 0};
    g_CamPos = {g_CamPos.x - 0.001 * V.x * dt, g_CamPos.y - 0.001 * V.y * dt,
                g_CamPos.z - 0.001 * V.z * dt};
}

// Keys, mouse, levelling, limits and zoom.
void TurnView(double turn, double dt) {
    const KeyState& k = g_Keys;
    g_Pitch += k.iLook * turn;
    if (k.bLevel) {
        const double step = 0.005 * dt / (4 * k.bZoom + 1);
        if (std::fabs(g_Pitch) > step)
            g_Pitch -= g_Pitch > 0 ? step : -step;
        else
            g_Pitch = 0;
    }
    g_Yaw += k.iTurn * turn;

    if (g_bMouseCaptured) {
        const plat::Point c = plat::GetCursorPos();
        const int dx = c.x - g_rcMouse.left;
        const int dy = c.y - g_rcMouse.top;
        g_MouseSmooth[1] = (kMouseKeep * g_MouseSmooth[1] + dx) * kMouseGain;
        g_MouseSmooth[0] = (kMouseKeep * g_MouseSmooth[0] + dy) * kMouseGain;
        if (dx == 0 && dy == 0) g_MouseSmooth[0] = g_MouseSmooth[1] = 0;
        g_Yaw += g_MouseSmooth[1] * kMouseTurn;
        g_Pitch += g_MouseSmooth[0] * kMouseTurn;
        plat::SetCursorPos(g_rcMouse.left, g_rcMouse.top);
    }

    if (std::fabs(g_Pitch) > Pi() / 2)
        g_Pitch = static_cast<double>(g_Pitch >= 0 ? Pi() / 2 : -Pi() / 2);
    if (g_Yaw > Pi())
        g_Yaw = static_cast<double>(g_Yaw - 2 * Pi());
    else if (g_Yaw < -Pi())
        g_Yaw = static_cast<double>(g_Yaw + 2 * Pi());

    const double z = k.bZoom ? -1 : 1;
    g_Fov *= 1 + (1 - 0.7 * k.bSlow) * z * dt * 0.005;
    if (g_Fov > kMaxFov)
        g_Fov = kMaxFov;
    else if (g_Fov < kMinFov)
        g_Fov = kMinFov;
}

}  // namespace

void MovePerson() {
    double dt = g_FrameTimeMs;
    if (dt == 0) return;
    const KeyState& k = g_Keys;
    const double kF = 0.0046 * dt;
    const double kI = 0.0009 * dt;
    double acc = 2.69e-5 * dt;
    double turn = dt / (400 * (16 * k.bZoom + 2));
    g_bFlashlight = k.bLamp;
    if (k.bSlow) {
        acc *= 0.04;
        turn *= 0.1;
    }

    Vec3d& v = g_Velocity;  // strafe, up, forward
    const bool flying = g_bFlyMode != 0;
    if (flying || StandOnGround(dt, k.bSlow)) {
        Accelerate(v.x, k.iStrafe, acc, kF, kI);
        Accelerate(v.z, k.iForward, acc, kF, kI);
        if (flying) {
            v.y += k.iRise * dt * 4e-5 / (15 * k.bSlow + 1);
            v.y -= v.y * dt * 0.008;
        }
    }

    const double c = std::cos(g_Yaw), s = std::sin(g_Yaw);
    const Vec3d V = {c * v.x + s * v.z, v.y, c * v.z - s * v.x};
    if (flying)
        g_CamPos = {g_CamPos.x + V.x * dt, g_CamPos.y + V.y * dt, g_CamPos.z + V.z * dt};
    else
        WalkOrCollide(V, dt);

    TurnView(turn, dt);
}

}  // namespace quvarin
