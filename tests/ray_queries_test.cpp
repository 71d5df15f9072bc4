/*
 * Tests the ray queries: sphere and triangle intersection, the nearest-hit search in both its
 * plain-loop and lane forms, and the portal transforms of rays and of the person. Fixtures fill
 * the global sphere and vertex databases (SmallWorld with a few shapes whose numbers are exact in
 * binary, RealWorld with the start world), set g_EyePos, and then call PrepareFrameTerms. That
 * call must follow any change to the scene or the eye: FindNearestHitLanes declines while its
 * terms are stale. Most comparisons go through SameBits, so the lane search must give the very
 * same bits as FindNearestHitReference, not merely close values.
 */
#include "walkthrough/render/ray_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"
#include "tests/start_world.h"

namespace quvarin {
namespace {

constexpr double kPiD = 3.141592653589793;

// Returns a + s * b. It steps along a ray: Add(o, h.dist, d) is the point where a hit lies.
Vec3d Add(Vec3d a, double s, Vec3d b) { return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z}; }
Vec3d Scale(double s, Vec3d v) { return {s * v.x, s * v.y, s * v.z}; }
Vec3d Sub(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Divides by the length, so a zero vector gives NaN components; RayMix::Direction rejects
// near-zero samples before calling this.
Vec3d Unit(Vec3d a) {
    const double l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}
// For failure messages only; std::to_string prints six decimals, so vectors that differ in their
// last bits print alike.
std::string Str(Vec3d v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) +
           ")";
}

// The three outputs of a nearest-hit query: distance along the ray, record id (-1 on a miss) and
// the HIT_ kind.
struct Hit {
    double dist;
    int id;
    uint8_t kind;
};

// Distances are compared by their bytes, not with ==, so 0.0 and -0.0 count as different and two
// NaNs with equal bits count as the same.
bool SameBits(const Hit& a, const Hit& b) {
    return std::memcmp(&a.dist, &b.dist, sizeof(double)) == 0 && a.id == b.id && a.kind == b.kind;
}

// Wraps FindNearestHit. The Hit starts at zeros, so any field the call leaves alone reads as 0.
Hit Nearest(int prevId, uint8_t prevKind, int useOrigin, Vec3d o, Vec3d d) {
    Hit h{0, 0, 0};
    FindNearestHit(prevId, prevKind, useOrigin, o, d, h.dist, h.id, h.kind);
    return h;
}

// The same call on the reference plain loop, which every faster search is checked against.
Hit NearestReference(int prevId, uint8_t prevKind, int useOrigin, Vec3d o, Vec3d d) {
    Hit h{0, 0, 0};
    FindNearestHitReference(prevId, prevKind, useOrigin, o, d, h.dist, h.id, h.kind);
    return h;
}

// Appends one strip. The first point gets VTX_STRIP_START plus firstBits, the second gets
// secondBits, and the rest get no flag bits. SmallWorld puts VTX_WIND_EVEN on the first point and
// VTX_WIND_ODD on the second.
void AppendStrip(std::initializer_list<Vec3d> points, uint32_t firstBits, uint32_t secondBits) {
    int k = 0;
    for (Vec3d p : points) {
        uint32_t bits = k == 0 ? VTX_STRIP_START | firstBits : k == 1 ? secondBits : 0;
        AppendVertex(0x808080 | bits, 0, 0.5, 0.5, 0.5, p, kErrVertexOverflowNext);
        ++k;
    }
}

// A small world whose numbers are exact in binary:
//   sphere 0: unit sphere at the origin; sphere 1: radius 1 at (5.5, 0.5, -1), touching z = 0
//   from below under triangle 6; sphere 2: radius 1 at (0, 5, 0).
//   triangles 2 and 3: one-sided unit square x 10..11, y 0..1 in z = 0, seen from +Z, sharing
//   the edge from (10, 1) to (11, 0); triangle 6: two-sided, (5, 0), (5, 2), (7, 0) in z = 0.
class SmallWorld : public ::testing::Test {
protected:
    // The eye is set before PrepareFrameTerms because the stored sphere terms are taken relative
    // to it (see PrimarySphereTestUsesTheStoredCameraTerms).
    void SetUp() override {
        g_uLightMode = ID_LIGHT_RAYTRACE;
        Build(0);
        g_EyePos = {0, 0, -5};
        PrepareFrameTerms();
    }
    // The scene, moved dx along X, into the emptied databases.
    static void Build(double dx) {
        // The databases start out empty, so ids begin at 0. Spheres are 0, 1 and 2. The square's
        // four vertices close triangles 2 and 3, and the next strip's vertices 4 to 6 close
        // triangle 6.
        qvResetScene();
        qvCreateSphere(0, 1, 1, 1, dx, 0, 0, 1);
        qvCreateSphere(0, 1, 1, 1, dx + 5.5, 0.5, -1, 1);
        qvCreateSphere(0, 1, 1, 1, dx, 5, 0, 1);
        AppendStrip({{dx + 10, 0, 0}, {dx + 10, 1, 0}, {dx + 11, 0, 0}, {dx + 11, 1, 0}},
                    VTX_WIND_EVEN, VTX_WIND_ODD);
        AppendStrip({{dx + 5, 0, 0}, {dx + 5, 2, 0}, {dx + 7, 0, 0}}, 0, 0);
    }
};

TEST_F(SmallWorld, FrameTermsFollowTheWindingSwap) {
    const SphereRecord& s = g_sDB[1];
    EXPECT_EQ(s.radius2, 1.0);
    // oc is the eye minus the centre: (0, 0, -5) - (5.5, 0.5, -1) = (-5.5, -0.5, -4).
    EXPECT_EQ(s.oc.x, -5.5);
    EXPECT_EQ(s.oc.y, -0.5);
    EXPECT_EQ(s.oc.z, -4.0);
    // c0 is |oc|² minus the squared radius, worked here as 45.5.
    EXPECT_EQ(s.c0, 30.25 + 0.25 + 16 - 1);
    // Both triangles of the wound strip face +Z; the unwound triangle gets e1 x e2 as it is.
    const struct {
        int j;
        Vec3d n;
    } cases[] = {{2, {0, 0, 1}}, {3, {0, 0, 1}}, {6, {0, 0, -1}}};
    for (const auto& c : cases) {
        // A triangle's terms live in the record of its first vertex, g_vDB[j - 2]. The normals
        // compare equal to exact unit vectors, so they are stored normalised.
        const Vec3d n = g_vDB[c.j - 2].n;
        EXPECT_EQ(n.x, c.n.x) << "triangle " << c.j;
        EXPECT_EQ(n.y, c.n.y) << "triangle " << c.j;
        EXPECT_EQ(n.z, c.n.z) << "triangle " << c.j;
    }
    // Even position: e1 runs to vertex j-1; odd position: to vertex j-2.
    EXPECT_EQ(g_vDB[0].e1.x, -1.0);
    // Triangle 2 (even): (10, 1) - (11, 0) = (-1, 1). Triangle 3 (odd): (10, 1) - (11, 1) = (-1,
    // 0).
    EXPECT_EQ(g_vDB[0].e1.y, 1.0);
    EXPECT_EQ(g_vDB[1].e1.x, -1.0);
    EXPECT_EQ(g_vDB[1].e1.y, 0.0);
}

TEST_F(SmallWorld, SphereDistanceAndBlocking) {
    struct Case {
        const char* name;
        Vec3d o, d;
        bool hit;
        double t;
        bool blocks;
    };
    const Case cases[] = {
        {"inside at the centre", {0, 0, 0}, {1, 0, 0}, true, 1, true},
        {"inside off the centre", {0.5, 0, 0}, {1, 0, 0}, true, 0.5, true},
        {"on the surface pointing out", {1, 0, 0}, {1, 0, 0}, false, 0, false},
        {"on the surface pointing in", {1, 0, 0}, {-1, 0, 0}, true, 2, true},
        {"in front", {0, 0, -5}, {0, 0, 1}, true, 4, true},
        {"entirely behind", {0, 0, 5}, {0, 0, 1}, false, 0, false},
        {"beside", {0, 2, -5}, {0, 0, 1}, false, 0, false},
        {"tangent", {0, 1, -5}, {0, 0, 1}, true, 5, true},
    };
    for (const Case& c : cases) {
        // t starts at -7, so a miss that still writes t fails the second check. With useOrigin 1
        // the passed origin is used. For "in front" the near side is at z = -1, 4 from z = -5.
        // From inside, the far side counts. A ray starting on the surface and pointing out gives
        // no hit.
        double t = -7;
        EXPECT_EQ(IntersectSphere(g_sDB[0], 1, c.o, c.d, t), c.hit) << c.name;
        EXPECT_EQ(t, c.hit ? c.t : -7) << c.name;
        EXPECT_EQ(SphereBlocksRay(g_sDB[0], c.o, c.d), c.blocks) << c.name;
    }
}

TEST_F(SmallWorld, PrimarySphereTestUsesTheStoredCameraTerms) {
    // The origin passed in is ignored with useOrigin 0: the terms were stored for (0, 0, -5).
    double t = 0;
    // With useOrigin 0 the terms stored for the eye (0, 0, -5) give the near side at distance 4.
    // With useOrigin 1 the ray really starts at (99, 99, 99) and misses.
    ASSERT_TRUE(IntersectSphere(g_sDB[0], 0, {99, 99, 99}, {0, 0, 1}, t));
    EXPECT_EQ(t, 4.0);
    EXPECT_FALSE(IntersectSphere(g_sDB[0], 1, {99, 99, 99}, {0, 0, 1}, t));
}

TEST_F(SmallWorld, TriangleFacesEdgesAndParallelRays) {
    struct Case {
        const char* name;
        int j;
        Vec3d o, d;
        bool hit;
        double t;
    };
    const Case cases[] = {
        {"one-sided from the front", 2, {10.25, 0.25, 2}, {0, 0, -1}, true, 2},
        {"one-sided from behind", 2, {10.25, 0.25, -2}, {0, 0, 1}, false, 0},
        {"odd triangle from the front", 3, {10.75, 0.75, 2}, {0, 0, -1}, true, 2},
        {"odd triangle from behind", 3, {10.75, 0.75, -2}, {0, 0, 1}, false, 0},
        {"beside the triangle", 2, {10.75, 0.75, 2}, {0, 0, -1}, false, 0},
        {"through a corner", 2, {10, 0, 2}, {0, 0, -1}, true, 2},
        {"through the far corner", 2, {11, 0, 3}, {0, 0, -1}, true, 3},
        {"on the shared edge, even", 2, {10.5, 0.5, 2}, {0, 0, -1}, true, 2},
        {"on the shared edge, odd", 3, {10.5, 0.5, 2}, {0, 0, -1}, true, 2},
        {"plane behind the origin", 2, {10.25, 0.25, 2}, {0, 0, 1}, false, 0},
        {"parallel, in the plane", 2, {9, 0.25, 0}, {1, 0, 0}, false, 0},
        {"parallel, above the plane", 2, {9, 0.25, 1}, {1, 0, 0}, false, 0},
        {"two-sided from its normal side", 6, {5.5, 0.5, -3}, {0, 0, 1}, true, 3},
        {"two-sided from the other side", 6, {5.5, 0.5, 2}, {0, 0, -1}, true, 2},
    };
    for (const Case& c : cases) {
        double t = -7;
        // IntersectTriangle takes the direction before the origin. Corners and the shared edge
        // count as hits for both triangles. The one-sided square misses from behind, and a ray
        // lying in its plane misses too.
        EXPECT_EQ(IntersectTriangle(g_vDB[c.j - 2], c.d, c.o, t), c.hit) << c.name;
        EXPECT_EQ(t, c.hit ? c.t : -7) << c.name;
    }
}

TEST_F(SmallWorld, NearestHitTiesSkipsAndMisses) {
    struct Case {
        const char* name;
        int prevId;
        uint8_t prevKind;
        Vec3d o, d;
        Hit want;
    };
    const Case cases[] = {
        {"shared edge: first triangle in order",
         -1,
         HIT_NONE,
         {10.5, 0.5, 2},
         {0, 0, -1},
         {2, 2, HIT_TRIANGLE}},
        {"sphere and triangle at one distance",
         -1,
         HIT_NONE,
         {5.5, 0.5, 2},
         {0, 0, -1},
         {2, 1, HIT_SPHERE}},
        {"from inside sphere 0", -1, HIT_NONE, {0, 0, 0}, {0, 1, 0}, {1, 0, HIT_SPHERE}},
        {"leaving sphere 0: never its far side",
         0,
         HIT_SPHERE,
         {0, 0, 0},
         {0, 1, 0},
         {4, 2, HIT_SPHERE}},
        {"triangle 0 is not sphere 0", 0, HIT_TRIANGLE, {0, 0, 0}, {0, 1, 0}, {1, 0, HIT_SPHERE}},
        {"id ignored without a kind", 0, HIT_NONE, {0, 0, 0}, {0, 1, 0}, {1, 0, HIT_SPHERE}},
        {"two-sided triangle above sphere 1",
         -1,
         HIT_NONE,
         {5.25, 1.25, 2},
         {0, 0, -1},
         {2, 6, HIT_TRIANGLE}},
        {"leaving triangle 6",
         6,
         HIT_TRIANGLE,
         {5.25, 1.25, 2},
         {0, 0, -1},
         {3 - std::sqrt(0.375), 1, HIT_SPHERE}},
        {"sphere 6 is not triangle 6",
         6,
         HIT_SPHERE,
         {5.25, 1.25, 2},
         {0, 0, -1},
         {2, 6, HIT_TRIANGLE}},
        {"one-sided square from behind",
         -1,
         HIT_NONE,
         {10.25, 0.25, -2},
         {0, 0, 1},
         {kMissDistance, -1, HIT_SPHERE}},
        {"nothing ahead", -1, HIT_NONE, {0, 0, -50}, {0, 0, -1}, {kMissDistance, -1, HIT_SPHERE}},
    };
    // Each case runs on both searches. EXPECT_DOUBLE_EQ allows a few ulps here; the bit-exact
    // checks come later.
    for (const Case& c : cases) {
        for (int fast = 0; fast < 2; ++fast) {
            // A miss reads as kMissDistance, id -1 and kind HIT_SPHERE.
            const Hit h = fast ? Nearest(c.prevId, c.prevKind, 1, c.o, c.d)
                               : NearestReference(c.prevId, c.prevKind, 1, c.o, c.d);
            const std::string where = std::string(c.name) + (fast ? " (search)" : " (plain loop)");
            EXPECT_DOUBLE_EQ(h.dist, c.want.dist) << where;
            EXPECT_EQ(h.id, c.want.id) << where;
            EXPECT_EQ(h.kind, c.want.kind) << where;
        }
    }
}

TEST_F(SmallWorld, EmptyDatabasesMiss) {
    qvResetScene();
    PrepareFrameTerms();
    const Hit want{kMissDistance, -1, HIT_SPHERE};
    // Empty databases miss both with the stored eye terms (useOrigin 0) and from a given origin.
    EXPECT_TRUE(SameBits(Nearest(3, HIT_SPHERE, 0, g_EyePos, {0, 0, 1}), want));
    EXPECT_TRUE(SameBits(NearestReference(-1, HIT_NONE, 1, {1, 2, 3}, {0, 1, 0}), want));
    // Two vertices make no triangle.
    AppendVertex(VTX_STRIP_START, 0, 0, 0, 0, {-1, -1, 0}, kErrVertexOverflowFirst);
    AppendVertex(0, 0, 0, 0, 0, {1, -1, 0}, kErrVertexOverflowNext);
    PrepareFrameTerms();
    EXPECT_TRUE(SameBits(Nearest(-1, HIT_NONE, 1, {0, 0, -1}, {0, 0, 1}), want));
}

TEST_F(SmallWorld, StaleLaneCopyIsNotUsed) {
    double dist;
    int id;
    uint8_t kind;
    // Once the terms are invalidated, the lane search declines (returns false) instead of
    // answering.
    InvalidateFrameTerms();
    EXPECT_FALSE(FindNearestHitLanes(-1, HIT_NONE, 1, {0, 0, -5}, {0, 0, 1}, dist, id, kind));
    // A scene rebuilt without new terms: the plain loop answers from the records as they stand.
    PrepareFrameTerms();
    // Adding a sphere after PrepareFrameTerms makes the terms stale again.
    qvCreateSphere(0, 1, 1, 1, 0, 0, -3, 0.5);
    EXPECT_FALSE(FindNearestHitLanes(-1, HIT_NONE, 1, {0, 0, -5}, {0, 0, 1}, dist, id, kind));
    // The plain loop reads this record as it stands, so the squared radius (0.5² = 0.25) is
    // written by hand. From z = -5 the sphere's near side at -3.5 lies 1.5 away.
    g_sDB[3].radius2 = 0.25;
    const Hit h = Nearest(-1, HIT_NONE, 1, {0, 0, -5}, {0, 0, 1});
    EXPECT_EQ(h.id, 3);
    EXPECT_EQ(h.dist, 1.5);
}

TEST_F(SmallWorld, LaneCopyOfAnEarlierSceneWithTheSameCountsIsNotUsed) {
    // The scene of SetUp rebuilt 100 m further along X: the same counts, other places.
    Build(100);
    const Vec3d o = {100, 0, -5}, d = {0, 0, 1};
    double dist;
    int id;
    uint8_t kind;
    // Equal record counts are not enough for the lane search to accept its terms; it still
    // declines until PrepareFrameTerms runs.
    EXPECT_FALSE(FindNearestHitLanes(-1, HIT_NONE, 1, o, d, dist, id, kind));
    const Hit want{4, 0, HIT_SPHERE};
    EXPECT_TRUE(SameBits(Nearest(-1, HIT_NONE, 1, o, d), want));
    PrepareFrameTerms();
    // After preparing, the lanes must answer unless the processor lacks AVX2. Sphere 0, now at x =
    // 100, is 4 away.
    ASSERT_TRUE(FindNearestHitLanes(-1, HIT_NONE, 1, o, d, dist, id, kind) ||
                !__builtin_cpu_supports("avx2"));
    EXPECT_TRUE(SameBits(Nearest(-1, HIT_NONE, 1, o, d), want));
}

// ---- portal transforms ----------------------------------------------------------------------

TEST(PortalTransfer, TurnsAboutXAndZ) {
    const double h = kPiD / 2;
    struct Case {
        const char* name;
        PortalPlacement from, to;  // g_Portals[0], g_Portals[1]
        int a;                     // the portal entered
        Vec3d point, dir;
        Vec3d wantPoint, wantDir;
        double dPitch, dRoll;  // added to the person's pitch and roll
    };
    const Case cases[] = {
        {"a quarter turn about X takes +Y to +Z",
         {1, 2, 3, 0, 0, 0}, {10, 0, 0, h, 0, 0}, 0,
         {1, 3, 3}, {0, 0.6, 0.8}, {10, 0, 1}, {0, -0.8, 0.6}, h, 0},
        {"and back through the partner",
         {1, 2, 3, 0, 0, 0}, {10, 0, 0, h, 0, 0}, 1,
         {10, 0, 1}, {0, -0.8, 0.6}, {1, 3, 3}, {0, 0.6, 0.8}, -h, 0},
        {"a quarter turn about Z takes +X to +Y",
         {1, 2, 3, 0, 0, 0}, {10, 0, 0, 0, 0, h}, 0,
         {2, 2, 3}, {0.6, 0.8, 0}, {10, 1, 0}, {-0.8, 0.6, 0}, 0, h},
        {"only the difference of the angles turns",
         {0, 0, 0, 0.25, 0, -0.5}, {0, 5, 0, 0.25 + kPiD, 0, -0.5}, 0,
         {1, 1, 1}, {0, 0, 1}, {1, 4, -1}, {0, 0, -1}, kPiD, 0},
        {"about X first, then about Z",
         {0, 0, 0, 0, 0, 0}, {0, 0, 0, h, 0, h}, 0,
         {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, h, h},
    };
    // g_Portals is global, so the test saves both placements and restores them after the loop.
    const PortalPlacement saved[2] = {g_Portals[0], g_Portals[1]};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A placement lists x, y, z and then three angles; the cases turn with the fourth (about
        // X) and the sixth (about Z).
        g_Portals[0] = c.from;
        g_Portals[1] = c.to;
        Vec3d point = c.point, dir = c.dir;
        // First case: (1, 3, 3) lies 1 along +Y from portal 0 at (1, 2, 3). A quarter turn about X
        // takes that offset to +Z, so the point lands at (10, 0, 1), and (0, 0.6, 0.8) becomes (0,
        // -0.8, 0.6).
        PortalTransferRay(c.a, point, dir);
        EXPECT_NEAR(point.x, c.wantPoint.x, 1e-12) << Str(point);
        EXPECT_NEAR(point.y, c.wantPoint.y, 1e-12) << Str(point);
        EXPECT_NEAR(point.z, c.wantPoint.z, 1e-12) << Str(point);
        EXPECT_NEAR(dir.x, c.wantDir.x, 1e-12) << Str(dir);
        EXPECT_NEAR(dir.y, c.wantDir.y, 1e-12) << Str(dir);
        EXPECT_NEAR(dir.z, c.wantDir.z, 1e-12) << Str(dir);

        Vec3d pos = c.point;
        double pitch = 0.1, yaw = 0.2, roll = 0.3;
        // The person lands exactly where the ray point did. Pitch and roll gain the angle
        // differences, and yaw stays put in these cases.
        PortalTransferPerson(c.a, pos, pitch, yaw, roll);
        EXPECT_EQ(pos.x, point.x);
        EXPECT_EQ(pos.y, point.y);
        EXPECT_EQ(pos.z, point.z);
        EXPECT_NEAR(pitch, 0.1 + c.dPitch, 1e-15);
        EXPECT_NEAR(yaw, 0.2, 1e-15);
        EXPECT_NEAR(roll, 0.3 + c.dRoll, 1e-15);
    }
    g_Portals[0] = saved[0];
    g_Portals[1] = saved[1];
}

// ---- the real world -------------------------------------------------------------------------

class RealWorld : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::SetStartState();
        Build({0, 1.7, 0}, 0, 0);
    }
    static void Build(Vec3d camPos, double yaw, double pitch) {
        // Rebuilds the start world with the camera at camPos and the given yaw and pitch; later
        // tests call this again to change the view.
        testing_support::BuildWorld(camPos, yaw, pitch);
    }
};

