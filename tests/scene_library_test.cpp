/*
 * Tests the scene library through its globals: the group stack and its vertex and sphere marks,
 * the rotations and translations that act on the current group's records, box strips, spheres in
 * ray-trace and raster light modes, reset, and the triangle walk over vertex strips. The fixture
 * starts each case from a reset headless platform in ray-trace light mode, where spheres go into
 * g_sDB. Death tests check the exact fatal text on stack or capacity overflow. Raster cases point
 * g_uXYbuf and g_uZbuf at local vectors and set them back to null before the vectors are
 * destroyed.
 */
#include "walkthrough/scene/scene_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "tests/test_support.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"

namespace quvarin {
namespace {

// Quarter turns are built from this, so a rotated unit axis lands within about 1e-16 of another
// axis.
constexpr double kPiD = 3.141592653589793;

class SceneLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        plat::headless::Reset();
        // Ray-trace mode is chosen before the reset, so spheres become sphere records and the
        // reset leaves the raster buffers alone.
        g_uLightMode = ID_LIGHT_RAYTRACE;
        qvResetScene();
    }
};

using SceneLibraryDeathTest = SceneLibrary;

Vec3d Sub(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d Cross(Vec3d a, Vec3d b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Normal of triangle j by the renderer's edge order: the even-position edge swap.
Vec3d TriangleNormal(int j) {
    // With VTX_WIND_EVEN on the first record, w is 1: e1 becomes v[j-1]-v[j] and e2 becomes
    // v[j-2]-v[j]. That swap flips the cross product, so even-position triangles of a strip still
    // face the same way as odd ones.
    const int w = (g_vDB[j - 2].uColor & VTX_WIND_EVEN) ? 1 : 0;
    const Vec3d e1 = Sub(g_vDB[j - 2 + w].pos, g_vDB[j].pos);
    const Vec3d e2 = Sub(g_vDB[j - 1 - w].pos, g_vDB[j].pos);
    return Cross(e1, e2);
}

// The 1e-12 tolerance absorbs cos(pi/2) residues from the quarter-turn rotations.
void ExpectNear(Vec3d a, Vec3d b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// ---- group stack --------------------------------------------------------------------------

TEST_F(SceneLibrary, FourteenNestedPushesSucceed) {
    // After a reset the top is 1, the outermost group, so 14 pushes reach 15, the deepest level
    // allowed.
    for (int i = 0; i < 14; ++i) qvPushMatrixStack();
    EXPECT_EQ(g_MatrixStackTop, 15);
    for (int i = 0; i < 14; ++i) qvPopMatrixStack();
    EXPECT_EQ(g_MatrixStackTop, 1);
}

TEST_F(SceneLibraryDeathTest, FifteenthPushIsFatal) {
    for (int i = 0; i < 14; ++i) qvPushMatrixStack();
    EXPECT_FATAL(qvPushMatrixStack(), kErrPushOverflow);
}

TEST_F(SceneLibraryDeathTest, PopOfOutermostGroupIsFatal) {
    // At the outermost group a pop is fatal; a push then pop returns to that level, so the second
    // pop fails the same way.
    EXPECT_FATAL(qvPopMatrixStack(), kErrPopUnderflow);
    qvPushMatrixStack();
    qvPopMatrixStack();
    EXPECT_FATAL(qvPopMatrixStack(), kErrPopUnderflow);
}

TEST_F(SceneLibrary, FatalTextsAreTheSystemsOwn) {
    // These texts are matched literally, prefixes included, because EXPECT_FATAL compares against
    // them.
    EXPECT_STREQ(kErrPushOverflow, "L277 qvPushMatrixStack overflow");
    EXPECT_STREQ(kErrPopUnderflow, "qvPushMatrixStack underwflow");
    EXPECT_STREQ(kErrBoxOverflow, "g_vDB overflow in qvCreateBox()");
    EXPECT_STREQ(kErrSphereOverflow, "L350. g_sDB overflow in qvCreateSphere()");
    EXPECT_STREQ(kErrVertexOverflowFirst, "L140 g_vDB overflow");
    EXPECT_STREQ(kErrVertexOverflowNext, "L143 g_vDB overflow");
}

TEST_F(SceneLibrary, EmptyPushPopKeepsMarks) {
    // A box writes 16 vertex records, so the push after it sets the vertex mark to 16 and the
    // sphere mark to 0.
    qvCreateBox(0, 0, 0, 1, 1, 1);
    qvPushMatrixStack();
    qvCreateSphere(0, 1, 1, 1, 0, 0, 0, 1);
    qvCreateBox(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(g_vDBmark, 16);
    EXPECT_EQ(g_sDBmark, 0);
    qvPushMatrixStack();
    // An empty inner group's pop restores the enclosing group's marks, 16 and 0, unchanged by the
    // records added after the outer push.
    qvPopMatrixStack();
    EXPECT_EQ(g_vDBmark, 16);
    EXPECT_EQ(g_sDBmark, 0);
    qvPopMatrixStack();
    EXPECT_EQ(g_vDBmark, 0);
    EXPECT_EQ(g_sDBmark, 0);
}

// ---- transforms -----------------------------------------------------------------------------

TEST_F(SceneLibrary, TransformsOfAnEmptyGroupChangeNothing) {
    // Both primitives come before the push, so transforms inside the new, empty group must leave
    // every earlier record bit for bit.
    qvCreateBox(1, 2, 3, 1, 1, 1);
    qvCreateSphere(0, 1, 1, 1, 4, 5, 6, 1);
    std::vector<Vec3d> before;
    for (int i = 0; i < g_vDBcount; ++i) before.push_back(g_vDB[i].pos);
    qvPushMatrixStack();
    qvRotate(0.3, 0.4, 0.5);
    qvTranslate(7, 8, 9);
    qvPopMatrixStack();
    for (int i = 0; i < g_vDBcount; ++i) {
        EXPECT_EQ(g_vDB[i].pos.x, before[i].x);
        EXPECT_EQ(g_vDB[i].pos.y, before[i].y);
        EXPECT_EQ(g_vDB[i].pos.z, before[i].z);
    }
    EXPECT_EQ(g_sDB[0].center.x, 4);
    EXPECT_EQ(g_sDB[0].center.y, 5);
    EXPECT_EQ(g_sDB[0].center.z, 6);
}

TEST_F(SceneLibrary, RotationAxesApplyXThenYThenZ) {
    struct Case {
        double ax, ay, az;
        Vec3d in, out;
    };
    const double h = kPiD / 2;
    const Case cases[] = {
        {h, 0, 0, {0, 1, 0}, {0, 0, 1}},   // about X: +Y to +Z
        {0, h, 0, {0, 0, 1}, {1, 0, 0}},   // about Y: +Z to +X
        {0, 0, h, {1, 0, 0}, {0, 1, 0}},   // about Z: +X to +Y
        {h, h, 0, {0, 1, 0}, {1, 0, 0}},   // X first, then Y
        {0, h, h, {0, 0, 1}, {0, 1, 0}},   // Y first, then Z
        {h, 0, h, {0, 1, 0}, {0, 0, 1}},   // X turns it off the Z plane
    };
    for (const Case& c : cases) {
        qvResetScene();
        qvCreateSphere(0, 1, 1, 1, c.in.x, c.in.y, c.in.z, 1);
        // A box with zero size puts all 16 records on the point, so record 0 checks the vertex
        // path beside the sphere centre.
        qvCreateBox(c.in.x, c.in.y, c.in.z, 0, 0, 0);
        // For h, h, 0 with input +Y: X turns it to +Z, then Y turns +Z to +X, giving 1, 0, 0.
        qvRotate(c.ax, c.ay, c.az);
        SCOPED_TRACE(testing::Message() << c.ax << " " << c.ay << " " << c.az);
        ExpectNear(g_sDB[0].center, c.out);
        ExpectNear(g_vDB[0].pos, c.out);
    }
}

TEST_F(SceneLibrary, TransformsNestFromTheInnermostGroupOutwards) {
    qvCreateSphere(0, 1, 1, 1, 5, 0, 0, 1);  // outside both groups
    qvPushMatrixStack();
    qvCreateSphere(0, 1, 1, 1, 0, 0, 1, 1);  // outer group
    qvPushMatrixStack();
    qvCreateBox(0, 0, 2, 0, 0, 0);            // inner group
    qvTranslate(0, 1, 0);
    qvPopMatrixStack();
    // The inner pop hands its box to the outer group: the marks return to 0 vertices and 1 sphere,
    // taken at the outer push.
    EXPECT_EQ(g_vDBmark, 0);
    EXPECT_EQ(g_sDBmark, 1);
    // The box, now at 0, 1, 2, turns to 2, 1, 0 and then moves to 12, 1, 0; the outer sphere goes
    // from 0, 0, 1 to 1, 0, 0 and then 11, 0, 0. The first sphere predates the outer push and
    // stays at 5, 0, 0.
    qvRotate(0, kPiD / 2, 0);                 // turns +Z to +X
    qvTranslate(10, 0, 0);
    qvPopMatrixStack();
    ExpectNear(g_sDB[0].center, {5, 0, 0});
    ExpectNear(g_sDB[1].center, {11, 0, 0});
    for (int i = 0; i < 16; ++i) ExpectNear(g_vDB[i].pos, {12, 1, 0});
}

// ---- boxes ----------------------------------------------------------------------------------

TEST_F(SceneLibrary, BoxHasTwelveOutwardOneSidedTriangles) {
    // The first box fills records 0 to 15, so the box under test occupies 16 to 31.
    qvCreateBox(-1, -1, -1, 1, 1, 1);  // a box before shifts the indices
    g_uCurColor = 0x123456;
    g_uCurMaterial = MAT_MIRROR;
    g_CurColor[0] = 0.1;
    g_CurColor[1] = 0.2;
    g_CurColor[2] = 0.3;
    qvCreateBox(2, 3, 4, 1, 2, 3);
    EXPECT_EQ(g_vDBcount, 32);
    // The corner 2, 3, 4 plus half the sizes 1, 2, 3 gives this centre.
    const Vec3d centre = {2.5, 4, 5.5};
    std::vector<int> ids;
    ForEachTriangle([&](int j) {
        if (j < 16) return;
        ids.push_back(j);
        const VDBRecord& first = g_vDB[j - 2];
        EXPECT_EQ(first.uColor & VTX_COLOR_MASK, 0x123456u);
        EXPECT_TRUE(first.uColor & (VTX_WIND_EVEN | VTX_WIND_ODD)) << j;
        EXPECT_EQ(first.uMaterial, MAT_MIRROR);
        EXPECT_EQ(first.B, 0.3);
        const Vec3d mid = {(g_vDB[j - 2].pos.x + g_vDB[j - 1].pos.x + g_vDB[j].pos.x) / 3,
                           (g_vDB[j - 2].pos.y + g_vDB[j - 1].pos.y + g_vDB[j].pos.y) / 3,
                           (g_vDB[j - 2].pos.z + g_vDB[j - 1].pos.z + g_vDB[j].pos.z) / 3};
        // Each triangle's normal must point away from the box centre, toward its own centroid.
        EXPECT_GT(Dot(TriangleNormal(j), Sub(mid, centre)), 0) << "triangle " << j;
    });
    // Two 8-record strips, 16 to 23 and 24 to 31, give six triangles each, their last records
    // numbered from the third record onward.
    EXPECT_EQ(ids, (std::vector<int>{18, 19, 20, 21, 22, 23, 26, 27, 28, 29, 30, 31}));
    // A triangle takes its colour from its first record j-2, so the last two records of each
    // strip, never a triangle's first, carry 0.
    for (int k : {6, 7, 14, 15}) EXPECT_EQ(g_vDB[16 + k].uColor, 0u);
}

TEST_F(SceneLibrary, BoxCapacityBound) {
    // 79983 plus the box's 16 records gives 79999, the full vertex database.
    g_vDBcount = 79983;
    qvCreateBox(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(g_vDBcount, 79999);
}

TEST_F(SceneLibraryDeathTest, BoxBeyondCapacityIsFatal) {
    // 79984 plus 16 would reach 80000, one record past capacity.
    g_vDBcount = 79984;
    EXPECT_FATAL(qvCreateBox(0, 0, 0, 1, 1, 1), kErrBoxOverflow);
}

// ---- spheres --------------------------------------------------------------------------------

TEST_F(SceneLibraryDeathTest, SphereCapacityInRayTraceMode) {
    // In ray-trace mode a sphere adds only a sphere record, so 999 fill g_sDB while g_vDBcount
    // stays 0.
    for (int i = 0; i < 999; ++i) qvCreateSphere(MAT_GLOSSY, 0.1, 0.2, 0.3, i, 2, 3, 0.5);
    EXPECT_EQ(g_sDBcount, 999);
    const SphereRecord& last = g_sDB[998];
    EXPECT_EQ(last.center.x, 998);
    EXPECT_EQ(last.radius, 0.5);
    EXPECT_EQ(last.uMaterial, MAT_GLOSSY);
    EXPECT_EQ(g_vDBcount, 0);
    EXPECT_FATAL(qvCreateSphere(0, 1, 1, 1, 0, 0, 0, 1), kErrSphereOverflow);
}

TEST_F(SceneLibrary, RasterSphereBecomesACube) {
    struct Case {
        double R, G, B, radius;
        int records;
        uint32_t colour;
    };
    // 0.6 times 255 is 153 and 0.06 times 255 is 15.3, truncated to 15. A radius of 100 or NaN
    // adds nothing and leaves the reset grey 0x808080.
    const Case cases[] = {
        {0.6, 0.06, 0.06, 99.9, 16, 0x990F0F},  // bytes 153, 15, 15
        {0.6, 0.06, 0.06, 100, 0, 0x808080},    // too large: nothing
        {0.6, 0.06, 0.06, NAN, 0, 0x808080},
        {170, 140, 120, 0.01, 16, 0xFFFFFF},    // the lit lamp: bytes saturate, no strip bits
    };
    g_uLightMode = ID_LIGHT_EMISSION;
    // The raster reset writes these buffers, so they must point at live memory first.
    std::vector<uint32_t> pixels(4, 7), depths(4, 7);
    g_uXYbuf = pixels.data();
    g_uZbuf = depths.data();
    g_iNumPixels = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        qvResetScene();
        g_uCurMaterial = MAT_CHECKER;
        // The cube's records take g_uCurMaterial, MAT_CHECKER, not the sphere's material argument.
        qvCreateSphere(MAT_MIRROR, c.R, c.G, c.B, 1, 2, 3, c.radius);
        EXPECT_EQ(g_sDBcount, 0);
        EXPECT_EQ(g_vDBcount, c.records);
        EXPECT_EQ(g_uCurColor, c.colour);
        if (!c.records) continue;
        EXPECT_EQ(g_CurColor[0], c.R);
        EXPECT_EQ(g_CurColor[1], c.G);
        EXPECT_EQ(g_CurColor[2], c.B);
        EXPECT_EQ(g_vDB[0].uColor, c.colour | VTX_STRIP_START | VTX_WIND_EVEN);
        EXPECT_EQ(g_vDB[0].uMaterial, MAT_CHECKER);
        // The cube spans the centre minus the radius at record 0 to the centre plus the radius at
        // record 15.
        ExpectNear(g_vDB[0].pos, {1 - c.radius, 2 - c.radius, 3 - c.radius});
        ExpectNear(g_vDB[15].pos, {1 + c.radius, 2 + c.radius, 3 + c.radius});
    }
    g_uXYbuf = nullptr;
    g_uZbuf = nullptr;
}

TEST_F(SceneLibrary, RasterSphereColourBytesSaturateForAnyComponent) {
    struct Case {
        double c;
        uint32_t byte;
    };
    const Case cases[] = {
        {0.6, 153},       {1.0, 255},     {-0.5, 0}, {1e300, 255}, {-1e300, 0},
        {INFINITY, 255},  {-INFINITY, 0}, {NAN, 0},  {8.5e6, 255}, {2.2e9, 255},
    };
    g_uLightMode = ID_LIGHT_EMISSION;
    std::vector<uint32_t> pixels(4), depths(4);
    g_uXYbuf = pixels.data();
    g_uZbuf = depths.data();
    g_iNumPixels = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        qvResetScene();
        qvCreateSphere(0, c.c, 0.2, c.c, 0, 0, 0, 1);
        // Green 0.2 gives 51; the other two bytes saturate: negatives and NaN give 0, large values
        // give 255, 2.2e9 included.
        EXPECT_EQ(g_uCurColor, (c.byte << 16) | (51u << 8) | c.byte);
    }
    g_uXYbuf = nullptr;
    g_uZbuf = nullptr;
}

// ---- reset ----------------------------------------------------------------------------------

TEST_F(SceneLibrary, ResetClearsBuffersOnlyInRasterModes) {
    std::vector<uint32_t> pixels(6, 0xABCDEF), depths(6, 99);
    g_uXYbuf = pixels.data();
    g_uZbuf = depths.data();
    // Five of six entries: the untouched sixth shows that the reset clears exactly g_iNumPixels
    // entries, pixels to 0 and depths to 1.
    g_iNumPixels = 5;
    g_uLightMode = ID_LIGHT_RAYTRACE;
    qvResetScene();
    EXPECT_EQ(pixels, std::vector<uint32_t>(6, 0xABCDEF));
    EXPECT_EQ(depths, std::vector<uint32_t>(6, 99));
    g_uLightMode = ID_LIGHT_NORMAL;
    qvResetScene();
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0xABCDEF}));
    EXPECT_EQ(depths, (std::vector<uint32_t>{1, 1, 1, 1, 1, 99}));
    g_uXYbuf = nullptr;
    g_uZbuf = nullptr;
}

