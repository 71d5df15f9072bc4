/*
 * CreateScene and its parts fill the shared database g_vDB from the camera globals and the
 * animation state, and these checks read records back at fixed offsets. Each frame needs
 * qvResetScene first so the records start at 0, and CreateScene also advances the cube, plant,
 * windmill and walker angles by g_FrameTimeMs. Expected values pass float constants through Single
 * so they round as the scene's do. The backdrop and compass are checked in view space through
 * ToView, which turns the eye-relative point by yaw and then pitch, and the first cube's blackout
 * through a seeded random draw and the headless tick.
 */
#include "testwalk/raster_world.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/std_rand.h"
#include "platform/headless/headless.h"
#include "testwalk/frame_driver.h"
#include "testwalk/person.h"
#include "testwalk/scene_library.h"
#include "testwalk/settings.h"
#include "testwalk/window_procedure.h"

namespace testwalk {
namespace {

constexpr double kPi = 3.141592653589793;
// Rounds through float, so 0.05f gives the double the scene uses rather than 0.05.
constexpr double Single(float v) { return v; }

// Record ranges of CreateScene without the lattice.
constexpr int kMarker = 0, kRuler = 3, kRoad = 63, kCubes = 623, kPlant = 671, kWindmill = 850,
              kWalker = 862, kSceneRecords = 892;
// The lattice, when present, adds 2700 pieces of 16 records each, 43200 in all.
constexpr int kLatticeRecords = 2700 * 16;

// Resets the headless backend and every global the scene builders read, holding the first cube
// dark with a 5000 ms blackout; no window is opened.
class RasterWorld : public ::testing::Test {
protected:
    void SetUp() override {
        plat::headless::Reset();
        qvResetScene();
        g_FrameTimeMs = 0;
        g_bNewSecond = 0;
        g_CamPos = {0, 1.3, 0};
        g_Yaw = g_Pitch = 0;
        g_Keys = {};
        g_CubeAngle = g_PlantTopAngle = g_WindmillAngle = g_WalkerPhase = 0;
        g_iCubeBlackoutMs = 5000;
    }