TEST_F(RealWorld, PersonRoundTripThroughBothPortals) {
    const struct {
        Vec3d pos;
        double pitch, yaw, roll;
    } cases[] = {{{8.9, 1.7, -1.55}, 0, 1.57, 0}, {{9.2, 0.3, -1.0}, 0.2, -0.7, 0}};
    for (const auto& c : cases) {
        Vec3d p = c.pos;
        double pitch = c.pitch, yaw = c.yaw, roll = c.roll;
        // In this world, passing through portal 0 lowers yaw by 4.41 and leaves pitch and roll
        // unchanged.
        PortalTransferPerson(0, p, pitch, yaw, roll);
        EXPECT_NEAR(yaw, c.yaw - 4.41, 1e-12);
        EXPECT_EQ(pitch, c.pitch);
        EXPECT_EQ(roll, c.roll);
        // Portal 0's position arrives at portal 1's.
        Vec3d at0 = {g_Portals[0].x, g_Portals[0].y, g_Portals[0].z};
        double zero = 0;
        // The same variable stands for all three angles; only the position is checked.
        PortalTransferPerson(0, at0, zero, zero, zero);
        EXPECT_NEAR(at0.x, 3.48, 1e-12);
        EXPECT_NEAR(at0.z, 33.38, 1e-12);

        // The angles changed by the first transfer go back through portal 1, so the round trip
        // must undo both position and yaw.
        PortalTransferPerson(1, p, pitch, yaw, roll);
        EXPECT_NEAR(p.x, c.pos.x, 1e-12);
        EXPECT_NEAR(p.y, c.pos.y, 1e-12);
        EXPECT_NEAR(p.z, c.pos.z, 1e-12);
        EXPECT_NEAR(yaw, c.yaw, 1e-15);
    }
}

