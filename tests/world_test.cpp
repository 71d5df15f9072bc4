/*
 * Tests the walkthrough scene's global state: daylight blended by hour, the clock and sun path,
 * the sphere records built by UpdateScene, the raster mode's cube vertices, the portal doors'
 * vertex layout, and the camera basis with its head spheres. Each test starts from the fixture's
 * start state, sets the globals it needs, calls one update function, and checks the globals or the
 * g_sDB and g_vDB records that function wrote. Tests with several cases call qvResetScene between
 * them so that record counts start from an empty scene. Small helpers give vector arithmetic and a
 * triangle normal that follows the vertex winding flags.
 */
#include "walkthrough/scene/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/scene/scene_library.h"
#include "tests/start_world.h"

namespace quvarin {
namespace {

constexpr double kPiD = 3.141592653589793;

Vec3d Sub(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d Cross(Vec3d a, Vec3d b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dist(Vec3d a, Vec3d b) { return std::sqrt(Dot(Sub(a, b), Sub(a, b))); }
// Row r of a 3x3 matrix; the camera test reads right, up and forward as rows 0, 1 and 2 of
// g_CamBasis.
Vec3d Row(const double (&m)[3][3], int r) { return {m[r][0], m[r][1], m[r][2]}; }

// Normal of triangle j by the renderer's edge order.
Vec3d TriangleNormal(int j) {
    // w is 1 when the triangle's first vertex carries VTX_WIND_EVEN; that swaps the two earlier
    // vertices in the cross product below, so the sign of the normal follows the flag.
    const int w = (g_vDB[j - 2].uColor & VTX_WIND_EVEN) ? 1 : 0;
    return Cross(Sub(g_vDB[j - 2 + w].pos, g_vDB[j].pos), Sub(g_vDB[j - 1 - w].pos, g_vDB[j].pos));
}

// Checks each component; the default 1e-12 suits unit vectors, and callers pass 1e-9 for positions
// built from world-scale values.
void ExpectNear(Vec3d a, Vec3d b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

class World : public ::testing::Test {
protected:
    // Every function under test reads and writes globals, so each test restarts from the same
    // start state.
    void SetUp() override { testing_support::SetStartState(); }
};

// ---- daylight -------------------------------------------------------------------------------

TEST_F(World, DaylightInterpolatesTheTableByHour) {
    struct Case {
        double t;
        double ambient, skyLight, sun;
        double sunColor[3], fog[3], sky[3];
    };
    // The third case lies halfway between the hour 5 and hour 6 rows of the next test's table,
    // e.g. ambient (0.04 + 0.07) / 2 = 0.055 and sun (0 + 0.5) / 2 = 0.25; the fourth is 18.5 h,
    // its mirror about noon.
    const Case cases[] = {
        {0.5, 0.08, 0.1, 0.8, {170, 140, 100}, {0.53, 0.67, 0.83}, {0.06, 0.3, 0.8}},  // noon
        {0.75, 0.07, 0.1, 0.5, {90, 50, 20}, {0.15, 0.15, 0.15}, {0.04, 0.09, 0.2}},   // 18 h is 6 h
        {5.5 / 24, 0.055, 0.075, 0.25, {95, 60, 35}, {0.095, 0.095, 0.095}, {0.03, 0.07, 0.135}},
        {1 - 5.5 / 24, 0.055, 0.075, 0.25, {95, 60, 35}, {0.095, 0.095, 0.095}, {0.03, 0.07, 0.135}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        g_TimeOfTheDay = c.t;
        UpdateDaylight();
        EXPECT_NEAR(g_AmbientLevel, c.ambient, 1e-12);
        EXPECT_NEAR(g_SkyLightLevel, c.skyLight, 1e-12);
        EXPECT_NEAR(g_DaylightLevel, c.sun, 1e-12);
        for (int k = 0; k < 3; ++k) {
            // Sun colour is on a 0-255 scale, so it gets a looser tolerance than the 0-1 levels.
            EXPECT_NEAR(g_SunColor[k], c.sunColor[k], 1e-9);
            EXPECT_NEAR(g_FogColor[k], c.fog[k], 1e-12);
            EXPECT_NEAR(g_SkyColor[k], c.sky[k], 1e-12);
        }
    }
}

TEST_F(World, DaylightTableAtEveryHourOfTheMorningAndItsMirror) {
    struct Row {
        double ambient, skyLight, sun;
        double sunColor[3], fog[3], sky[3];
    };
    // Expected values at each whole hour 0 to 12; afternoon hours reuse them by mirroring about
    // noon.
    const Row rows[13] = {
        {0.03, 0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {0.03, 0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {0.03, 0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {0.03, 0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {0.03, 0, 0, {50, 40, 10}, {0, 0, 0}, {0.01, 0.01, 0.01}},
        {0.04, 0.05, 0, {100, 70, 50}, {0.04, 0.04, 0.04}, {0.02, 0.05, 0.07}},
        {0.07, 0.1, 0.5, {90, 50, 20}, {0.15, 0.15, 0.15}, {0.04, 0.09, 0.2}},
        {0.08, 0.1, 0.6, {120, 90, 30}, {0.5, 0.5, 0.5}, {0.09, 0.15, 0.33}},
        {0.08, 0.1, 0.6, {153, 130, 90}, {0.5, 0.62, 0.8}, {0.09, 0.15, 0.42}},
        {0.08, 0.1, 0.7, {170, 140, 100}, {0.51, 0.64, 0.82}, {0.07, 0.2, 0.65}},
        {0.08, 0.1, 0.7, {170, 140, 100}, {0.53, 0.67, 0.83}, {0.07, 0.25, 0.8}},
        {0.08, 0.1, 0.8, {170, 140, 100}, {0.53, 0.67, 0.83}, {0.06, 0.25, 0.8}},
        {0.08, 0.1, 0.8, {170, 140, 100}, {0.53, 0.67, 0.83}, {0.06, 0.3, 0.8}},
    };
    for (int hour = 0; hour <= 12; ++hour) {
        const Row& r = rows[hour];
        // The morning hour and the afternoon hour that mirrors it.
        for (double t : {hour / 24.0, (24 - hour) / 24.0}) {
            SCOPED_TRACE(testing::Message() << "hour " << hour << ", time " << t);
            g_TimeOfTheDay = t;
            UpdateDaylight();
            EXPECT_NEAR(g_AmbientLevel, r.ambient, 1e-12);
            EXPECT_NEAR(g_SkyLightLevel, r.skyLight, 1e-12);
            EXPECT_NEAR(g_DaylightLevel, r.sun, 1e-12);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(g_SunColor[k], r.sunColor[k], 1e-9);
                // Fog and sky carry a 3e-33 floor on top of the table value, and the two checks
                // below require them to stay strictly positive even in the all-black night rows.
                EXPECT_NEAR(g_FogColor[k], r.fog[k] + 3e-33, 1e-12);
                EXPECT_NEAR(g_SkyColor[k], r.sky[k] + 3e-33, 1e-12);
                EXPECT_GT(g_FogColor[k], 0);
                EXPECT_GT(g_SkyColor[k], 0);
            }
        }
    }
}

TEST_F(World, DaylightRepeatsEveryDay) {
    // 0.62 and 1.62 are the same time on successive days; the 1e-9 tolerance allows for rounding
    // when the fraction of 1.62 is taken.
    g_TimeOfTheDay = 0.62;
    UpdateDaylight();
    const double sun = g_DaylightLevel, sky = g_SkyColor[2], fog = g_FogColor[0];
    g_TimeOfTheDay = 1.62;
    UpdateDaylight();
    EXPECT_NEAR(g_DaylightLevel, sun, 1e-9);
    EXPECT_NEAR(g_SkyColor[2], sky, 1e-9);
    EXPECT_NEAR(g_FogColor[0], fog, 1e-9);
}

TEST_F(World, MidnightFogAndSkyAreBlackNotZero) {
    for (double t : {0.0, 1.0, 2.0}) {
        g_TimeOfTheDay = t;
        UpdateDaylight();
        // Whole days are checked exactly, so they must land on the hour-0 row with no
        // interpolation residue.
        EXPECT_EQ(g_AmbientLevel, 0.03);
        EXPECT_EQ(g_DaylightLevel, 0.0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(g_FogColor[k], 3e-33);
            EXPECT_EQ(g_SkyColor[k], 3e-33);
            EXPECT_EQ(g_SunColor[k], 0.0);
        }
    }
}

TEST_F(World, ClockAndSunAdvanceWithTheFrameTime) {
    struct Case {
        double t, frameMs;
        double sunX, sunY;
    };
    // The cases trace x = 5000 sin(2 pi t) and y = -5000 cos(2 pi t), with z fixed at -150. The
    // last case starts at 0.2499, and 100 ms adds 1e-4 of a day, so the sun is placed from the
    // advanced time 0.25.
    const Case cases[] = {
        {0.0, 0, 0, -5000},     // straight below at midnight
        {0.25, 0, 5000, 0},     // +X at 6 h
        {0.5, 0, 0, 5000},      // overhead at noon
        {0.75, 0, -5000, 0},    // -X at 18 h
        {0.2499, 100, 5000, 0}, // 100 ms is 1e-4 of a day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        qvResetScene();
        g_TimeOfTheDay = c.t;
        g_FrameTimeMs = c.frameMs;
        UpdateScene();
        // The clock advances 1e-6 of a day per millisecond of frame time.
        EXPECT_NEAR(g_TimeOfTheDay, c.t + c.frameMs * 1e-6, 1e-15);
        EXPECT_NEAR(g_SunPos.x, c.sunX, 1e-6);
        EXPECT_NEAR(g_SunPos.y, c.sunY, 1e-6);
        EXPECT_EQ(g_SunPos.z, -150);
    }
}

// ---- the scene's spheres --------------------------------------------------------------------

TEST_F(World, SphereDatabaseOrder) {
    g_TimeOfTheDay = 0.5;
    UpdateScene();
    // 21 is the sky, 16 world spheres and 4 head spheres.
    ASSERT_EQ(g_sDBcount, 21);

    const SphereRecord& sky = g_sDB[0];
    EXPECT_EQ(sky.uMaterial, 0x149u);
    EXPECT_EQ(sky.radius, 5000);
    // The sky sphere's green equals the current sky colour exactly.
    EXPECT_EQ(sky.G, g_SkyColor[1]);
    ExpectNear(sky.center, {0, 0, 0});

    struct Expected {
        uint32_t material;
        double R, G, B;
        Vec3d centre;
        double radius;
    };
    const Expected world[16] = {
        {0xEAE, 0.02, 0.02, 0.02, {0, -6371000.17, 0}, 6371000},  // sea
        {0x89E, 0.06, 0.06, 0.06, {0, 1.3, -2}, 0.5},             // glass ball
        {0, 0.6, 0.06, 0.06, {0, 0.5, 7}, 0.5},                   // red ball
        {0x12, 0.05, 0.05, 0.05, {0, 1.3, -7}, 0.5},              // mirror ball
        {0, 0.06, 0.6, 0.06, {7, 0.5, 0}, 0.5},                   // green ball
        {0, 0.6, 0.6, 0.06, {-7, 0.5, 0}, 0.5},                   // yellow ball
        {0x200, 0.6, 0.6, 0.45, {0, -1000, 0}, 1000},             // ground dome
        {0, 0.06, 0.9, 0.06, {2, -0.26, 30}, 0.2},                // traffic light
        {0, 0.9, 0.9, 0.06, {2, 0.34, 30}, 0.2},
        {0, 0.9, 0.06, 0.06, {2, 0.74, 30}, 0.2},
        {0x10, 0.9, 0.1, 0.1, {-7.7, 0.022, -0.78}, 0.05},        // small balls
        {0x12, 0.05, 0.05, 0.1, {-6.5, 0.022, -1}, 0.05},
        {0x12, 0.05, 0.05, 0.1, {-7.5, 0.022, -0.6}, 0.05},
        {0x12, 0.05, 0.05, 0.05, {-7.9, 0.022, -0.3}, 0.05},
        {0x12, 0.05, 0.05, 0.1, {-7.1, 0.022, -1.2}, 0.05},
        {0x92, 0.05, 0.45, 0.1, {-6.8, 0.022, -1.4}, 0.05},
    };
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i + 1);
        // g_sDB[0] is the sky, so world entry i sits at index i + 1.
        const SphereRecord& s = g_sDB[i + 1];
        EXPECT_EQ(s.uMaterial, world[i].material);
        EXPECT_EQ(s.R, world[i].R);
        EXPECT_EQ(s.G, world[i].G);
        EXPECT_EQ(s.B, world[i].B);
        EXPECT_EQ(s.radius, world[i].radius);
        ExpectNear(s.center, world[i].centre, 1e-9);
    }
    // Head, left eye, right eye, lamp.
    const double radii[4] = {0.1, 0.02, 0.02, 0.01};
    const uint32_t materials[4] = {0, MAT_MIRROR, MAT_MIRROR, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_sDB[17 + i].radius, radii[i]);
        EXPECT_EQ(g_sDB[17 + i].uMaterial, materials[i]);
    }
}

TEST_F(World, HiddenHeadAddsNoSpheres) {
    // Hiding the head drops all four head spheres, lamp included, even with the flashlight on; 17
    // is the sky plus the 16 world spheres.
    g_bShowHead = 0;
    g_bFlashlight = 1;
    UpdateScene();
    EXPECT_EQ(g_sDBcount, 17);
}

TEST_F(World, RasterModesBuildCubesAndNoLargeSpheres) {
    // Small pixel and depth buffers are handed to the globals before the raster light mode runs.
    std::vector<uint32_t> pixels(16), depths(16);
    g_uXYbuf = pixels.data();
    g_uZbuf = depths.data();
    g_iNumPixels = 16;
    g_uLightMode = ID_LIGHT_DISTANCE;
    qvResetScene();
    UpdateScene();
    EXPECT_EQ(g_sDBcount, 0);
    EXPECT_EQ(g_vDBcount, 46 + 16 * 18);  // doors, then 14 world spheres and the head's 4
    const VDBRecord& glass = g_vDB[46];   // the sky, sea and dome are absent
    // The glass ball's first cube corner is its centre (0, 1.3, -2) minus its radius 0.5 on each
    // axis; its colour 0.06 × 255 ≈ 15.3 gives 0x0F per channel.
    EXPECT_EQ(glass.uColor, 0x0F0F0Fu | VTX_STRIP_START | VTX_WIND_EVEN);
    ExpectNear(glass.pos, {-0.5, 0.8, -2.5});
    // Matrix pushes and pops during the build are balanced, leaving the stack at its base depth of
    // 1.
    EXPECT_EQ(g_MatrixStackTop, 1);
    // The globals are cleared before the vectors are destroyed, so no later test sees their freed
    // storage.
    g_uXYbuf = nullptr;
    g_uZbuf = nullptr;
}

// ---- portal doors ---------------------------------------------------------------------------

TEST_F(World, DoorsArePlacedOnceAndBuiltInOrder) {
    // g_bWorldInit ends at 0; two doors of 23 vertices fill records 0-45; and the 16 world spheres
    // are present without the sky or the head.
    CreateWorld();
    EXPECT_EQ(g_bWorldInit, 0);
    EXPECT_EQ(g_vDBcount, 46);
    EXPECT_EQ(g_sDBcount, 16);
    EXPECT_EQ(g_MatrixStackTop, 1);

    struct Door {
        int first;
        uint32_t faceMaterial, frame;
        PortalPlacement place;
        double turn;  // door 1 is turned by pi within its placement
    };
    const Door doors[2] = {
        {0, MAT_PORTAL0 | MAT_TRANSPARENT, 0x656505, {9.5, -0.06, -1.6, 0, 1.57, 0}, 0},
        {23, MAT_PORTAL1 | MAT_TRANSPARENT, 0x050575, {3.48, -0.2, 33.38, 0, -2.84, 0}, kPiD},
    };
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        const Door& door = doors[d];
        const PortalPlacement& p = g_Portals[d];
        EXPECT_EQ(p.x, door.place.x);
        EXPECT_EQ(p.y, door.place.y);
        EXPECT_EQ(p.z, door.place.z);
        EXPECT_EQ(p.rotX, door.place.rotX);
        EXPECT_EQ(p.rotY, door.place.rotY);
        EXPECT_EQ(p.rotZ, door.place.rotZ);

        // Each door's 23 vertices are a face strip at 0-3, a frame box at 4-19 and a marker
        // triangle at 20-22.
        const VDBRecord* v = &g_vDB[door.first];
        EXPECT_EQ(v[0].uColor, 0x010101u | VTX_STRIP_START | VTX_WIND_EVEN);
        EXPECT_EQ(v[1].uColor, 0x010101u | VTX_WIND_ODD);
        EXPECT_EQ(v[2].uColor, 0x010101u);
        EXPECT_EQ(v[0].uMaterial, door.faceMaterial);
        EXPECT_EQ(v[0].R, 1.0 / 255);
        EXPECT_EQ(v[4].uColor, door.frame | VTX_STRIP_START | VTX_WIND_EVEN);
        EXPECT_EQ(v[4].uMaterial, 0u);
        // Frame channels are the colour's bytes over 255, with blue as the low byte: 0x75 gives
        // 117/255.
        EXPECT_EQ(v[4].B, (door.frame & 0xFF) / 255.0);
        EXPECT_EQ(v[20].uColor, door.frame | VTX_STRIP_START);
        EXPECT_EQ(v[20].uMaterial, 0u);
        EXPECT_EQ(v[21].uColor, door.frame);

        // The face's top-left corner: (-0.6, 2.05, 0), turned, then placed.
        const double a = door.turn + door.place.rotY;
        // Turning (x, 0, 0) by a about Y gives (x cos a, 0, -x sin a); with x = -0.6 that is the
        // -0.6 cos a and +0.6 sin a used here.
        ExpectNear(v[0].pos, {door.place.x - 0.6 * std::cos(a), 2.05 + door.place.y,
                              door.place.z + 0.6 * std::sin(a)},
                   1e-9);
    }

    // Placements are set once: a later change survives the next frame.
    g_Portals[0].x = 20;
    qvResetScene();
    CreateWorld();
    EXPECT_EQ(g_Portals[0].x, 20);
    // The face follows the kept placement: x = 20 - 0.6 cos 1.57.
    EXPECT_NEAR(g_vDB[0].pos.x, 20 - 0.6 * std::cos(1.57), 1e-9);
}

TEST_F(World, DoorFaceIsSeenFromItsMarkersSide) {
    struct Case {
        int side;
        double normalZ;  // sign of the face normal in the door's frame
    };
    // Even sides give a face normal along -Z and odd ones along +Z, with -1 counted as odd.
    const Case cases[] = {{0, -1}, {2, -1}, {1, 1}, {3, 1}, {-1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        qvResetScene();
        g_uCurMaterial = MAT_PORTAL0 | MAT_TRANSPARENT;
        CreatePortalDoor(0x656505, c.side);
        ASSERT_EQ(g_vDBcount, 23);
        EXPECT_EQ(g_MatrixStackTop, 1);
        // On return the frame colour stays current and the material is reset to 0.
        EXPECT_EQ(g_uCurColor, 0x656505u);
        EXPECT_EQ(g_uCurMaterial, 0u);

        // Both face triangles share one normal along -Z or +Z.
        for (int j : {2, 3}) {
            const Vec3d n = TriangleNormal(j);
            EXPECT_NEAR(n.x, 0, 1e-12);
            EXPECT_NEAR(n.y, 0, 1e-12);
            EXPECT_GT(n.z * c.normalZ, 0);
        }
        // The marker lies in front of the face, on the viewer's right for an even side
        // (+X seen from -Z) and on the left for an odd one (+X seen from +Z).
        const Vec3d mid = {(g_vDB[20].pos.x + g_vDB[21].pos.x + g_vDB[22].pos.x) / 3,
                           (g_vDB[20].pos.y + g_vDB[21].pos.y + g_vDB[22].pos.y) / 3,
                           (g_vDB[20].pos.z + g_vDB[21].pos.z + g_vDB[22].pos.z) / 3};
        ExpectNear(mid, {0.45, 0.15, 0.2 * c.normalZ}, 1e-9);
        EXPECT_FALSE(g_vDB[20].uColor & (VTX_WIND_EVEN | VTX_WIND_ODD));  // two-sided
        // (0, 1.1, 0) lies in the face plane z = 0, so a positive dot product means the marker is
        // on the side the face normal points to.
        EXPECT_GT(Dot(TriangleNormal(2), Sub(mid, {0, 1.1, 0})), 0);
        // The frame box stands behind the face.
        for (int i = 4; i < 20; ++i) EXPECT_LE(g_vDB[i].pos.z * c.normalZ, 0) << i;
    }
}

TEST_F(World, DoorFrameBoxStandsJustBehindTheFace) {
    // Corners of the box (-0.75, 0, 1e-10) + (1.5, 2.2, 0.4) in the library's order: faces
    // z0, y1, z1, then x0, y0, x1. Door 1 is the same turned by pi about Y.
    const double x0 = -0.75, x1 = 0.75, y0 = 0, y1 = 2.2, z0 = 1e-10, z1 = 0.4 + 1e-10;
    const Vec3d corners[16] = {
        {x0, y0, z0}, {x1, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x0, y1, z1}, {x1, y1, z1},
        {x0, y0, z1}, {x1, y0, z1}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z0}, {x0, y0, z1},
        {x1, y0, z0}, {x1, y0, z1}, {x1, y1, z0}, {x1, y1, z1},
    };
    // Each group of eight records is one strip: six flagged vertices, then two records left with
    // colour 0 and no flags.
    const uint32_t bits[16] = {
        VTX_STRIP_START | VTX_WIND_EVEN, VTX_WIND_ODD, VTX_WIND_EVEN, VTX_WIND_ODD,
        VTX_WIND_EVEN, VTX_WIND_ODD, 0, 0,
        VTX_STRIP_START | VTX_WIND_EVEN, VTX_WIND_ODD, VTX_WIND_EVEN, VTX_WIND_ODD,
        VTX_WIND_EVEN, VTX_WIND_ODD, 0, 0,
    };
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        qvResetScene();
        CreatePortalDoor(0x050575, side);
        // Side 1 is turned by pi about Y, which negates x and z; cos pi is exactly -1 and sin pi ≈
        // 1.2e-16, so 1e-15 is tolerance enough.
        const double turn = side ? -1 : 1;
        for (int k = 0; k < 16; ++k) {
            const VDBRecord& v = g_vDB[4 + k];
            ExpectNear(v.pos, {turn * corners[k].x, corners[k].y, turn * corners[k].z}, 1e-15);
            // The two trailing records of each strip have no colour at all, not the frame colour.
            EXPECT_EQ(v.uColor, bits[k] ? 0x050575u | bits[k] : 0u) << k;
            if (bits[k]) {
                EXPECT_EQ(v.uMaterial, 0u) << k;
                EXPECT_EQ(v.R, 5 / 255.0) << k;
                EXPECT_EQ(v.G, 5 / 255.0) << k;
                EXPECT_EQ(v.B, 0x75 / 255.0) << k;
            }
        }
    }
}

// ---- camera ---------------------------------------------------------------------------------

TEST_F(World, CameraBasisIsRollPitchYaw) {
    const double h = kPiD / 2;
    struct Case {
        double yaw, pitch, roll;
        Vec3d right, up, forward;
    };
    // Expected rows are right, up and forward after yaw, then pitch, then roll; for example, yaw
    // pi/2 with pitch pi/2 points forward down and puts up along +X.
    const Case cases[] = {
        {0, 0, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {h, 0, 0, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},   // yaw turns towards +X
        {0, h, 0, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   // positive pitch looks down
        {0, 0, h, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {h, h, 0, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        {h, 0, h, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},    // the roll applies in the view's frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch << " " << c.roll);
        g_Yaw = c.yaw;
        g_Pitch = c.pitch;
        g_Roll = c.roll;
        UpdateCamera();
        ExpectNear(Row(g_CamBasis, 0), c.right);
        ExpectNear(Row(g_CamBasis, 1), c.up);
        ExpectNear(Row(g_CamBasis, 2), c.forward);
    }
}

TEST_F(World, PixelAngleHalvesTheWidthAsAnInteger) {
    g_Fov = 1.2;
    // 481 and 480 give the same angle because the half width is taken in integers (481 / 2 = 240),
    // so both give tan(1.2 / 2) / 240.
    for (int width : {481, 480}) {
        g_iWidth = width;
        UpdateCamera();
        EXPECT_EQ(g_PixelAngle, std::tan(0.6) / 240);
    }
}

TEST_F(World, EyeAndHeadSpheresFollowTheCamera) {
    struct Case {
        uint8_t flashlight;
        uint32_t lampMaterial;
        double R, G, B;
    };
    // With the flashlight, the lamp is emissive, casts no shadow and is coloured 170, 140, 120;
    // without it, the lamp is a plain sphere of colour 0.8, 0.2, 0.1.
    const Case cases[] = {{1, MAT_EMISSIVE | MAT_NOSHADOW, 170, 140, 120}, {0, 0, 0.8, 0.2, 0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flashlight));
        qvResetScene();
        g_CamPos = {1, 2, 3};
        g_Yaw = kPiD / 2;  // right (0, 0, -1), up (0, 1, 0), forward (1, 0, 0)
        g_bFlashlight = c.flashlight;
        UpdateCamera();
        // The eye is the camera + 0.1 forward + 0.015 up = (1.1, 2.015, 3).
        ExpectNear(g_EyePos, {1.1, 2.015, 3});
        // Only the four head spheres exist, since the scene was reset and only the camera was
        // updated.
        ASSERT_EQ(g_sDBcount, 4);
        ExpectNear(g_sDB[0].center, {1, 2, 3});
        EXPECT_EQ(g_sDB[0].B, 0.69);
        // The eyes are 0.08 forward, 0.015 up and 0.03 to either side; right is -Z here, so the
        // left eye is at z 3.03.
        ExpectNear(g_sDB[1].center, {1.08, 2.015, 3.03});  // left eye
        ExpectNear(g_sDB[2].center, {1.08, 2.015, 2.97});  // right eye
        // The lamp is 0.11 forward and 0.02 down.
        ExpectNear(g_sDB[3].center, {1.11, 1.98, 3});      // lamp
        EXPECT_EQ(g_sDB[3].uMaterial, c.lampMaterial);
        EXPECT_EQ(g_sDB[3].R, c.R);
        EXPECT_EQ(g_sDB[3].G, c.G);
        EXPECT_EQ(g_sDB[3].B, c.B);
        // Every head sphere fits within 0.122 of the camera; the lamp is the tightest fit, at
        // sqrt(0.11² + 0.02²) ≈ 0.1118 plus its radius 0.01 ≈ 0.1218.
        for (int i = 0; i < 4; ++i)
            EXPECT_LE(Dist(g_sDB[i].center, g_CamPos) + g_sDB[i].radius, 0.122);
    }
}

}  // namespace
}  // namespace quvarin
