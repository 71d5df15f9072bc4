/*
 * Holds the fifteen-sphere table, the camera basis and the per-frame state, and runs one
 * ray-traced frame. RayTraceFrame first updates the daylight and puts the sun on the sky sphere.
 * It then builds the camera basis from pitch and yaw, can move the head group to the camera, and
 * sets the lamp from the flashlight flag. After it refreshes every squared radius and steps the
 * interlace phase, it starts one render thread per processor. The threads read g_Spheres,
 * g_CamBasis, g_WavePhase and g_iInterlacePhase, and this function changes none of them until
 * every thread is joined.
 */
#include "testwalk/sphere_world.h"

#include <cmath>

#include "platform/platform.h"
#include "testwalk/daylight.h"
#include "testwalk/frame_buffers.h"
#include "testwalk/frame_driver.h"
#include "testwalk/person.h"
#include "testwalk/render_thread.h"
#include "testwalk/settings.h"
#include "testwalk/system.h"
#include "testwalk/variant.h"

namespace testwalk {

namespace {
constexpr double k16 = 16 / 255.0;
}  // namespace

const SphereRecord kStartSpheres[kNumSpheres] = {
    {0.93, 0.93, 0.69, {0, 1.3, 0}, 0.1, 0, 0},
    {0.13, 0.39, 0.13, {0, -100000, 0}, 99999.75, 0, MAT_MIRROR},
    {k16, 35 / 255.0, 105 / 255.0, {0, 0, 0}, 4000, 0, MAT_EMISSIVE},
    {k16, k16, 0.6, {0, 1.3, -2}, 0.5, 0, MAT_TRANSPARENT},
    {0.125, 0.188, 0.878, {-0.03, 1.315, 0.08}, 0.02, 0, MAT_MIRROR},
    {0.125, 0.188, 0.878, {0.03, 1.315, 0.08}, 0.02, 0, MAT_MIRROR},
    {0.6, 0.063, 0.063, {0, 1.28, 0.11}, 0.01, 0, 0},
    {0.6, k16, k16, {0, 0.5, 7}, 0.5, 0, 0},
    {k16, k16, 0.6, {0, 1.3, -7}, 0.5, 0, MAT_MIRROR},
    {k16, 0.6, k16, {7, 0.5, 0}, 0.5, 0, 0},
    {0.6, 0.6, k16, {-7, 0.5, 0}, 0.5, 0, 0},
    {0.13, 0.39, 0.13, {0, -1000, 0}, 1000, 0, 0},
    {0.06, 0.9, 0.06, {2, -0.06, 30}, 0.2, 0, 0},
    {0.9, 0.9, 0.06, {2, 0.34, 30}, 0.2, 0, 0},
    {0.9, 0.06, 0.06, {2, 0.74, 30}, 0.2, 0, 0},
};

// The frames move the head group and recolour the lamp in this copy, so kStartSpheres keeps the
// start values.
SphereRecord g_Spheres[kNumSpheres] = {
    kStartSpheres[0],  kStartSpheres[1],  kStartSpheres[2],  kStartSpheres[3],
    kStartSpheres[4],  kStartSpheres[5],  kStartSpheres[6],  kStartSpheres[7],
    kStartSpheres[8],  kStartSpheres[9],  kStartSpheres[10], kStartSpheres[11],
    kStartSpheres[12], kStartSpheres[13], kStartSpheres[14],
};

double g_CamBasis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
double g_WavePhase = 0;
int8_t g_iInterlacePhase = 0;

namespace {

// basis row r = a x + b y + c z of the rows x, y, z.
Vec3d Combine(double a, const double x[3], double b, const double y[3], double c,
              const double z[3]) {
    // Row r of the basis is a·x + b·y + c·z. With x, y and z as right, up and forward, a point's
    // offset is given in camera axes.
    return {a * x[0] + b * y[0] + c * z[0], a * x[1] + b * y[1] + c * z[1],
            a * x[2] + b * y[2] + c * z[2]};
}

// Head, eyes and lamp at the camera.
void PlaceHead() {
    // With a head radius of 0.1, the eyes sit 0.08 forward, 0.015 up and 0.03 to either side. The
    // lamp sits 0.11 forward and 0.02 down. These match the start table's offsets from a head at
    // (0, 1.3, 0).
    const Vec3d c = g_CamPos;
    const double r0 = g_Spheres[SPH_HEAD].radius;
    const double* right = g_CamBasis[0];
    const double* up = g_CamBasis[1];
    const double* fwd = g_CamBasis[2];
    auto at = [&](double a, double b, double f) {
        const Vec3d d = Combine(a, right, b, up, f, fwd);
        return Vec3d{c.x + d.x, c.y + d.y, c.z + d.z};
    };
    g_Spheres[SPH_HEAD].c = c;
    g_Spheres[SPH_EYE_LEFT].c = at(-0.03, 0.015, r0 - 0.02);
    g_Spheres[SPH_EYE_RIGHT].c = at(0.03, 0.015, r0 - 0.02);
    g_Spheres[SPH_LAMP].c = at(0, -0.02, r0 + 0.01);
}

void RunRenderThread(void* param) { RenderThread(param); }

// Joins the threads started so far; false when a join failed.
bool JoinAll(plat::Thread* const* threads, uint32_t count) {
    bool ok = true;
    // JoinThread is on the left of && so that each join still runs after an earlier failure.
    for (uint32_t i = 0; i < count; ++i) ok = plat::JoinThread(threads[i]) && ok;
    return ok;
}

void RunRenderThreads() {
    // Static, because each thread receives the address of its index[i], which must stay valid
    // while it runs.
    static plat::Thread* hThread[kMaxThreads];
    static int index[kMaxThreads];
    const uint32_t n = g_uNumCPUs;
    for (uint32_t i = 0; i < n; ++i) {
        index[i] = static_cast<int>(i);
        hThread[i] = plat::StartThread(RunRenderThread, &index[i]);
        // SystemError exits the program, so the i threads already started are joined first.
        if (!hThread[i]) {
            // The frame ends only when every thread it started has ended.
            JoinAll(hThread, i);
            SystemError("L2497. CreateThread()");
        }
    }
    if (!JoinAll(hThread, n)) SystemError("L2501. WaitForMultipleObjects()");
}

// Processor dots along the bottom row and the compass's pitch and heading marks.
void DrawMarks() {
    // One red dot per render thread goes at buffer offsets 16, 32, and so on.
    if (g_iWidth <= 9 || g_iHeight <= 9) return;
    for (uint32_t i = 1; i <= g_uNumCPUs; ++i) g_uXYbuf[16 * i] = 0xFF2222;
    if (!g_bCompass) return;
    // An 8-pixel green dash at the left edge marks pitch: with a centre row of 200 and a pitch of
    // 0.4, it lands on row 200 − 50 = 150. Rows outside the frame are skipped.
    const int32_t row = g_iCenterY - static_cast<int32_t>(g_iCenterY * g_Pitch * 0.625);
    if (row >= 0 && row < g_iHeight)
        for (int32_t x = 0; x < 8; ++x) g_uXYbuf[row * g_iWidth + x] = 0x22DD22;
    // A vertical 8-pixel mark along the last eight rows marks heading: with a centre column of 400
    // and a yaw of 1, col = 400 − 126.8, which truncates to 273.
    const int32_t col = static_cast<int32_t>(g_iCenterX + g_iCenterX * g_Yaw * -0.317);
    if (col >= 0 && col < g_iWidth)
        for (int32_t y = g_iHeight - 8; y < g_iHeight; ++y) g_uXYbuf[y * g_iWidth + col] = 0x22DD22;
}

}  // namespace

void MakeCameraMatrix(double a, double b, double basis[3][3]) {
    // The rows are right, up and forward. a = b = 0 gives the identity. b = π/2 with a = 0 gives
    // right (0, 0, 1) and forward (−1, 0, 0).
    const double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
    basis[0][0] = cb;
    basis[0][1] = 0;
    basis[0][2] = sb;
    basis[1][0] = -sb * sa;
    basis[1][1] = ca;
    basis[1][2] = cb * sa;
    basis[2][0] = -sb * ca;
    basis[2][1] = -sa;
    basis[2][2] = cb * ca;
}

void RayTraceFrame() {
    UpdateDaylight();
    // The sun orbits on the sky sphere's radius: time 0 puts it at (0, −R), below the world, and
    // time 0.5 at (0, R), overhead. Each frame adds frame ms × 1e-6, so one full day passes after
    // 1e6 ms of frame time.
    const double angle = 2 * std::acos(-1.0) * g_TimeOfTheDay;
    const double R = g_Spheres[SPH_SKY].radius;
    g_SunPos.x = R * std::sin(angle);
    g_SunPos.y = -R * std::cos(angle);
    g_TimeOfTheDay += g_FrameTimeMs * 1e-6;

    // The camera's pitch and yaw are passed negated.
    MakeCameraMatrix(-g_Pitch, -g_Yaw, g_CamBasis);
    if constexpr (kVariant.headFollows) PlaceHead();

    SphereRecord& lamp = g_Spheres[SPH_LAMP];
    // With the flashlight on, the lamp becomes a bright emissive sphere. Otherwise it is a plain
    // reddish sphere with no material flags.
    if (g_bFlashlight) {
        lamp.r = 1.2, lamp.g = 1.0, lamp.b = 1.0;
        lamp.flags = MAT_EMISSIVE;
    } else {
        lamp.r = 0.8, lamp.g = 0.2, lamp.b = 0.1;
        lamp.flags = 0;
    }
    g_WavePhase += g_FrameTimeMs * 0.0005;
    // The render threads read radius2, so it is recomputed from radius before they start.
    for (SphereRecord& s : g_Spheres) s.radius2 = s.radius * s.radius;

    // The phase counts down: with interlace 4 it runs 0, 3, 2, 1, 0, and with interlace 1 it stays
    // 0.
    g_iInterlacePhase = static_cast<int8_t>(g_iInterlacePhase - 1);
    if (g_iInterlacePhase < 0) g_iInterlacePhase = static_cast<int8_t>(kVariant.interlace - 1);

    RunRenderThreads();
    // The marks are drawn after the join, so no render thread writes over them.
    DrawMarks();
}

}  // namespace testwalk