TEST_F(RealWorld, RayIntoPortal0LeavesPortal1Turned) {
    // Door 0's face centre and the direction its front looks to, from its placement.
    const PortalPlacement& p0 = g_Portals[0];
    // Portal 0's face centre is taken 1.1 above its placement, and its front follows rotY in the
    // XZ plane.
    const Vec3d centre = {p0.x, p0.y + 1.1, p0.z};
    const Vec3d front = {-std::sin(p0.rotY), 0, -std::cos(p0.rotY)};
    const Vec3d o = Add(centre, 3, front);
    const Vec3d d = Unit(Sub(centre, o));

    const Hit h = Nearest(-1, HIT_NONE, 1, o, d);
    ASSERT_EQ(h.kind, HIT_TRIANGLE);
    ASSERT_TRUE(g_vDB[h.id - 2].uMaterial & MAT_PORTAL0) << "hit " << h.id;
    // The ray starts 3 in front and is aimed at the centre, so it hits a portal-0 triangle at
    // distance 3.
    EXPECT_NEAR(h.dist, 3, 1e-9);

    Vec3d point = Add(o, h.dist, d);
    Vec3d dir = d;
    PortalTransferRay(0, point, dir);
    const double turn = std::atan2(dir.x, dir.z) - std::atan2(d.x, d.z);
    // The heading turn plus 4.41 must vanish modulo 2π, matching the yaw change of
    // PortalTransferPerson. The direction keeps its vertical part and its unit length.
    EXPECT_NEAR(std::remainder(turn + 4.41, 2 * kPiD), 0, 1e-12);
    EXPECT_NEAR(dir.y, d.y, 1e-15);
    EXPECT_NEAR(Dot(dir, dir), 1, 1e-15);
    EXPECT_NEAR(point.x, g_Portals[1].x, 1e-9) << Str(point);
    EXPECT_NEAR(point.y, g_Portals[1].y + 1.1, 1e-9) << Str(point);
    EXPECT_NEAR(point.z, g_Portals[1].z, 1e-9) << Str(point);

    // Onwards from the partner: neither door 1's face nor its frame stops the ray.
    const int door1First = 23, door1End = 46;
    // Starting at portal 1's centre with no surface to skip, the ray must not be stopped by
    // triangles 23 to 45.
    const Hit next = Nearest(-1, HIT_NONE, 1, point, dir);
    if (next.kind == HIT_TRIANGLE) {
        EXPECT_FALSE(next.id >= door1First && next.id < door1End) << "hit " << next.id;
    }
}

