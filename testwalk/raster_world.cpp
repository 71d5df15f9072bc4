/*
 * Builds the box world into g_vDB each raster frame through the scene library's matrix stack. In
 * each push/pop group the geometry is appended first, and the qvRotate and qvTranslate calls that
 * place it follow. The angles and the phase advance by g_FrameTimeMs times a per-millisecond rate,
 * so animation speed follows time rather than frame rate. They keep their values from frame to
 * frame.
 */
#include "testwalk/raster_world.h"

#include <cmath>

#include "common/std_rand.h"
#include "platform/platform.h"
#include "testwalk/frame_driver.h"
#include "testwalk/person.h"
#include "testwalk/scene_library.h"
#include "testwalk/settings.h"
#include "testwalk/single_precision.h"
#include "testwalk/window_procedure.h"

namespace testwalk {

double g_CubeAngle = 0;
double g_PlantTopAngle = 0;
double g_WindmillAngle = 0;
double g_WalkerPhase = 0;
// Starts with the first cube in its dark phase: 4100 ms dark, then about 900 ms of flicker.
int g_iCubeBlackoutMs = 5000;

namespace {

constexpr double kPi = 3.141592653589793;

// The rates are per millisecond. For example, the cube turns 0.00025 × 1000 = 0.25 rad per second.
constexpr double kCubeRate = Single(0.00025f);
constexpr double kPlantTopRate = Single(0.002f);
constexpr double kWindmillRate = Single(0.0008f);
constexpr double kWalkerRate = Single(0.003f);

// One triangle as a strip of its own.
void Triangle(uint32_t startBits, const Vec3d& a, const Vec3d& b, const Vec3d& c) {
    // startBits is ORed into the strip-start flag, for example VTX_WIND_ODD for the ground.
    AppendVertex(a.x, a.y, a.z, VTX_STRIP_START | startBits);
    AppendVertex(b.x, b.y, b.z);
    AppendVertex(c.x, c.y, c.z);
}

void Triangle(const Vec3d& a, const Vec3d& b, const Vec3d& c) { Triangle(0, a, b, c); }

// Both legs of the walking figure, each swung by the phase.
void CreateLegs(double phase) {
    for (int leg = 0; leg < 2; ++leg) {
        qvPushMatrixStack();
        Triangle({Single(0.1f), Single(-0.45f), 0}, {Single(0.2f), Single(-0.35f), 0},
                 {Single(0.2f), Single(-0.45f), 0});
        AppendVertex(Single(0.2f), Single(-0.4f), 0, VTX_STRIP_START);
        AppendVertexMoved(-0.3, Single(0.45f), 0);
        AppendVertex(0, 0, 0);
        // Adding π for the second leg makes the legs swing opposite each other.
        qvRotate(0, 0, 0.5 * std::cos(kPi * leg + phase));  // knee
        AppendVertex(0.25, 0.3, 0);                          // thigh
        qvTranslate(-0.25, -Single(0.3f), 0);
        qvRotate(0, 0, 0.25 * std::cos(kPi * (leg + 0.75) + phase));  // hip
        qvTranslate(0, 0, leg == 0 ? -0.1 : 0.1);
        qvPopMatrixStack();
    }
}

void CreateWalker() {
    g_WalkerPhase += g_FrameTimeMs * kWalkerRate;
    const double phase = g_WalkerPhase;
    g_uCurColor = 0x2222CC;
    qvPushMatrixStack();
    CreateLegs(phase);
    qvCreateBox(-0.25, 0, -Single(0.2f), Single(0.3f), Single(0.3f), Single(0.4f));
    // The body bobs at twice the step phase. The figure is offset 5 along z, turned by 0.042 ×
    // phase and moved to (7, 0, 60), the same point the plant is moved to.
    qvTranslate(0, 0.85 + 0.03 * std::cos(2 * phase + 1.1 * kPi), 5);
    qvRotate(0, 0.042 * phase, 0);
    qvTranslate(7, 0, 60);
    qvPopMatrixStack();
}

// In the group that CreateScene opens after the plant's.
void CreateWindmill() {
    g_uCurColor = 0x223399;
    Triangle({0, 0, 0}, {2, -0.5, 0}, {2, 0.5, 0});
    Triangle({0, 0, 0}, {-2, -0.5, 0}, {-2, 0.5, 0});
    // The blades take the current angle, and the angle advances only after this call, so each
    // frame draws with the previous value.
    qvRotate(0, 0, g_WindmillAngle);
    g_WindmillAngle += g_FrameTimeMs * kWindmillRate;
    const double z = Single(0.02f);
    g_uCurColor = 0x112244;
    Triangle({0, 0, z}, {0.5, -3, z}, {-0.5, -3, z});
    g_uCurColor = 0x061122;
    Triangle({0, -2, z}, {1, -5, z}, {-1, -5, z});
    qvRotate(0, -kPi / 2, 0);
    qvTranslate(5, 5, 110);
}

// The first cube's colour: dark, then flickering, then red until a new second restarts it.
uint32_t FirstCubeColor() {
    // Each call counts down by the frame time. The cube stays dark while more than 900 ms remain,
    // then flickers. In each 30 ms tick bucket, one in ten shows the brighter tone.
    if (g_iCubeBlackoutMs > 0) {
        g_iCubeBlackoutMs -= g_FrameTimeMs;
        if (g_iCubeBlackoutMs > 900) return 0x080808;
        return (plat::TickCount() / 30) % 10 == 0 ? 0x440808 : 0x220808;
    }
    // Once the countdown is spent, a random draw in the first frame of a second can restart it at
    // 3000 ms, which gives 2100 ms dark and then flicker.
    if (g_bNewSecond && common::StdRand() < 300) g_iCubeBlackoutMs = 3000;
    return 0x991111;
}

}  // namespace

void CreateScene() {
    g_uCurColor = 0x991111;  // marker
    Triangle({1, 1, 0}, {0, 0, 0}, {Single(1.05f), 0, 0});
    g_uCurColor = 0x119911;  // ruler
    // 20 one-metre triangles along z, from −10 to 10.
    for (int i = -10; i < 10; ++i) Triangle({0, 0, double(i)}, {0, 0, i + 1.0}, {0, 1, i + 1.0});
    g_uCurColor = 0x118811;  // road dashes
    // 35 dashes every 6 m, from z = −9 (k = 1) to z = 195 (k = 35).
    for (int k = 1; k <= 35; ++k) {
        qvPushMatrixStack();
        qvCreateBox(0, 0, 0, 1, Single(0.02f), 1);
        qvTranslate(-1, 0, 6 * k - 15);
        qvPopMatrixStack();
    }
    CreateSpinningCubes();
    qvPushMatrixStack();
    CreatePlant();
    qvTranslate(7, 0, 60);
    qvPopMatrixStack();
    qvPushMatrixStack();
    CreateWindmill();
    qvPopMatrixStack();
    // The grid of 15 × 9 × 20 = 2700 boxes is built only once the eye is past z 193.
    if (g_CamPos.z > 193) {
        qvPushMatrixStack();
        CreateColorCubeGrid();
        qvTranslate(0, 0, 250);
        qvPopMatrixStack();
    }
    CreateWalker();
}

void CreateSpinningCubes() {
    // FirstCubeColor is called once when the array is built, so its countdown advances exactly
    // once per frame.
    g_CubeAngle += g_FrameTimeMs * kCubeRate;
    const struct {
        uint32_t color;
        double z;
    } cubes[3] = {{FirstCubeColor(), 14}, {0x119911, 12}, {0x111199, 10}};
    for (const auto& cube : cubes) {
        qvPushMatrixStack();
        g_uCurColor = cube.color;
        qvCreateBox(-0.5, -0.5, -0.5, 1, 1, 1);
        // A fixed tilt, then the shared spin, then placement at x 1.5, with z at 14, 12 or 10.
        qvRotate(kPi / 4, 0, kPi * 0.17857143161248193);
        qvRotate(0, g_CubeAngle, 0);
        qvTranslate(1.5, Single(1.85f), cube.z);
        qvPopMatrixStack();
    }
}

void CreatePlant() {
    qvPushMatrixStack();  // stalk
    g_uCurColor = 0x009900;
    // The rotate and translate after each blade's pop stay in the stalk group, so successive
    // blades are spread around and upward. Blade k is k/70 m long, which is 0.7 m at k = 49.
    for (int k = 1; k <= 49; ++k) {
        qvPushMatrixStack();  // blade
        Triangle({k / 70.0, 0, 0}, {0, 0, 0}, {0, 0.01 + 0.002 * k, 0});
        qvRotate(0, 0, Single(0.4f));
        qvPopMatrixStack();
        qvRotate(0, Single(2.3f), 0);
        qvTranslate(0, Single(0.05f), 0);
    }
    qvPopMatrixStack();
    qvPushMatrixStack();  // top
    g_uCurColor = 0xF02020;
    qvCreateBox(-0.25, -0.025, -0.25, 0.5, 0.05, 0.5);
    qvCreateBox(-0.05, 0.05, -0.05, 0.1, 0.9, 0.1);
    g_PlantTopAngle += g_FrameTimeMs * kPlantTopRate;
    qvScale();
    qvRotate(0, g_PlantTopAngle, 0);
    qvTranslate(0, Single(2.6f), 0);
    qvPopMatrixStack();
}

void CreateColorCubeGrid() {
    for (int i = 0; i < 15; ++i) {
        for (int j = 0; j < 9; ++j) {
            for (int k = 0; k < 20; ++k) {
                // Each channel steps by 11. For example, i = j = k = 0 gives red 35, green 101 and
                // blue 35. The maxima are 189, 189 and 244, all below 256, so the channels never
                // carry into each other.
                g_uCurColor = (35 + 11 * i) * 0x10000 + (101 + 11 * j) * 0x100 + (35 + 11 * k);
                // Boxes sit on a 4 m pitch. For example, x0 runs from −40.3 at i = 0 to 15.7 at i
                // = 14.
                const double x0 = Single(float(-40 + 4 * i) - 0.3f);
                const double y0 = Single(float(-16 + 4 * j) + 0.6f);
                const double z0 = Single(4.0f * float(-10 + k));
                const double side = Single(0.9f);
                qvCreateBox(x0, y0, z0, side, side, side);
            }
        }
    }
    qvTranslate(0, 0, Single(1.001f));
}

void CreateGroundAndSky() {
    qvPushMatrixStack();
    const double edge = Single(1.3f);
    g_uCurColor = 0x255025;
    // Two ground triangles span from 1.5 m to 1000 m ahead. Only these are marked VTX_WIND_ODD.
    Triangle(VTX_WIND_ODD, {-edge, 0, 1.5}, {-655, 0, 1000}, {655, 0, 1000});
    Triangle(VTX_WIND_ODD, {edge, 0, 1.5}, {-edge, 0, 1.5}, {655, 0, 1000});
    g_uCurColor = 0x1155EE;
    // The sky triangles rise from the ground's far edge at 1000 m to a height of 200 at 200 m.
    Triangle({-180, 200, 200}, {-655, 0, 1000}, {655, 0, 1000});
    Triangle({180, 200, 200}, {-180, 200, 200}, {655, 0, 1000});
    // Turning by −g_Yaw and moving to the eye's x and z keeps the ground and sky ahead of the
    // viewer.
    qvRotate(0, -g_Yaw, 0);
    qvTranslate(g_CamPos.x, 0, g_CamPos.z);
    qvPopMatrixStack();
}

void CreateCompass() {
    const bool zoom = g_Keys.iZoom != 0;
    qvPushMatrixStack();

    qvPushMatrixStack();  // needle: keeps its place as the viewer turns
    g_uCurColor = 0x001100;
    // Held zoom narrows g_Fov, so the marks are moved closer to the centre to stay in view.
    const double x0 = zoom ? -0.24 : -0.95;
    Triangle({x0, 0, 2}, {x0 - 0.05, 0.6, 2}, {x0 - 0.05, -0.6, 2});
    qvRotate(0, -g_Yaw, 0);
    qvPopMatrixStack();

    qvPushMatrixStack();  // bar: turned back against the pitch
    g_uCurColor = 0x220000;
    const double y0 = zoom ? 0.165 : 0.63;
    Triangle({0, y0, 2}, {0.6, y0 + 0.05, 2}, {-0.6, y0 + 0.05, 2});
    qvRotate(-g_Pitch, 0, 0);
    qvPopMatrixStack();

    qvPushMatrixStack();  // pointer: 2 m ahead, its tip turning with the heading
    g_uCurColor = 0x770505;
    const double y1 = zoom ? 0.15 : 0.55;
    Triangle({0, y1, 0.1}, {0.1, y1, -0.3}, {-0.1, y1, -0.3});
    qvRotate(0, g_Yaw, 0);
    qvTranslate(0, 0, 2);
    qvRotate(-g_Pitch, -g_Yaw, 0);
    qvPopMatrixStack();

    // The whole compass group follows the eye.
    qvTranslate(g_CamPos.x, g_CamPos.y, g_CamPos.z);
    qvPopMatrixStack();
}

}  // namespace testwalk