TEST_F(SceneLibrary, ResetEmptiesDatabasesAndCurrentState) {
    qvCreateBox(0, 0, 0, 1, 1, 1);
    qvCreateSphere(0, 1, 1, 1, 0, 0, 0, 1);
    qvPushMatrixStack();
    qvPushMatrixStack();
    g_uCurColor = 0x123456;
    g_uCurMaterial = MAT_SKY;
    g_CurColor[1] = 0.9;
    qvResetScene();
    EXPECT_EQ(g_vDBcount, 0);
    EXPECT_EQ(g_sDBcount, 0);
    EXPECT_EQ(g_vDBmark, 0);
    EXPECT_EQ(g_sDBmark, 0);
    EXPECT_EQ(g_MatrixStackTop, 1);
    EXPECT_EQ(g_uCurColor, 0x808080u);
    EXPECT_EQ(g_uCurMaterial, 0u);
    // Each channel of the current colour returns to 0.5, matching the grey 0x808080.
    for (double c : g_CurColor) EXPECT_EQ(c, 0.5);
}

// ---- strips and vertex appends --------------------------------------------------------------

TEST_F(SceneLibrary, TrianglesNeverJoinStrips) {
    struct Case {
        std::vector<int> strips;  // lengths
        std::vector<int> ids;
    };
    const Case cases[] = {
        {{3}, {2}},
        {{4}, {2, 3}},
        {{3, 3}, {2, 5}},
        {{3, 5, 3}, {2, 5, 6, 7, 10}},
        {{8, 8}, {2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15}},
        // A strip start on one of the last two records: nothing past the count.
        {{3, 1}, {2}},
        {{3, 2}, {2}},
        {{4, 2}, {2, 3}},
    };
    for (const Case& c : cases) {
        qvResetScene();
        // Each strip marks its first record with VTX_STRIP_START. A triangle is reported at j only
        // when j-2 and j-1 belong to the same strip: for lengths 3, 5, 3 the strips 0 to 2, 3 to 7
        // and 8 to 10 give 2; 5, 6, 7; and 10.
        for (int len : c.strips)
            for (int k = 0; k < len; ++k)
                AppendVertex(k == 0 ? VTX_STRIP_START : 0, 0, 0, 0, 0, {0, 0, 0},
                             kErrVertexOverflowNext);
        std::vector<int> ids;
        ForEachTriangle([&](int j) { ids.push_back(j); });
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(SceneLibrary, TriangleWalkStopsWhenAskedTo) {
    qvCreateBox(0, 0, 0, 1, 1, 1);
    std::vector<int> ids;
    // Returning false stops the walk: at j 4 the callback returns false, so 2, 3 and 4 are all
    // that is seen.
    ForEachTriangle([&](int j) {
        ids.push_back(j);
        return j < 4;
    });
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 4}));
}