// ---- the lane search against the plain loop, bit for bit --------------------------------------

// Runs body with the widest lane search of the processor, then with the four-lane one forced.
template <class Body>
void ForEachLaneWidth(Body body) {
    // The search that FindNearestHit uses is chosen when the frame terms are prepared.
    for (bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "four lanes" : "widest lanes");
        // The flag is read by PrepareFrameTerms, so the terms are prepared again after each
        // change. The flag is cleared at the end so later tests get the widest search.
        g_bForceAvx2NearestHit = narrow;
        PrepareFrameTerms();
        body();
    }
    g_bForceAvx2NearestHit = false;
    PrepareFrameTerms();
}

class RayMix {
public:
    explicit RayMix(uint64_t seed) : rng_(seed) {}
    // Builds a new distribution on each call; only the order of the engine's draws fixes the
    // sequence for a seed.
    double Uniform(double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(rng_);
    }
    int Index(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // Normally distributed components give directions spread evenly over the sphere. Samples with
    // a squared length of 1e-6 or less are drawn again, so Unit never divides by almost zero.
    Vec3d Direction() {
        std::normal_distribution<double> g;
        for (;;) {
            const Vec3d v = {g(rng_), g(rng_), g(rng_)};
            if (Dot(v, v) > 1e-6) return Unit(v);
        }
    }
    Vec3d AxisDirection() {
        // Index(3) picks an axis and Index(2) its sign; the other two components stay 0.
        Vec3d v = {0, 0, 0};
        (&v.x)[Index(3)] = Index(2) ? 1.0 : -1.0;
        return v;
    }

private:
    std::mt19937_64 rng_;
};

// Positions of the triangles' vertices and edge midpoints, aimed at to provoke edge ties.
std::vector<Vec3d> TrianglePoints() {
    std::vector<Vec3d> pts;
    // ForEachTriangle passes the index j of each triangle's closing vertex. Its three edges are
    // (j-2, j-1), (j-1, j) and (j, j-2). Triangles of one strip share points, so the list repeats
    // some.
    ForEachTriangle([&pts](int j) {
        for (int k = j - 2; k <= j; ++k) {
            const Vec3d a = g_vDB[k].pos, b = g_vDB[k == j ? j - 2 : k + 1].pos;
            pts.push_back(a);
            pts.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2});
        }
    });
    return pts;
}

