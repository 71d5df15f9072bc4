// The raster Light modes: the sun triangle, flat shading, the projection and whole frames.
#include "walkthrough/render/raster_modes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/sun_shading.h"
#include "tests/raster_frame.h"
#include "tests/start_world.h"
#include "tests/test_support.h"

namespace quvarin {
namespace {

using common::RasterTarget;
using testing_support::GuardedFrame;

// Runs the program's raster globals on a guarded frame of the given size.
class RasterModes : public testing::Test {
protected:
    explicit RasterModes(int32_t width = 472, int32_t height = 266) : frame_(width, height) {}

    void SetUp() override {
        testing_support::SetStartState();
        const RasterTarget& t = frame_.target;
        g_uXYbuf = t.pixels;
        g_uZbuf = t.depth;
        g_iWidth = t.width;
        g_iHeight = t.height;
        g_iNumPixels = t.width * t.height;
        g_iCenterX = t.centerX;
        g_iCenterY = t.centerY;
        g_iCenterXFx = t.centerXFx;
        g_iCenterYFx = t.centerYFx;
        g_iClipXFx = t.clipXFx;
        g_iClipYFx = t.clipYFx;
        g_bShowHead = 0;
        SetMode(ID_LIGHT_NORMAL);
    }
    void TearDown() override {
        EXPECT_TRUE(frame_.GuardsIntact());
        g_uXYbuf = g_uZbuf = nullptr;
        g_uLightMode = ID_LIGHT_RAYTRACE;
    }

    // What the Light menu sets.
    static void SetMode(uint32_t mode) {
        g_uLightMode = mode;
        g_bFog = mode != ID_LIGHT_EMISSION;
        g_bTwoSided = mode == ID_LIGHT_EMISSION;
    }

    // An empty database with the camera at the origin, looking along +Z, the sun behind it and
    // no fog (the fog pass has tests of its own).
    static void EmptyScene(uint32_t mode) {
        SetMode(mode);
        g_bFog = 0;
        g_SunPos = {0, 0, -5000};
        g_CamPos = {0, 0, 0};
        g_Yaw = g_Pitch = g_Roll = 0;
        qvResetScene();
    }
    static void Append(uint32_t word, Vec3d p) {
        AppendVertex(word, 0, 0.5, 0.5, 0.5, p, kErrVertexOverflowFirst);
    }
    static double K() { return g_iWidth / (g_Fov * kRasterFovScale); }