TEST_F(SceneLibraryDeathTest, VertexAppendFillsToTheLastRecordThenIsFatal) {
    g_vDBcount = 79998;
    // From 79998 one append reaches the last record, 79999; the next append, whatever its fatal
    // text, fails with the text its caller passes.
    AppendVertex(0x010101 | VTX_STRIP_START, MAT_PORTAL1, 0.1, 0.2, 0.3, {1, 2, 3},
                 kErrVertexOverflowFirst);
    EXPECT_EQ(g_vDBcount, 79999);
    EXPECT_EQ(g_vDB[79998].uColor, 0x010101u | VTX_STRIP_START);
    EXPECT_EQ(g_vDB[79998].uMaterial, MAT_PORTAL1);
    EXPECT_EQ(g_vDB[79998].G, 0.2);
    EXPECT_EQ(g_vDB[79998].pos.z, 3);
    EXPECT_FATAL(AppendVertex(0, 0, 0, 0, 0, {0, 0, 0}, kErrVertexOverflowNext),
                 kErrVertexOverflowNext);
    EXPECT_FATAL(AppendVertex(0, 0, 0, 0, 0, {0, 0, 0}, kErrVertexOverflowFirst),
                 kErrVertexOverflowFirst);
}

}  // namespace
}  // namespace quvarin