// Rays of every kind the renderer and the movement send: primary rays, probes, rays from
// anywhere, rays along the axes, rays aimed at vertices and edges, and chains of bounces that
// leave the surface they start on, alone and four together. Returns the number of mismatches.
int CompareOneWidthWithPlainLoop(uint64_t seed, int rays, Vec3d boxLo, Vec3d boxHi) {
    double dist;
    int id;
    uint8_t kind;
    // Returns -1 when the lane search declines, for example without AVX2.
    if (!FindNearestHitLanes(-1, HIT_NONE, 0, g_EyePos, {0, 0, 1}, dist, id, kind)) return -1;

    RayMix mix(seed);
    const std::vector<Vec3d> targets = TrianglePoints();
    std::vector<int> triangles;
    ForEachTriangle([&triangles](int j) { triangles.push_back(j); });
    int mismatches = 0;
    auto check = [&](int prevId, uint8_t prevKind, int useOrigin, Vec3d o, Vec3d d) {
        Hit fast{0, 0, 0};
        // Only the first five mismatches are reported; the rest are just counted.
        FindNearestHitLanes(prevId, prevKind, useOrigin, o, d, fast.dist, fast.id, fast.kind);
        const Hit ref = NearestReference(prevId, prevKind, useOrigin, o, d);
        if (!SameBits(fast, ref) && ++mismatches <= 5) {
            ADD_FAILURE() << "o " << Str(o) << " d " << Str(d) << " prev " << prevId << "/"
                          << int(prevKind) << " useOrigin " << useOrigin << ": lanes " << fast.dist
                          << " " << fast.id << "/" << int(fast.kind) << ", plain " << ref.dist
                          << " " << ref.id << "/" << int(ref.kind);
        }
        // Returns the plain loop's answer, so the bounce chain follows the reference even after a
        // mismatch.
        return ref;
    };

    // Rays that leave a surface together with d, as the samples of a gather do.
    RayMix fan(seed + 1);
    auto checkFan = [&](int prevId, uint8_t prevKind, Vec3d o, Vec3d d) {
        // Ray 0 is d itself. About one in four of the others runs along an axis.
        Vec3d dirs[kSurfaceRays] = {d};
        for (int i = 1; i < kSurfaceRays; ++i)
            dirs[i] = fan.Index(4) ? fan.Direction() : fan.AxisDirection();
        double dist[kSurfaceRays];
        int id[kSurfaceRays];
        uint8_t kind[kSurfaceRays];
        // All kSurfaceRays rays from o are searched together, skipping the surface they leave, and
        // each must match its own plain-loop query.
        FindNearestHits(prevId, prevKind, o, kSurfaceRays, dirs, dist, id, kind);
        for (int i = 0; i < kSurfaceRays; ++i) {
            const Hit ref = NearestReference(prevId, prevKind, 1, o, dirs[i]);
            if (!SameBits({dist[i], id[i], kind[i]}, ref) && ++mismatches <= 5) {
                ADD_FAILURE() << "o " << Str(o) << " ray " << i << " " << Str(dirs[i])
                              << " prev " << prevId << "/" << int(prevKind) << ": together "
                              << dist[i] << " " << id[i] << "/" << int(kind[i]) << ", plain "
                              << ref.dist << " " << ref.id << "/" << int(ref.kind);
            }
        }
    };

    for (int n = 0; n < rays; ++n) {
        // Picks cycle through the eight kinds in turn. If a pick needs triangles or targets and
        // there are none, it falls through to a random ray in the box.
        const int pick = n % 8;
        Vec3d o, d;
        int useOrigin = 1;
        if (pick >= 6 && !triangles.empty()) {
            // In a triangle's plane from far away, or grazing one of its corners.
            const int j = triangles[mix.Index(static_cast<int>(triangles.size()))];
            const Vec3d a = g_vDB[j - 2].pos, b = g_vDB[j - 1].pos, c = g_vDB[j].pos;
            // a + u(b - a) + v(c - a) with u and v in [0, 0.5] keeps u + v ≤ 1, so the target lies
            // inside the triangle.
            const Vec3d target =
                Add(Add(a, mix.Uniform(0, 0.5), Sub(b, a)), mix.Uniform(0, 0.5), Sub(c, a));
            if (pick == 6) {
                // Towards the triangle, or along its plane past it.
                o = Add(Add(a, mix.Uniform(-30, 30), Sub(b, a)), mix.Uniform(-30, 30), Sub(c, a));
                const Vec3d away =
                    Add(Add(a, mix.Uniform(-30, 30), Sub(b, a)), mix.Uniform(-30, 30), Sub(c, a));
                d = Unit(Sub(mix.Index(2) ? target : away, o));
            } else {
                d = mix.Direction();
                const double offsets[] = {0, 1e-12, -1e-9, 1e-6, -1e-3};
                // The ray starts 1 to 40 back along d from vertex a and is shifted along edge ab
                // by 0 to 1e-3 either way, so it passes on, or just beside, the corner.
                o = Add(Add(a, -mix.Uniform(1, 40), d), offsets[mix.Index(5)], Unit(Sub(b, a)));
            }
        } else if (pick == 0) {
            o = g_EyePos;
            d = mix.Direction();
            // A primary ray: useOrigin 0 makes the search use the terms stored for the eye.
            useOrigin = 0;
        } else if (pick == 1) {
            o = g_EyePos;
            d = mix.Index(4) ? mix.Direction() : mix.AxisDirection();
        } else if (pick == 2 && !targets.empty()) {
            o = {mix.Uniform(boxLo.x, boxHi.x), mix.Uniform(boxLo.y, boxHi.y),
                 mix.Uniform(boxLo.z, boxHi.z)};
            d = Unit(Sub(targets[mix.Index(static_cast<int>(targets.size()))], o));
        } else if (pick == 3 && !targets.empty()) {
            o = targets[mix.Index(static_cast<int>(targets.size()))];
            d = mix.Index(2) ? mix.Direction() : mix.AxisDirection();
        } else {
            o = {mix.Uniform(boxLo.x, boxHi.x), mix.Uniform(boxLo.y, boxHi.y),
                 mix.Uniform(boxLo.z, boxHi.z)};
            d = mix.Index(8) ? mix.Direction() : mix.AxisDirection();
        }
        // The first query leaves no surface: prevId is -1 and the kind is HIT_NONE.
        Hit h = check(-1, HIT_NONE, useOrigin, o, d);
        // Bounce on from the surface that was hit, leaving it.
        for (int bounce = 0; bounce < 3 && h.id >= 0; ++bounce) {
            o = Add(o, h.dist, d);
            // One bounce in five mirrors d in Y; the rest pick a random direction, which may point
            // back into the surface.
            d = mix.Index(5) ? mix.Direction() : Vec3d{d.x, -d.y, d.z};
            checkFan(h.id, h.kind, o, d);
            h = check(h.id, h.kind, 1, o, d);
        }
    }
    return mismatches;
}