    GuardedFrame frame_;
};

class RasterModesDeathTest : public RasterModes {};

// ---- projection -----------------------------------------------------------------------------

Vec3d Sub(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const double (&row)[3], Vec3d d) { return row[0] * d.x + row[1] * d.y + row[2] * d.z; }

// The raster picture turns with yaw, pitch and roll exactly as the Ray trace mode's basis.
TEST_F(RasterModes, ProjectionFollowsTheCameraBasis) {
    const struct {
        Vec3d eye;
        double yaw, pitch, roll;
    } views[] = {{{0, 1.7, 0}, 0, 0, 0},       {{3, 2, -4}, 0.7, 0, 0},
                 {{-1, 0, 2}, -2.5, 0.4, 0},   {{5, 1, 1}, 1.1, -0.6, 0.9},
                 {{0, 0, 0}, 0, 0, 3.14159265}};
    const Vec3d points[] = {{0, 0, 10}, {1, 2, 30}, {-4, 0.5, 7}, {2, -3, -20}, {0.3, 0.2, 1.5}};
    for (const auto& v : views) {
        EmptyScene(ID_LIGHT_NORMAL);
        g_CamPos = v.eye;
        g_Yaw = v.yaw;
        g_Pitch = v.pitch;
        g_Roll = v.roll;
        UpdateCamera();  // g_CamBasis: rows right, up, forward
        for (const Vec3d& p : points) Append(0, p);
        ProjectVertices();
        for (int i = 0; i < 5; ++i) {
            const Vec3d d = Sub(points[i], v.eye);
            const double z = Dot(g_CamBasis[2], d);
            const double s = z > kProjectionNearZ ? K() / z : K();
            SCOPED_TRACE(testing::Message() << "yaw " << v.yaw << " roll " << v.roll << " point " << i);
            EXPECT_NEAR(g_vDB[i].pos.x, s * Dot(g_CamBasis[0], d), 1e-9);
            EXPECT_NEAR(g_vDB[i].pos.y, s * Dot(g_CamBasis[1], d), 1e-9);
            EXPECT_NEAR(g_vDB[i].pos.z, z, 1e-12);
        }
    }
}

TEST_F(RasterModes, ProjectionScaleAndNearLimit) {
    EmptyScene(ID_LIGHT_NORMAL);
    const double nearZ = kProjectionNearZ;
    const Vec3d points[] = {{0, 0, 10}, {1, 0, 10}, {1, 2, -5}, {1, 2, nearZ}, {1, 2, 0.0101}};
    for (const Vec3d& p : points) Append(0, p);
    ProjectVertices();
    const double k = K();
    const Vec3d want[] = {{0, 0, 10},                // straight ahead: the centre pixel
                          {k / 10, 0, 10},           // K pixels per unit of offset over depth
                          {k, 2 * k, -5},            // behind the eye: undivided
                          {k, 2 * k, nearZ},         // at the near limit: undivided
                          {k / 0.0101, 2 * k / 0.0101, 0.0101}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(g_vDB[i].pos.x, want[i].x) << i;
        EXPECT_DOUBLE_EQ(g_vDB[i].pos.y, want[i].y) << i;
        EXPECT_DOUBLE_EQ(g_vDB[i].pos.z, want[i].z) << i;
    }
    // Not the Ray trace mode's scale: the raster picture is about 6 % larger at 70 degrees.
    const double rayTraced = 0.1 * (g_iWidth / 2) / std::tan(g_Fov / 2);
    EXPECT_NEAR(g_vDB[1].pos.x / rayTraced, 1.0629, 1e-4);
    // The matrix of the frame stays in g_ViewMatrix.
    EXPECT_DOUBLE_EQ(g_ViewMatrix[0][0], k);
    EXPECT_DOUBLE_EQ(g_ViewMatrix[1][1], k);
    EXPECT_DOUBLE_EQ(g_ViewMatrix[2][2], 1);
}

// A triangle with a vertex behind the eye vanishes, however large it would be.
TEST_F(RasterModes, VertexBehindTheEyeRemovesItsTriangles) {
    for (double z : {-1.0, 0.5, 2.0}) {
        EmptyScene(ID_LIGHT_NORMAL);
        Append(VTX_STRIP_START | 0xFFFFFF, {0, 1, z});
        Append(0, {-3, -1, 5});
        Append(0, {3, -1, 5});
        RasterizeScene();
        EXPECT_EQ(frame_.Written().size() > 1000, z > 1) << z;  // sun triangle aside
    }
}

// ---- Normal mode: shading and the sun triangle ------------------------------------------------

TEST(SunShading, ScalesColourBytesByTheAngleToTheSun) {
    const Vec3d o = {0, 0, 0}, zAxis = {0, 0, 1}, xAxis = {1, 0, 0};
    const struct {
        const char* name;
        uint32_t word;
        Vec3d v0, v1, v2, sun;
        uint32_t shaded;
    } cases[] = {
        // (0,0,1) x (1,0,0) = +Y: ODD faces a sun overhead, EVEN (the other order) faces away.
        {"facing", VTX_WIND_ODD | 0xFF8001, o, zAxis, xAxis, {0, 100, 0},
         VTX_WIND_ODD | 0xFC7E00},
        {"away", VTX_WIND_EVEN | 0xFF8001, o, zAxis, xAxis, {0, 100, 0},
         VTX_WIND_EVEN | 0x190C00},
        {"edge-on", VTX_WIND_ODD | 0xFFFFFF, o, zAxis, xAxis, {100, 0, 0},
         VTX_WIND_ODD | 0x8A8A8A},
        {"two-sided", VTX_STRIP_START | 0xFFFFFF, o, zAxis, xAxis, {0, 100, 0},
         VTX_STRIP_START | 0xFFFFFF},
        {"strip start kept", VTX_STRIP_START | VTX_WIND_ODD | 0xFFFFFF, o, zAxis, xAxis,
         {0, 100, 0}, VTX_STRIP_START | VTX_WIND_ODD | 0xFCFCFC},
        // No normal or no direction: the edge-on factor 0.545.
        {"zero area", VTX_WIND_ODD | 0xFFFFFF, o, xAxis, {2, 0, 0}, {0, 100, 0},
         VTX_WIND_ODD | 0x8A8A8A},
        {"first vertex at the sun", VTX_WIND_EVEN | 0xFFFFFF, o, zAxis, xAxis, o,
         VTX_WIND_EVEN | 0x8A8A8A},
        {"NaN position", VTX_WIND_EVEN | 0xFFFFFF, {NAN, 0, 0}, zAxis, xAxis, o,
         VTX_WIND_EVEN | 0x8A8A8A},
    };
    for (const auto& c : cases)
        EXPECT_EQ(common::ShadeTowardSun(c.word, c.v0, c.v1, c.v2, c.sun), c.shaded) << c.name;
}

// Only the Normal mode shades and adds the sun triangle; the others draw the scene's colours.
TEST_F(RasterModes, OnlyTheNormalModeShadesAndAddsTheSun) {
    for (uint32_t mode : {ID_LIGHT_EMISSION, ID_LIGHT_DISTANCE, ID_LIGHT_NORMAL}) {
        EmptyScene(mode);
        g_SunPos = {0, 100, 10};
        g_uCurMaterial = MAT_CHECKER;
        Append(VTX_STRIP_START | VTX_WIND_ODD | 0xFFFFFF, {0, -1, 10});
        Append(0, {0, -1, 11});
        Append(0, {1, -1, 10});
        RasterizeScene();
        const bool normal = mode == ID_LIGHT_NORMAL;
        SCOPED_TRACE(mode);
        EXPECT_EQ(g_vDB[0].uColor & VTX_COLOR_MASK, normal ? 0xFCFCFCu : 0xFFFFFFu);
        ASSERT_EQ(g_vDBcount, normal ? 6 : 3);
        if (!normal) continue;
        EXPECT_EQ(g_uCurColor, 0xFCF7F7u);
        EXPECT_EQ(g_CurColor[0], 252 / 255.0);
        EXPECT_EQ(g_CurColor[1], 247 / 255.0);
        EXPECT_EQ(g_CurColor[2], 247 / 255.0);
        const uint32_t words[3] = {0x01FCF7F7, 0x00FCF7F7, 0x00FCF7F7};
        for (int i = 0; i < 3; ++i) {
            const VDBRecord& r = g_vDB[3 + i];
            EXPECT_EQ(r.uColor, words[i]);
            EXPECT_EQ(r.uMaterial, MAT_CHECKER);
            EXPECT_EQ(r.R, 252 / 255.0);
        }
    }
}

// The sun's corners: at g_SunPos, 50 m along +X and 50 m along +Z; drawn when in view.
TEST_F(RasterModes, SunTriangleStandsAtTheSun) {
    EmptyScene(ID_LIGHT_NORMAL);
    g_SunPos = {10, 20, 300};
    g_CamPos = {10, 20, 200};
    RasterizeScene();
    ASSERT_EQ(g_vDBcount, 3);
    const double k = K();
    EXPECT_DOUBLE_EQ(g_vDB[0].pos.x, 0);
    EXPECT_DOUBLE_EQ(g_vDB[0].pos.z, 100);
    EXPECT_DOUBLE_EQ(g_vDB[1].pos.x, k * 50 / 100);
    EXPECT_DOUBLE_EQ(g_vDB[2].pos.z, 150);
    EXPECT_GT(frame_.Written().size(), 100u);
    EXPECT_EQ(frame_.Pixel({1, 0}), 0xFCF7F7u);
}

TEST_F(RasterModesDeathTest, SunTriangleOverflowIsFatal) {
    EmptyScene(ID_LIGHT_NORMAL);
    g_vDBcount = kVDBSize - 4;  // three appends leave the last record in use
    RasterizeScene();
    EXPECT_EQ(g_vDBcount, kVDBSize - 1);
    EXPECT_FATAL(
        {
            EmptyScene(ID_LIGHT_NORMAL);
            g_vDBcount = kVDBSize - 3;
            RasterizeScene();
        },
        "L140 g_vDB overflow");
}

// ---- whole frames ---------------------------------------------------------------------------

uint64_t Fnv1a(const uint32_t* words, int n, uint64_t h = 1469598103934665603ull) {
    for (int i = 0; i < n; ++i) {
        for (int b = 0; b < 4; ++b) {
            h ^= words[i] >> (8 * b) & 255;
            h *= 1099511628211ull;
        }
    }
    return h;
}

// The start world in each mode, from the start place and from beside the first door. The raster
// path has no processor-dependent arithmetic, so the words are exact.
TEST_F(RasterModes, WholeFramesOfTheStartWorld) {
    const struct {
        uint32_t mode;
        Vec3d eye;
        double yaw, pitch;
        uint64_t pixels, depth;
    } cases[] = {
        {ID_LIGHT_EMISSION, {0, 1.7, 0}, 0, 0, 0xf11102b4c1539645, 0x0d893693516c2903},
        {ID_LIGHT_DISTANCE, {0, 1.7, 0}, 0, 0, 0xe994722cce994098, 0x1737a836a517dd55},
        {ID_LIGHT_NORMAL, {0, 1.7, 0}, 0, 0, 0x89c9ac76c1a834d6, 0x1737a836a517dd55},
        {ID_LIGHT_EMISSION, {3, 1.7, -3}, 1.2, 0.15, 0xdb6ef1a2f10385c3, 0x0d893693516c2903},
        {ID_LIGHT_DISTANCE, {3, 1.7, -3}, 1.2, 0.15, 0x89f6d21568b9eaea, 0xd76e44a643757f2d},
        {ID_LIGHT_NORMAL, {3, 1.7, -3}, 1.2, 0.15, 0xf1b5bc62af21e5da, 0xd76e44a643757f2d},
    };
    g_bShowHead = 1;
    for (const auto& c : cases) {
        SetMode(c.mode);
        g_CamPos = c.eye;
        g_Yaw = c.yaw;
        g_Pitch = c.pitch;
        g_SunPos = {150, 150, -150};  // the day cycle moves x and y only
        qvResetScene();
        UpdateScene();
        RasterizeScene();
        const RasterTarget& t = frame_.target;
        EXPECT_EQ(Fnv1a(t.pixels, g_iNumPixels), c.pixels) << c.mode;
        EXPECT_EQ(Fnv1a(t.depth, g_iNumPixels), c.depth) << c.mode;
    }
}

}  // namespace
}  // namespace quvarin