    // One raster frame's world.
    static void Frame(int dtMs) {
        // The reset makes the frame start at record 0, which the fixed offsets assume.
        qvResetScene();
        g_FrameTimeMs = dtMs;
        CreateScene();
    }
};

Vec3d Mean(int first, int count) {
    Vec3d m{0, 0, 0};
    for (int i = first; i < first + count; ++i) {
        m.x += g_vDB[i].pos.x / count;
        m.y += g_vDB[i].pos.y / count;
        m.z += g_vDB[i].pos.z / count;
    }
    return m;
}

void ExpectNear(const Vec3d& a, const Vec3d& b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The view rows of the camera: right, up, forward components of p - eye (positive pitch up).
Vec3d ToView(const Vec3d& p) {
    const Vec3d d{p.x - g_CamPos.x, p.y - g_CamPos.y, p.z - g_CamPos.z};
    const double x1 = std::cos(g_Yaw) * d.x - std::sin(g_Yaw) * d.z;
    const double z1 = std::sin(g_Yaw) * d.x + std::cos(g_Yaw) * d.z;
    return {x1, std::cos(g_Pitch) * d.y - std::sin(g_Pitch) * z1,
            std::sin(g_Pitch) * d.y + std::cos(g_Pitch) * z1};
}

// ---- the landscape -------------------------------------------------------------------------

struct Probe {
    const char* what;
    int record;
    uint32_t word;
    Vec3d pos;
};

// Each probe checks one record's full colour word, flag bits included, and its position in the
// first frame with the camera at the start.
TEST_F(RasterWorld, EveryObjectHasItsRecordsInPlace) {
    Frame(0);
    ASSERT_EQ(g_vDBcount, kSceneRecords);
    const uint32_t S = VTX_STRIP_START, E = VTX_WIND_EVEN;
    const Probe probes[] = {
        {"marker apex", kMarker, 0x991111 | S, {1, 1, 0}},
        {"marker end", kMarker + 2, 0x991111, {Single(1.05f), 0, 0}},
        {"first tooth", kRuler, 0x119911 | S, {0, 0, -10}},
        {"last tooth tip", kRuler + 59, 0x119911, {0, 1, 10}},
        {"first dash", kRoad, 0x118811 | S | E, {-1, 0, -9}},
        {"last dash far corner", kRoad + 35 * 16 - 1, 0x118811, {0, Single(0.02f), 196}},
        {"windmill hub", kWindmill, 0x223399 | S, {5, 5, 110}},
        {"pole foot", kWindmill + 7, 0x112244, {5 + Single(0.02f), 2, 109.5}},
        {"base top", kWindmill + 9, 0x061122 | S, {5 + Single(0.02f), 3, 110}},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(g_vDB[p.record].uColor, p.word);
        ExpectNear(g_vDB[p.record].pos, p.pos);
    }
}

TEST_F(RasterWorld, SpinningCubesAreCentredAndTurnFromTheFirstFrame) {
    Frame(40);
    // The angle is already advanced by the 40 ms of the first frame.
    EXPECT_EQ(g_CubeAngle, 40 * Single(0.00025f));
    const struct {
        uint32_t color;
        double z;
    } cubes[3] = {{0x080808, 14}, {0x119911, 12}, {0x111199, 10}};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const int first = kCubes + 16 * c;
        EXPECT_EQ(g_vDB[first].uColor & VTX_COLOR_MASK, cubes[c].color);
        ExpectNear(Mean(first, 16), {1.5, Single(1.85f), cubes[c].z});
        // A unit cube whatever its turn: the box's two opposite corners stay sqrt(3) apart.
        const Vec3d a = g_vDB[first].pos, b = g_vDB[first + 5].pos;
        EXPECT_NEAR(std::hypot(a.x - b.x, a.y - b.y, a.z - b.z), std::sqrt(3.0), 1e-12);
    }
}

// Blade k's base record is lifted by 0.05f once for each blade after it, so blade 1 sits at 49 x
// 0.05f and blade 49 at 0.05f; the top plate follows the 147 blade records.
TEST_F(RasterWorld, PlantBladesSpiralUpAndTheTopSpinsAtItsHeight) {
    Frame(100);
    const int top = kPlant + 49 * 3;
    for (int k = 1; k <= 49; ++k) {
        SCOPED_TRACE(k);
        const VDBRecord& root = g_vDB[kPlant + 3 * (k - 1) + 1];  // the blade's base (0, 0, 0)
        EXPECT_EQ(g_vDB[kPlant + 3 * (k - 1)].uColor, 0x009900 | VTX_STRIP_START);
        EXPECT_NEAR(root.pos.x, 7, 1e-12);
        EXPECT_NEAR(root.pos.z, 60, 1e-12);
        EXPECT_NEAR(root.pos.y, (50 - k) * Single(0.05f), 1e-12);  // lifted 50 - k times
    }
    EXPECT_EQ(g_PlantTopAngle, 100 * Single(0.002f));
    EXPECT_EQ(g_vDB[top].uColor & VTX_COLOR_MASK, 0xF02020u);
    ExpectNear(Mean(top, 16), {7, Single(2.6f), 60});  // the plate, 0.15 m square
    const Vec3d p0 = g_vDB[top].pos, p1 = g_vDB[top + 1].pos;
    EXPECT_NEAR(std::hypot(p0.x - p1.x, p0.z - p1.z), 0.5 * Single(0.3f), 1e-12);
    // The walker's 30 records close the scene.
    EXPECT_EQ(g_vDBcount - kWalker, 30);
}

// The rotor is drawn at the angle held before the frame advances it: the first frame draws angle 0
// and leaves t, the second draws t and leaves 2t.
TEST_F(RasterWorld, WindmillRotorShowsTheAngleOfTheFrameBefore) {
    Frame(100);
    ExpectNear(g_vDB[kWindmill + 1].pos, {5, 4.5, 108});  // tip (2, -0.5) at angle 0
    Frame(100);
    const double t = 100 * Single(0.0008f);
    // The blade tip (2, -0.5) turned by t, the rotor's local x running along world -Z from the hub
    // at (5, 5, 110).
    const double x = std::cos(t) * 2 + std::sin(t) * 0.5, y = std::sin(t) * 2 - std::cos(t) * 0.5;
    ExpectNear(g_vDB[kWindmill + 1].pos, {5, 5 + y, 110 - x});
    EXPECT_EQ(g_WindmillAngle, 2 * t);
}

// After 50 frames of 100 ms the phase is 50 steps of 100 x 0.003f; the body box, set 5 m along Z
// from the plant, turns by 0.042 x phase around (7, 60) and bobs 0.03 m on a cosine of twice the
// phase.
TEST_F(RasterWorld, WalkerCirclesThePlantAfterAFixedTime) {
    for (int i = 0; i < 50; ++i) Frame(100);
    const double phase = 50 * (100 * Single(0.003f));
    EXPECT_NEAR(g_WalkerPhase, phase, 1e-12);
    // Body centre before the figure moves, then the lift and bob, the turn and the plant.
    const double bx = -0.25 + Single(0.3f) / 2, by = Single(0.3f) / 2,
                 bz = -Single(0.2f) + Single(0.4f) / 2 + 5;
    const double a = 0.042 * phase;
    const double y = by + 0.85 + 0.03 * std::cos(2 * phase + 1.1 * kPi);
    const Vec3d body = Mean(g_vDBcount - 16, 16);
    ExpectNear(body, {7 + std::cos(a) * bx - std::sin(a) * bz, y, 60 + std::sin(a) * bx + std::cos(a) * bz});
    EXPECT_EQ(g_vDB[g_vDBcount - 16].uColor, 0x2222CC | VTX_STRIP_START | VTX_WIND_EVEN);
    // Feet stay below the hips, within a leg's length.
    for (int leg = 0; leg < 2; ++leg) {
        const Vec3d foot = g_vDB[kWalker + 7 * leg].pos;
        EXPECT_LT(foot.y, y);
        EXPECT_GT(foot.y, y - 1.6);
    }
}

// The lattice appears only for a camera z strictly above 193, adding its 43200 records after the
// windmill; at 193 itself the scene keeps its 892.
TEST_F(RasterWorld, LatticeOnlyBeyondZ193) {
    g_CamPos.z = 193;
    Frame(0);
    EXPECT_EQ(g_vDBcount, kSceneRecords);
    g_CamPos.z = std::nextafter(193.0, 194.0);
    Frame(0);
    ASSERT_EQ(g_vDBcount, kSceneRecords + kLatticeRecords);
    const int first = kWindmill + 12;
    double nearest = 1e9;
    for (int i = first; i < first + kLatticeRecords; ++i) nearest = std::min(nearest, g_vDB[i].pos.z);
    EXPECT_NEAR(nearest, 211.001, 1e-4);
    EXPECT_EQ(g_vDB[first].uColor, 0x236523 | VTX_STRIP_START | VTX_WIND_EVEN);
    EXPECT_EQ(g_vDB[first + kLatticeRecords - 1].uColor, 0xBDBDF4u);
    ExpectNear(g_vDB[first].pos, {Single(-40.3f), Single(-15.4f), -40 + Single(1.001f) + 250}, 1e-12);
}

// ---- the first cube's blackout --------------------------------------------------------------

struct BlackoutCase {
    const char* what;
    int countdown, dt;
    uint32_t tick;
    bool newSecond;
    uint32_t seed;
    uint32_t color;
    int after;
};

// Seeds whose first draw is 299 (below 300: a new blackout) and 300.
constexpr uint32_t kDraw299 = 30629, kDraw300 = 23060;

// A countdown still above 900 after subtracting dt stays dark; from 900 down, even past zero, the
// cube flickers between 0x440808 and 0x220808 by the headless tick; a countdown already at or
// below 0 shows red and stops counting. On a new second only a red cube with a draw below 300
// restarts the blackout at 3000 ms.
TEST_F(RasterWorld, FirstCubeGoesDarkFlickersAndTurnsRed) {
    const BlackoutCase cases[] = {
        {"dark", 5000, 100, 0, false, kDraw300, 0x080808, 4900},
        {"dark at dt 0", 901, 0, 0, false, kDraw300, 0x080808, 901},
        {"flicker, bright slot", 1000, 100, 0, false, kDraw300, 0x440808, 900},
        {"flicker, dim slot", 1000, 100, 30, false, kDraw300, 0x220808, 900},
        {"flicker, bright again", 50, 100, 329, false, kDraw300, 0x440808, -50},
        {"red", 0, 100, 0, false, kDraw299, 0x991111, 0},
        {"red, draw of 300 on a new second", -50, 100, 0, true, kDraw300, 0x991111, -50},
        {"red, draw of 299 on a new second: restart", 0, 100, 0, true, kDraw299, 0x991111, 3000},
        {"no restart while counting", 10, 0, 0, true, kDraw299, 0x440808, 10},
    };
    for (const BlackoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row sets every input the table varies, so no row inherits the previous one's.
        common::SeedStdRand(c.seed);
        plat::headless::SetTick(c.tick);
        g_iCubeBlackoutMs = c.countdown;
        g_FrameTimeMs = c.dt;
        g_bNewSecond = c.newSecond;
        qvResetScene();
        CreateSpinningCubes();
        EXPECT_EQ(g_vDB[0].uColor & VTX_COLOR_MASK, c.color);
        EXPECT_EQ(g_iCubeBlackoutMs, c.after);
    }
}

// ---- backdrop and compass ------------------------------------------------------------------

TEST_F(RasterWorld, BackdropStaysAheadWhateverTheHeadingAndPlace) {
    const struct {
        Vec3d eye;
        double yaw;
    } views[] = {{{0, 1.3, 0}, 0}, {{12, 0.4, -7}, 1.1}, {{-3, 1.3, 250}, -2.9}};
    const Vec3d expected[12] = {
        {-Single(1.3f), 0, 1.5}, {-655, 0, 1000}, {655, 0, 1000},
        {Single(1.3f), 0, 1.5},  {-Single(1.3f), 0, 1.5}, {655, 0, 1000},
        {-180, 200, 200}, {-655, 0, 1000}, {655, 0, 1000},
        {180, 200, 200},  {-180, 200, 200}, {655, 0, 1000},
    };
    for (const auto& v : views) {
        g_CamPos = v.eye;
        g_Yaw = v.yaw;
        qvResetScene();
        CreateGroundAndSky();
        ASSERT_EQ(g_vDBcount, 12);
        // The builder must leave the matrix stack back at depth 1.
        EXPECT_EQ(g_MatrixStackTop, 1);
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            const Vec3d view = ToView(g_vDB[i].pos);
            ExpectNear(view, {expected[i].x, expected[i].y - v.eye.y, expected[i].z}, 1e-9);
        }
    }
    EXPECT_EQ(g_vDB[0].uColor, 0x255025 | VTX_STRIP_START | VTX_WIND_ODD);
    EXPECT_EQ(g_vDB[6].uColor, 0x1155EE | VTX_STRIP_START);
}

TEST_F(RasterWorld, CompassMarksSitInFrontOfTheEye) {
    const struct {
        bool zoom;
        double x0, y0, y1;
    } modes[] = {{false, -0.95, 0.63, 0.55}, {true, -0.24, 0.165, 0.15}};
    const struct {
        Vec3d eye;
        double yaw, pitch;
    } views[] = {{{0, 1.3, 0}, 0, 0}, {{5, 0.3, -2}, 0.9, 0}, {{1, 1.3, 40}, -2.2, 0.6}};
    // Both zoom settings against three views, the needle's and pointer's view-space places
    // depending on the zoom.
    for (const auto& m : modes) {
        for (const auto& v : views) {
            SCOPED_TRACE(::testing::Message() << m.zoom << " " << v.yaw << " " << v.pitch);
            g_Keys.iZoom = m.zoom;
            g_CamPos = v.eye;
            g_Yaw = v.yaw;
            g_Pitch = v.pitch;
            qvResetScene();
            CreateCompass();
            ASSERT_EQ(g_vDBcount, 9);
            EXPECT_EQ(g_MatrixStackTop, 1);
            EXPECT_EQ(g_vDB[0].uColor, 0x001100 | VTX_STRIP_START);
            EXPECT_EQ(g_vDB[3].uColor, 0x220000 | VTX_STRIP_START);
            EXPECT_EQ(g_vDB[6].uColor, 0x770505 | VTX_STRIP_START);
            // The needle keeps its place as the viewer turns; the pitch moves it.
            const double cp = std::cos(v.pitch), sp = std::sin(v.pitch);
            ExpectNear(ToView(g_vDB[0].pos), {m.x0, -sp * 2, cp * 2}, 1e-9);
            // The pointer stays 2 m straight ahead whatever the pitch, its tip turned by the yaw.
            ExpectNear(ToView(g_vDB[6].pos),
                       {-std::sin(v.yaw) * 0.1, m.y1, 2 + std::cos(v.yaw) * 0.1}, 1e-9);
            // The bar is turned against the pitch only.
            const Vec3d bar = g_vDB[3].pos;
            // The bar's distance from the eye in the Y-Z plane stays sqrt(y0 x y0 + 4) whatever
            // the pitch, so the pitch only turns it about X.
            EXPECT_NEAR(std::hypot(bar.y - v.eye.y, bar.z - v.eye.z),
                        std::hypot(m.y0, 2.0), 1e-9);
        }
    }
}

}  // namespace
}  // namespace testwalk