// The same with each lane width; -1 without AVX2.
int CompareWithPlainLoop(uint64_t seed, int rays, Vec3d boxLo, Vec3d boxHi) {
    int mismatches = 0;
    ForEachLaneWidth([&] {
        const int bad = CompareOneWidthWithPlainLoop(seed, rays, boxLo, boxHi);
        // Adds the mismatches of each width; a width that declines sets the result to -1.
        mismatches = bad < 0 ? bad : mismatches + bad;
    });
    return mismatches;
}

TEST_F(RealWorld, LaneSearchMatchesThePlainLoopBitForBit) {
    const struct {
        Vec3d cam;
        double yaw, pitch;
    } views[] = {{{0, 1.7, 0}, 0, 0}, {{8.2, 1.7, -1.6}, 1.57, 0.3}, {{3.0, 1.2, 31.0}, 3.0, -0.2}};
    for (const auto& v : views) {
        Build(v.cam, v.yaw, v.pitch);
        // 60000 rays per width from each view, with random origins in a box around the start
        // world.
        const int bad = CompareWithPlainLoop(1234, 60000, {-12, -1, -6}, {14, 6, 40});
        if (bad < 0) GTEST_SKIP() << "no AVX2 on this processor";
        EXPECT_EQ(bad, 0) << "camera " << Str(v.cam);
    }
}

// Rays past every corner of both doors at a spread of small distances, from near and far: the
// corners are where a skipped door and a hit door are closest to each other.
TEST_F(RealWorld, LaneSearchMatchesThePlainLoopPastTheDoorCorners) {
    double dist;
    int id;
    uint8_t kind;
    if (!FindNearestHitLanes(-1, HIT_NONE, 0, g_EyePos, {0, 0, 1}, dist, id, kind))
        GTEST_SKIP() << "no AVX2 on this processor";
    int mismatches = 0;
    ForEachLaneWidth([&] {
        RayMix mix(5);
        // Each ray passes its vertex at a distance of |offset|, cycling through the eight offsets.
        const double offsets[] = {0, 1e-15, -1e-12, 1e-9, -1e-7, 1e-6, -1e-4, 1e-2};
        // Goes over the first 46 vertex records. RayMix is seeded inside the lambda, so both
        // widths get the same rays.
        for (int k = 0; k < 46; ++k) {
            for (int n = 0; n < 400; ++n) {
                const Vec3d d = mix.Direction();
                Vec3d side = mix.Direction();
                // Removes the component of side along d and normalises the rest, leaving a unit
                // vector perpendicular to the ray.
                side =
                    Unit(Sub(side, {d.x * Dot(side, d), d.y * Dot(side, d), d.z * Dot(side, d)}));
                const Vec3d o =
                    Add(Add(g_vDB[k].pos, offsets[n % 8], side), -mix.Uniform(0.5, 60), d);
                Hit fast{0, 0, 0};
                FindNearestHitLanes(-1, HIT_NONE, 1, o, d, fast.dist, fast.id, fast.kind);
                const Hit ref = NearestReference(-1, HIT_NONE, 1, o, d);
                if (!SameBits(fast, ref) && ++mismatches <= 5)
                    ADD_FAILURE() << "o " << Str(o) << " d " << Str(d) << ": lanes " << fast.id
                                  << ", plain " << ref.id;
            }
        }
    });
    EXPECT_EQ(mismatches, 0);
}

// Directions that are not unit vectors and origins out of all proportion: whatever the plain
// loop answers, the lanes answer the same.
TEST_F(SmallWorld, LaneSearchMatchesThePlainLoopOnWildInput) {
    double dist;
    int id;
    uint8_t kind;
    if (!FindNearestHitLanes(-1, HIT_NONE, 0, g_EyePos, {0, 0, 1}, dist, id, kind))
        GTEST_SKIP() << "no AVX2 on this processor";
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Vec3d origins[] = {{10.25, 0.25, 2}, {1e30, 0, 0}, {-1e200, 5, 5},
                             {inf, 0, 0},      {nan, 0, 0},  {1e-300, 1e-300, 1e-300}};
    const Vec3d dirs[] = {{0, 0, -1},    {0, 0, -3},  {0, 0, -0.5}, {0, 0, 0},  {1e-12, 0, -1e-12},
                          {-1e30, 0, 0}, {inf, 0, 0}, {nan, 0, 1},  {-1, 0, 0}, {0.6, 0.8, 0}};
    ForEachLaneWidth([&] {
        for (const Vec3d& o : origins) {
            for (const Vec3d& d : dirs) {
                for (int useOrigin = 0; useOrigin < 2; ++useOrigin) {
                    Hit fast{0, 0, 0};
                    // Zero, infinite and NaN directions and huge or tiny origins: the lanes must
                    // answer rather than decline, and they must answer with the plain loop's bits.
                    ASSERT_TRUE(FindNearestHitLanes(-1, HIT_NONE, useOrigin, o, d, fast.dist,
                                                    fast.id, fast.kind));
                    const Hit ref = NearestReference(-1, HIT_NONE, useOrigin, o, d);
                    EXPECT_TRUE(SameBits(fast, ref))
                        << "o " << Str(o) << " d " << Str(d) << " useOrigin " << useOrigin
                        << ": lanes " << fast.dist << " " << fast.id << ", plain " << ref.dist
                        << " " << ref.id;
                }
            }
        }
    });
}

// Runs of primary rays searched together: every ray gets the plain normalisation of its
// direction and the plain loop's answer whatever the other rays of its run meet. The runs mix
// bundles (neighbouring pixels), rays at the triangles' corners and edges, rays along the axes,
// and the given odd directions; all but the odd ones at a random length.
int ComparePrimaryRunsWithPlainLoop(uint64_t seed, int runs, std::vector<Vec3d> odd = {}) {
    RayMix mix(seed);
    const std::vector<Vec3d> targets = TrianglePoints();
    int mismatches = 0;
    for (int r = 0; r < runs; ++r) {
        // Runs grow from 1 to kPrimaryRun rays and start over, so partly filled runs are tested as
        // well.
        const int n = 1 + r % kPrimaryRun;
        const Vec3d centre = mix.Direction();
        Vec3d d[kPrimaryRun];
        for (int i = 0; i < n; ++i) {
            const int pick = mix.Index(odd.empty() ? 4 : 5);
            if (pick == 0) d[i] = mix.Direction();
            else if (pick == 1) d[i] = Unit(Add(centre, mix.Uniform(1e-4, 0.05), mix.Direction()));
            else if (pick == 2 && !targets.empty())
                d[i] = Unit(Sub(targets[mix.Index(static_cast<int>(targets.size()))], g_EyePos));
            else if (pick == 4) d[i] = odd[mix.Index(static_cast<int>(odd.size()))];
            else d[i] = mix.AxisDirection();
            // A random length from 0.01 to 100 makes FindPrimaryHits normalise every direction but
            // the odd ones.
            if (pick != 4) d[i] = Scale(mix.Uniform(0.01, 100), d[i]);
        }
        Vec3d unit[kPrimaryRun];
        double dist[kPrimaryRun];
        int id[kPrimaryRun];
        uint8_t kind[kPrimaryRun];
        FindPrimaryHits(n, d, unit, dist, id, kind);
        for (int i = 0; i < n; ++i) {
            const Vec3d u = Unit(d[i]);
            const Hit ref = NearestReference(-1, HIT_NONE, 0, g_EyePos, u);
            // The returned unit vector must match Unit(d) byte for byte, and the hit must match
            // the plain loop from the eye with useOrigin 0.
            if ((std::memcmp(&unit[i], &u, sizeof u) != 0 ||
                 !SameBits({dist[i], id[i], kind[i]}, ref)) &&
                ++mismatches <= 5)
                ADD_FAILURE() << "eye " << Str(g_EyePos) << " d " << Str(d[i]) << " ray " << i
                              << " of " << n << ": run " << Str(unit[i]) << " " << dist[i] << " "
                              << id[i] << "/" << int(kind[i]) << ", plain " << Str(u) << " "
                              << ref.dist << " " << ref.id << "/" << int(ref.kind);
        }
    }
    return mismatches;
}

TEST_F(RealWorld, PrimaryRunsMatchThePlainLoopBitForBit) {
    const struct {
        Vec3d cam;
        double yaw, pitch;
    } views[] = {{{0, 1.7, 0}, 0, 0},           {{8.2, 1.7, -1.6}, 1.57, 0.3},
                 {{3.0, 1.2, 31.0}, 3.0, -0.2}, {{7.5, 1.0, -1.6}, 1.57, 0.1},
                 {{-6, 0.4, 0}, 3.3, 0.6}};
    for (const auto& v : views) {
        Build(v.cam, v.yaw, v.pitch);
        // 20000 runs from each of five views, at each lane width.
        ForEachLaneWidth([&] { EXPECT_EQ(ComparePrimaryRunsWithPlainLoop(77, 20000), 0); });
    }
}

TEST_F(SmallWorld, PrimaryRunsMatchThePlainLoopOnSlantedTrianglesAndWildInput) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Vec3d> odd = {{0, 0, 1},    {0, 0, 3},    {0, 0, 0.5}, {0, 0, 0},
                                    {1e-12, 0, 1e-12}, {1e30, 0, 0}, {inf, 0, 0}, {nan, 0, 1},
                                    {0.6, 0.8, 0}};
    // Slanted triangles too, where the order of every operation shows in the distances.
    AppendStrip({{-3, 0, 2}, {-2, 1, 2.5}, {-1, 0, 2}, {0, 1.5, 3}, {1, 0, 2}, {2, 1, 1}},
                VTX_WIND_EVEN, VTX_WIND_ODD);
    for (const Vec3d eye : {Vec3d{0, 0, -5}, Vec3d{10.25, 0.25, 2}, Vec3d{0.5, 0.25, 0},
                            Vec3d{-1.2, 0.7, -0.4}, Vec3d{1e30, 0, 0}}) {
        g_EyePos = eye;
        // The eye changes here, so the stored terms are prepared again before any run.
        PrepareFrameTerms();
        ForEachLaneWidth([&] { EXPECT_EQ(ComparePrimaryRunsWithPlainLoop(5, 4000, odd), 0); });
    }
}

TEST_F(SmallWorld, LaneSearchMatchesThePlainLoopBitForBit) {
    // A strip with a spread of shapes and windings, including a degenerate triangle.
    AppendStrip(
        {{-3, 0, 2}, {-2, 1, 2.5}, {-1, 0, 2}, {0, 1.5, 3}, {1, 0, 2}, {1, 0, 2}, {2, 1, 1}},
        VTX_WIND_EVEN, VTX_WIND_ODD);
    PrepareFrameTerms();
    const int bad = CompareWithPlainLoop(99, 60000, {-4, -2, -4}, {12, 6, 4});
    if (bad < 0) GTEST_SKIP() << "no AVX2 on this processor";
    EXPECT_EQ(bad, 0);
}

// Many groups far apart, each with up to four normal directions: the groups' directions fill
// several rows of each lane block, and each group must be culled by its own directions only.
TEST_F(SmallWorld, LaneSearchMatchesThePlainLoopWithManyGroups) {
    for (int i = 0; i < 12; ++i) {
        // Twelve strips on a 4-by-3 grid 20 apart, rising 0.5 each. Odd-numbered ones carry
        // winding bits, even ones none, and the ray box covers all of them.
        const Vec3d c = {20.0 * (i % 4), 0.5 * i, 20.0 * (i / 4)};
        AppendStrip({c, Add(c, 1, {1, 1, 0.2}), Add(c, 1, {2, 0, 0.5}), Add(c, 1, {3, 1.3, 0.1}),
                     Add(c, 1, {4, 0, -0.4}), Add(c, 1, {5, 0.8, 0.3})},
                    i % 2 ? VTX_WIND_EVEN : 0, i % 2 ? VTX_WIND_ODD : 0);
    }
    PrepareFrameTerms();
    const int bad = CompareWithPlainLoop(31, 60000, {-10, -5, -10}, {75, 12, 55});
    if (bad < 0) GTEST_SKIP() << "no AVX2 on this processor";
    EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace quvarin
