// Path tracer shading on small fixture worlds, and the conversion of a pixel into its word.
#include "walkthrough/render/path_tracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/ray_queries.h"
#include "walkthrough/render/ray_trace_frame.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"
#include "walkthrough/variant.h"
#include "tests/shading_fixture.h"

namespace quvarin {
namespace {

TEST_F(Shading, MissIsBlackWithoutFogAndGivesBlackWords) {
    SetFog({0.5, 0.5, 0.5});
    const Vec3d r = Shade({0, 0, 1});
    EXPECT_EQ(r.x, kBlack);
    EXPECT_EQ(r.y, kBlack);
    EXPECT_EQ(r.z, kBlack);
    for (int32_t x : {-1, 0, 1})
        for (int32_t y : {-1, 0, 1}) EXPECT_EQ(ColourWord(r, x, y), 0u) << x << "," << y;
}

TEST_F(Shading, SkySunDiscAndHaloForPrimaryRays) {
    const Vec3d sky = {0.1, 0.2, 0.3};
    AddSphere(kSkyMaterial, {0, 0, 0}, 5000, sky);
    SetFog({0.4, 0.5, 0.6});
    const double h0 = (2 - 0.0099502) * 0.006666666666666667;
    struct Case {
        Vec3d sunOffset;  // from the hit point (0, 0, 5000)
        Vec3d expected;
    };
    const Case cases[] = {
        {{200, 200, 0}, {100, 100, 100}},                             // q = 80000: the disc
        {{300, 100, 0}, {0.1 + h0 * 100, 0.2 + h0 * 100, 0.3 + h0 * 100}},  // q = 100000
        {{7000, 0, 0}, sky},                                          // q = 4.9e7: plain sky
    };
    for (const Case& c : cases) {
        g_SunPos = {c.sunOffset.x, c.sunOffset.y, 5000 + c.sunOffset.z};
        const Vec3d r = Shade({0, 0, 1});
        const Vec3d e = Fogged(c.expected, 5000);
        SCOPED_TRACE(testing::Message() << "sun offset " << c.sunOffset.x << "," << c.sunOffset.y);
        EXPECT_DOUBLE_EQ(r.x, e.x);
        EXPECT_DOUBLE_EQ(r.y, e.y);
        EXPECT_DOUBLE_EQ(r.z, e.z);
    }
    // Just inside the halo's outer bound the halo is nearly gone.
    g_SunPos = {6000, 2000, 5000};  // q = 4e7
    const Vec3d r = Shade({0, 0, 1});
    EXPECT_GT(r.x, Fogged(sky, 5000).x);
    EXPECT_NEAR(r.x, Fogged(sky, 5000).x, 1e-6);
}

TEST_F(Shading, SkyFogDistanceIsShortenedForRaysLookingUp) {
    const Vec3d sky = {0.1, 0.2, 0.3};
    AddSphere(kSkyMaterial, {0, 0, 0}, 5000, sky);
    SetFog({0.9, 0.8, 0.7});
    struct Case {
        Vec3d dir;
        double fogDistance;
    };
    const Case cases[] = {
        {{0, 1, 0}, 5000.0 / 91},
        {{0, 0, 1}, 5000},
        {{0, -1, 0}, 5000},
    };
    for (const Case& c : cases) {
        const Vec3d r = Shade(c.dir);
        const Vec3d e = Fogged(sky, c.fogDistance);
        SCOPED_TRACE(testing::Message() << "dir y " << c.dir.y);
        EXPECT_DOUBLE_EQ(r.x, e.x);
        EXPECT_DOUBLE_EQ(r.z, e.z);
    }
}

TEST_F(Shading, GatherRaysSeeTheSkyColourButNeverTheSun) {
    // A small sky around its sun: every point of it lies within the disc.
    const Vec3d sky = {0.1, 0.2, 0.3};
    AddSphere(kSkyMaterial, {0, 0, 0}, 100, sky);
    AddFloor(0, 0, {1, 1, 1});
    g_SunPos = {0, 0, 0};
    g_EyePos = {0, 1, 0};
    const Vec3d up = Shade({0, 1, 0});
    EXPECT_DOUBLE_EQ(up.x, Fogged({100, 100, 100}, 99.0 / 91).x);
    const Vec3d floor = Shade({0, -1, 0});
    EXPECT_GT(floor.z, 0.1);
    EXPECT_LT(floor.z, 0.3);
}

TEST_F(Shading, LampsAreInvisibleToGatherRaysOnly) {
    const Vec3d colour = {3, 4, 5};
    struct Case {
        uint32_t material;
        bool gatherSeesIt;
    };
    for (const Case c : {Case{kLamp, false}, Case{kBounceEmitter, true}}) {
        SetUp();
        // The emitter encloses the world; its centre lies below the floor, so it gives the
        // floor no direct light.
        AddSphere(c.material, {0, -50, 0}, 200, colour);
        AddFloor(0, 0, {1, 1, 1});
        g_EyePos = {0, 1, 0};
        SCOPED_TRACE(testing::Message() << "material " << c.material);

        const Vec3d seen = Shade({0, 1, 0});
        EXPECT_DOUBLE_EQ(seen.y, Fogged(colour, 149).y);

        const Vec3d floor = Shade({0, -1, 0});
        if (c.gatherSeesIt) EXPECT_GT(floor.y, 1.0);
        else EXPECT_LT(floor.y, 1e-30);
    }
    // Seen in a mirror, outside any gather, the lamp shows its colour.
    SetUp();
    AddSphere(kLamp, {0, -50, 0}, 200, colour);
    AddFloor(MAT_MIRROR, 0, {0, 0, 0});
    g_EyePos = {0, 1, 0};
    const Vec3d mirrored = Shade({0, -1, 0});
    EXPECT_NEAR(mirrored.y, Fogged({0, 0.8 * Fogged(colour, 150).y, 0}, 1).y, 1e-12);
}

TEST_F(Shading, ReflectedAndTransmittedLightAreWeighted) {
    // A black pane at z = 1 inside an emitter centred on the hit point: every secondary ray
    // meets the emitter at distance 10.
    const Vec3d colour = {1, 2, 3};
    const double r10 = Fogged(colour, 10).z;
    struct Case {
        uint32_t material;
        double weight;  // of the emitter's fogged colour
    };
    const Case cases[] = {
        {MAT_MIRROR, 0.8},
        {MAT_TRANSPARENT, 0.9},
        {MAT_TRANSPARENT | MAT_MIRROR, 0.9 + 0.8},
        {MAT_TRANSPARENT | MAT_ABSORB, 0.9 / 151},
        {MAT_TRANSPARENT | MAT_MIRROR | MAT_WEAKMIRROR, 0.9 + 0.1},
    };
    for (const Case& c : cases) {
        SetUp();
        AddSphere(kBounceEmitter, {0, 0, 1}, 10, colour);
        AddWall(c.material, 1, {0, 0, 0});
        const Vec3d r = Shade({0, 0, 1});
        SCOPED_TRACE(testing::Message() << "material " << c.material);
        EXPECT_NEAR(r.z, Fogged({0, 0, c.weight * r10}, 1).z, 1e-12);
    }
}

// ---- closed forms of the lobes, the bend, the portals and the waves ---------------------------

double Dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d Scale(double s, Vec3d v) { return {s * v.x, s * v.y, s * v.z}; }

// Sunlight from the unit direction L: g_SunPos as step S turns it into L.
void SunFrom(Vec3d L) { g_SunPos = {1e6 * L.x, 1e6 * L.y + 70, 1e6 * L.z}; }

// The gather directions around N that the fixture's seed gives, drawn as step T11 draws them.
std::vector<Vec3d> GatherDirections(Vec3d N, int count) {
    Rand2State rand = kSeed;
    std::vector<Vec3d> dirs;
    while (static_cast<int>(dirs.size()) < count) {
        const double a = rand2(rand) * 9.527210963826639e-07 - 0.999;
        const double b = rand2(rand) * 9.527210963826639e-07 - 0.999;
        const double c = rand2(rand) * 9.527210963826639e-07 - 0.999;
        if (a * a + b * b + c * c > 0.998001) continue;
        dirs.push_back(Normalized({N.x + a, N.y + b, N.z + c}));
    }
    return dirs;
}

// A white floor seen from (0, 1, -1) at 45 degrees: P = 0, N = +Y, D . N = -1/sqrt 2, and the
// mirror direction R = (0, 1, 1) / sqrt 2. Only the lobe's own terms are nonzero.
TEST_F(Shading, GlossyLobesOfTheSunAndTheLamps) {
    const double r2 = std::sqrt(0.5);
    struct Case {
        const char* name;
        uint32_t material;
        double k;            // reflection weight at D . N = -1/sqrt 2
        Vec3d sun;           // unit direction towards the sun, or 0: night
        Vec3d lamp;          // lamp centre (radius 0.1, colour 10), or 0: none
        double cosine, dot;  // L . N and L . R of the sun or the lamp
    };
    const Case cases[] = {
        {"sun overhead", MAT_GLOSSY, 0, {0, 1, 0}, {}, 1, r2},
        {"sun along R", MAT_GLOSSY | MAT_MIRROR, 0.8, {0, r2, r2}, {}, r2, 1},
        {"sun along R, weak mirror", MAT_GLOSSY | MAT_MIRROR | MAT_WEAKMIRROR, 0.1, {0, r2, r2},
         {}, r2, 1},
        {"sun behind R", MAT_GLOSSY, 0, Normalized({0, 1, -2}), {}, 1 / std::sqrt(5.0),
         -1 / std::sqrt(10.0)},
        {"lamp overhead", MAT_GLOSSY, 0, {}, {0, 2, 0}, 1, r2},
        {"lamp near R", MAT_GLOSSY | MAT_MIRROR, 0.8, {}, {0, 2, 1}, 2 / std::sqrt(5.0),
         3 / std::sqrt(10.0)},
    };
    for (const Case& c : cases) {
        auto shade = [&](uint32_t material) {
            SetUp();
            AddFloor(material, 0, {1, 1, 1});
            if (c.sun.y != 0) {
                g_DaylightLevel = 1;
                SunFrom(c.sun);
            } else {
                AddSphere(kLamp, c.lamp, 0.1, {10, 10, 10});
            }
            g_EyePos = {0, 1, -1};
            return Shade(Normalized({0, -1, 1})).y;
        };
        // The light's own strength at P.
        const double weight = c.sun.y != 0 ? 1 : 10 * 0.01 / (0.05 * Dot(c.lamp, c.lamp) + 0.1);
        const double lobe = std::pow((c.k + 1) * std::max(0.0, c.dot * c.cosine), 3);
        const double fog = Fogged({1, 1, 1}, std::sqrt(2.0)).y;
        EXPECT_NEAR(shade(c.material), fog * weight * lobe, 1e-12) << c.name;
        // A plain surface takes the cosine alone.
        EXPECT_NEAR(shade(0), fog * weight * c.cosine, 1e-12) << c.name;
    }
}

// The floor of the lobe test inside an emitter centred on P: every gather ray meets it at
// distance 10, so each sample is the emitter's fogged colour times the gather lobe of its own
// direction, and four of them are averaged at the primary surface while accumulating.
TEST_F(Shading, GatherLobeAndTheFourSampleAverage) {
    const Vec3d colour = {1, 2, 3};
    const Vec3d R = Normalized({0, 1, 1});
    struct Case {
        uint32_t material;
        double k;
        bool accumulate;
    };
    const Case cases[] = {
        {0, 0, false},          {0, 0, true},
        {MAT_GLOSSY, 0, false}, {MAT_GLOSSY, 0, true},
        {MAT_GLOSSY | MAT_MIRROR, 0.8, true},
    };
    for (const Case& c : cases) {
        SetUp();
        AddSphere(kBounceEmitter, {0, 0, 0}, 10, colour);
        AddFloor(c.material, 0, {1, 1, 1});
        g_EyePos = {0, 1, -1};
        g_bAccumulate = c.accumulate;
        const Vec3d r = Shade(Normalized({0, -1, 1}));

        const double seen = Fogged(colour, 10).z;
        const std::vector<Vec3d> dirs = GatherDirections({0, 1, 0}, c.accumulate ? 4 : 1);
        double E = 0;
        for (const Vec3d& g : dirs) {
            const double lobe =
                (c.material & MAT_GLOSSY) ? std::pow(std::max(0.0, Dot(g, R)) + c.k, 3) : 1;
            E += seen * lobe / static_cast<double>(dirs.size());
        }
        const double H = (c.material & MAT_MIRROR) ? c.k * seen : 0;
        SCOPED_TRACE(testing::Message() << "material " << c.material << ", accumulate "
                                        << c.accumulate);
        EXPECT_NEAR(r.z, Fogged({0, 0, E + H}, std::sqrt(2.0)).z, 1e-12);
    }
}

// A black two-sided pane at z = 1 that passes 0.9 of what lies behind it: the transmitted ray
// bends to D - 0.4 N, or continues from the partner portal, or goes straight on. A red ball lies
// 10 m along the bent ray or the ray out of the portal, a blue one 10 m straight on.
TEST_F(Shading, TransmittedRaysBendOrLeaveThroughThePartnerPortal) {
    const double h = std::acos(-1.0) / 2;
    const PortalPlacement still = {0, 0, 0, 0, 0, 0}, turned = {100, 0, 0, 0, h, 0};
    const PortalPlacement saved[2] = {g_Portals[0], g_Portals[1]};
    const Vec3d red = {1, 0, 0}, blue = {0, 0, 1};
    const Vec3d oblique = Normalized({1, 0, 1});
    const Vec3d bent = Normalized({oblique.x, 0, oblique.z + 0.4});  // N = (0, 0, -1)
    const Vec3d alongBent = {1 + 10 * bent.x, 0, 1 + 10 * bent.z};
    struct Case {
        const char* name;
        uint32_t material;
        Vec3d dir;                  // of the primary ray
        PortalPlacement portal[2];  // g_Portals
        Vec3d redCentre;
        Vec3d seen;  // the ball the transmitted ray meets
    };
    const Case cases[] = {
        {"straight on", MAT_TRANSPARENT, oblique, {still, turned}, alongBent, blue},
        {"bent", MAT_TRANSPARENT | MAT_REFRACT, oblique, {still, turned}, alongBent, red},
        // (0, 0, 1) relative to the portal, turned a quarter about Y: (1, 0, 0) from (101, 0, 0)
        {"through portal 0", MAT_TRANSPARENT | MAT_PORTAL0, {0, 0, 1}, {still, turned},
         {111, 0, 0}, red},
        {"through portal 1", MAT_TRANSPARENT | MAT_PORTAL1, {0, 0, 1}, {turned, still},
         {111, 0, 0}, red},
    };
    for (const Case& c : cases) {
        SetUp();
        g_Portals[0] = c.portal[0];
        g_Portals[1] = c.portal[1];
        const Vec3d P = {c.dir.x / c.dir.z, 0, 1};
        AddSphere(kBounceEmitter, c.redCentre, 0.5, red);
        AddSphere(kBounceEmitter, {P.x + 10 * c.dir.x, 0, 1 + 10 * c.dir.z}, 0.5, blue);
        AddWall(c.material, 1, {0, 0, 0});
        const Vec3d r = Shade(c.dir);
        const Vec3d expected = Fogged(Scale(0.9, Fogged(c.seen, 9.5)), std::sqrt(Dot(P, P)));
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(r.x, expected.x, 1e-12);
        EXPECT_NEAR(r.z, expected.z, 1e-12);
    }
    g_Portals[0] = saved[0];
    g_Portals[1] = saved[1];
}

// The top of a large wavy ball seen from straight above: the normal leans along X by
// 0.2 cos(5 (0.5 g_AnimTime + P.x)) / (t + 2) before it is normalised, which the sunlight
// from (1, 1, 0) / sqrt 2 shows.
TEST_F(Shading, WaveNormalLeansWithTimeAndDistance) {
    const double pi = std::acos(-1.0);
    struct Case {
        double animTime, height;
        double lean;  // the normal's x before normalising
    };
    const Case cases[] = {
        {0, 1, 0.2 / 3},
        {0.4 * pi, 1, -0.2 / 3},  // cos(pi)
        {0.2 * pi, 3, 0},         // cos(pi / 2)
        {0, 3, 0.2 / 5},
    };
    for (const Case& c : cases) {
        SetUp();
        AddSphere(MAT_WAVES, {0, -1000, 0}, 1000, {1, 1, 1});
        g_DaylightLevel = 1;
        SunFrom(Normalized({1, 1, 0}));
        g_AnimTime = c.animTime;
        g_EyePos = {0, c.height, 0};
        const Vec3d r = Shade({0, -1, 0});
        const double s = (c.lean + 1) / std::sqrt(2 * (1 + c.lean * c.lean));
        EXPECT_NEAR(r.y, Fogged({0, s, 0}, c.height).y, 1e-12)
            << "time " << c.animTime << ", height " << c.height;
    }
}

TEST(ReflectionWeight, HeadOnAndGrazing) {
    struct Case {
        uint32_t material;
        double n;  // D . N
        double k;
    };
    const Case cases[] = {
        {MAT_MIRROR, -1, 0.8},
        {MAT_MIRROR, 0, 0.95},
        {MAT_MIRROR | MAT_WEAKMIRROR, -1, 0.1},
        {MAT_MIRROR | MAT_WEAKMIRROR, 0, 0.85},
        {MAT_MIRROR | MAT_WEAKMIRROR, -0.3, 0.4},
        {MAT_GLOSSY, -1, 0},
        {MAT_GLOSSY, -0.5, 0},
        {MAT_GLOSSY, 0, 0.75},
        {MAT_GLOSSY, 1, 0.95},
        {MAT_MIRROR | MAT_GLOSSY, -1, 0.8},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ReflectionWeight(c.material, c.n), c.k) << c.material << " at " << c.n;
}

// A direction normalised again takes the square root of its squared length from the bits:
// the mean of the bits of q and of 1 must be the rounded root all through the range it is used in.
TEST(Renormalisation, RootFromTheBitsIsTheRoundedRootNearOne) {
    constexpr int64_t kOneBits = 0x3FF0000000000000;
    const int64_t range = static_cast<int64_t>(kSqrtFromBitsUlps);
    int64_t wrong = 0, first = 0;
    for (int64_t i = -range; i <= range; ++i) {
        const double q = std::bit_cast<double>(kOneBits + i);
        if (std::bit_cast<int64_t>(std::sqrt(q)) != (kOneBits + i + kOneBits) >> 1 && !wrong++)
            first = i;
    }
    EXPECT_EQ(wrong, 0) << "first at 1 + " << first << " ulp";
}

TEST_F(Shading, DepthLimitStopsGathersOfTheSameSample) {
    // A closed box of two-sided faces: every ray meets a face, so every path reaches depth 4.
    qvCreateBox(-2, -2, -2, 4, 4, 4);
    for (int i = 0; i < g_vDBcount; ++i) g_vDB[i].uColor &= ~(VTX_WIND_ODD | VTX_WIND_EVEN);
    struct Case {
        bool accumulate;
        uint64_t queries;  // the primary ray, then 4 rays per gather sample of depth 1 to 4
    };
    for (const Case c : {Case{false, 1 + 4}, Case{true, 1 + 4 * 4}}) {
        g_bAccumulate = c.accumulate;
        const Vec3d r = Shade(Normalized({0.3, 0.2, 1}));
        EXPECT_EQ(st.rayQueries, c.queries) << "accumulate " << c.accumulate;
        EXPECT_LT(r.x, 1e-30);
        EXPECT_EQ(st.gathers, 0);
    }
}

TEST_F(Shading, DepthLimitOnAMirrorPathSkipsEveryGather) {
    // Two mirror balls facing each other: the path bounces until depth 4, and on the way back no
    // surface, the primary one included, starts a gather.
    // The sun shines along -Z onto the far ball's face: what returns is direct light.
    AddSphere(MAT_MIRROR | MAT_NOSHADOW, {0, 0, 20}, 10, {0.5, 0.5, 0.5});
    AddSphere(MAT_MIRROR | MAT_NOSHADOW, {0, 0, -20}, 10, {0.5, 0.5, 0.5});
    g_DaylightLevel = 1;
    g_SunPos = {0, 70, -1e9};
    const Vec3d r = Shade({0, 0, 1});
    EXPECT_EQ(st.rand.o, kSeed.o);
    EXPECT_EQ(st.rand.s, kSeed.s);
    EXPECT_GT(r.x, 0.4);
}

TEST_F(Shading, CheckerDarkensEveryOtherSquare) {
    g_DaylightLevel = 1;
    g_SunPos = {0, 1070, 0};  // straight overhead
    auto shadeAt = [&](uint32_t material, double x, double z) {
        SetUp();
        g_DaylightLevel = 1;
        g_SunPos = {0, 1070, 0};
        AddFloor(material, 0, {1, 1, 1});
        g_EyePos = {x, 1, z};
        return Shade({0, -1, 0}).x;
    };
    const double light = shadeAt(MAT_CHECKER, 0.5, 0.5);
    EXPECT_GT(light, 0.5);
    // With waves (g_AnimTime 0) x moves by 0.02 cos(5.11 x) before the square is taken.
    constexpr uint32_t kWaves = MAT_CHECKER | MAT_WAVES;
    struct Case {
        uint32_t material;
        double x, z, factor;
    };
    const Case cases[] = {
        {MAT_CHECKER, 1.5, 0.5, 0.8}, {MAT_CHECKER, -0.5, 0.5, 0.8},
        {MAT_CHECKER, 0.5, -0.5, 0.8}, {MAT_CHECKER, -0.5, -0.5, 1},
        {MAT_CHECKER, 2.25, 3.75, 0.8}, {MAT_CHECKER, 9999.5, 0.5, 0.8},
        {MAT_CHECKER, 0.995, 0.5, 1},   {kWaves, 0.995, 0.5, 0.8},  // pushed over x = 1
        {MAT_CHECKER, 2.003, 0.5, 1},   {kWaves, 2.003, 0.5, 0.8},  // pulled back under x = 2
        {kWaves, 1.005, 0.5, 0.8},      {kWaves, 0.5, 0.5, 1},      {kWaves, -0.5, 0.5, 0.8},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(shadeAt(c.material, c.x, c.z) / light, c.factor, 1e-12)
            << c.material << " at " << c.x << "," << c.z;
    }
}

TEST_F(Shading, SunAndLampShadows) {
    // A white floor seen from (0, 1, -1); the sun straight overhead or a lamp 2 m above the
    // hit point; black occluders so that gathered light stays negligible.
    constexpr double kLampW = 0.01 / (0.05 * 4 + 0.1);
    const double fog = 1 / (0.001 * std::sqrt(2.0) + 1);
    struct Case {
        const char* name;
        bool sun;
        uint32_t lampMaterial;
        uint32_t occluderMaterial;  // ~0u: none
        Vec3d occluderCentre;
        double expected;  // direct light reaching the floor
    };
    const Case cases[] = {
        {"sun", true, 0, ~0u, {}, 1},
        {"sun blocked", true, 0, 0, {0, 5, 0}, 0},
        {"sun, no-shadow occluder", true, 0, MAT_NOSHADOW, {0, 5, 0}, 1},
        {"lamp", false, kLamp, ~0u, {}, 10 * kLampW},
        {"lamp that casts shadows", false, MAT_EMISSIVE, ~0u, {}, 0},
        {"lamp blocked", false, kLamp, 0, {0, 1, 0}, 0},
        {"lamp, occluder beyond it", false, kLamp, 0, {0, 5, 0}, 10 * kLampW},
        {"lamp, no-shadow occluder", false, kLamp, MAT_NOSHADOW, {0, 1, 0}, 10 * kLampW},
    };
    for (const Case& c : cases) {
        SetUp();
        AddFloor(0, 0, {1, 1, 1});
        if (c.sun) {
            g_DaylightLevel = 1;
            g_SunPos = {0, 1070, 0};
        } else {
            AddSphere(c.lampMaterial, {0, 2, 0}, 0.1, {10, 10, 10});
        }
        if (c.occluderMaterial != ~0u) AddSphere(c.occluderMaterial, c.occluderCentre, 0.2, {0, 0, 0});
        g_EyePos = {0, 1, -1};
        const Vec3d r = Shade(Normalized({0, -1, 1}));
        EXPECT_NEAR(r.x, fog * c.expected, 1e-12) << c.name;
    }
}

TEST(ToneCurve, DitherOffsetsByPixelParity) {
    g_Exposure = 1;
    // Red lands 0.9 of a step above a level, green 0.6: a quarter step moves red only, half a
    // step moves both.
    const double red = 100.9 / 255, green = 100.6 / 255;
    const Vec3d colour = {red * red, green * green, 0};
    struct Case {
        int32_t x, y;
        uint32_t red, green;
    };
    const Case cases[] = {
        {0, 0, 100, 100}, {1, 0, 101, 100}, {-1, 0, 101, 100}, {0, 1, 101, 100},
        {0, -3, 101, 100}, {1, 1, 101, 101}, {-1, -1, 101, 101}, {2, 2, 100, 100},
    };
    for (const Case& c : cases) {
        const uint32_t w = ColourWord(colour, c.x, c.y);
        EXPECT_EQ(w >> 16, c.red) << c.x << "," << c.y;
        EXPECT_EQ((w >> 8) & 0xFF, c.green) << c.x << "," << c.y;
        EXPECT_EQ(w & 0xFF, 0u) << c.x << "," << c.y;
    }
}

TEST(ToneCurve, ClampNotANumberAndUnderflow) {
    g_Exposure = 1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ColourWord({4, 1.01, 0.25}, 0, 0) & 0xFFFF00, 0xFFFF00u);
    EXPECT_EQ(ColourWord({nan, 0, nan}, 0, 0), 0xFF00FFu);
    EXPECT_EQ(ColourWord({0.9995, 0, 0}, 1, 1), 0xFF0000u);  // the dither pushes it past 1
    // Exposed values below the smallest normal float stay black instead of turning white.
    g_Exposure = 1e-7;
    EXPECT_EQ(ColourWord({kBlack, kBlack, kBlack}, 0, 0), 0u);
    g_Exposure = 1;
    EXPECT_EQ(ColourWord({0, 1e-39, 1e-45}, 1, 1), 0u);
    // The estimate is within 1.5 * 2^-12 of the square root.
    for (double v : {1e-30, 1e-6, 0.01, 0.3, 0.7})
        EXPECT_NEAR(ToneSqrt(v), std::sqrt(v), std::sqrt(v) * 1.5 / 4096) << v;
}

// The word from the steps of one channel at a time: ToneSqrt, the dither, the clamp.
uint32_t ChannelByChannel(Vec3d colour, int32_t x, int32_t y) {
    uint32_t word = 0;
    for (double channel : {colour.x, colour.y, colour.z}) {
        double v = ToneSqrt(channel * g_Exposure);
        if (x % 2 != 0) v += 1.0 / 1020;
        if (y % 2 != 0) v += 1.0 / 1020;
        if (!(v < 1)) v = 1;
        word = word << 8 | static_cast<uint32_t>(static_cast<int32_t>(255 * v));
    }
    return word;
}

TEST(ToneCurve, WordIsTheChannelsTakenOneByOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {0, -0.0, -1, 1e-45, 1e-39, 1.1754943508222875e-38, kBlack, 1, 2, nan, inf, -inf};
    std::mt19937_64 rng(7);
    auto draw = [&] {
        if (rng() % 8 == 0) return specials[rng() % std::size(specials)];
        return std::exp2(std::uniform_real_distribution<double>(-40, 2)(rng));
    };
    for (double exposure : {1.0, 0.37, 3e-7}) {
        g_Exposure = exposure;
        for (int k = 0; k < 20000; ++k) {
            const Vec3d colour = {draw(), draw(), draw()};
            const int32_t x = static_cast<int32_t>(rng() % 7) - 3, y = static_cast<int32_t>(rng() % 7) - 3;
            ASSERT_EQ(ColourWord(colour, x, y), ChannelByChannel(colour, x, y))
                << colour.x << "," << colour.y << "," << colour.z << " at " << x << "," << y;
        }
    }
    g_Exposure = 1;
}

TEST(RunningAverage, NewSampleReplacesOrAveragesWithTheSampleCount) {
    std::vector<double> frame(3 * 4, 0.5);
    std::vector<uint32_t> words(4, 0xDEADBEEF);
    g_float_frame_buf = frame.data();
    g_uXYbuf = words.data();
    g_Exposure = 1;
    g_uSpp = 1;
    FinishPixel(1, 0, 0, {0.25, 0.04, 0.01});
    EXPECT_EQ(frame[3], 0.25);
    EXPECT_EQ(frame[4], 0.04);
    EXPECT_EQ(frame[5], 0.01);
    EXPECT_EQ(words[1], ColourWord({0.25, 0.04, 0.01}, 0, 0));
    g_uSpp = 2;
    FinishPixel(2, 0, 0, {0.25, 0.25, 0.25});
    EXPECT_EQ(frame[6], 0.375);
    g_uSpp = 4;
    FinishPixel(2, 0, 0, {0.375 + 0.25, 0, 0});
    EXPECT_DOUBLE_EQ(frame[6], (0.375 * 3 + 0.625) / 4);
    EXPECT_EQ(words[0], 0xDEADBEEFu);
    EXPECT_EQ(words[3], 0xDEADBEEFu);
    g_float_frame_buf = nullptr;
    g_uXYbuf = nullptr;
}

// A run of pixels finished together gets each pixel's own word, for runs of every length and
// pixels apart by a step, with odd and even offsets for the dither.
TEST(RunningAverage, RunOfPixelsGetsEachPixelsWord) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double specials[] = {0, -0.0, -1, 1e-45, 1e-39, kBlack, 0.9995, 1, 2, nan};
    std::mt19937_64 rng(3);
    auto draw = [&] {
        if (rng() % 6 == 0) return specials[rng() % std::size(specials)];
        return std::exp2(std::uniform_real_distribution<double>(-30, 1)(rng));
    };
    constexpr int32_t kStep = 3;
    std::vector<double> frame(3 * kStep * kPrimaryRun);
    std::vector<uint32_t> words(kStep * kPrimaryRun);
    g_float_frame_buf = frame.data();
    g_uXYbuf = words.data();
    g_Exposure = 0.8;
    g_uSpp = 1;
    for (int round = 0; round < 2000; ++round) {
        const int n = 1 + round % kPrimaryRun;
        Vec3d samples[kPrimaryRun];
        int32_t x[kPrimaryRun], y[kPrimaryRun];
        for (int k = 0; k < n; ++k) {
            samples[k] = {draw(), draw(), draw()};
            x[k] = static_cast<int32_t>(rng() % 9) - 4;
            y[k] = static_cast<int32_t>(rng() % 9) - 4;
        }
        std::fill(frame.begin(), frame.end(), 0.0);
        std::fill(words.begin(), words.end(), 0xDEADBEEF);
        FinishPixels(n, 0, kStep, x, y, samples);
        for (int k = 0; k < n; ++k) {
            const double* B = &frame[3 * kStep * k];
            const Vec3d colour = kAccumulates ? Vec3d{B[0], B[1], B[2]} : samples[k];
            ASSERT_EQ(words[kStep * k], ColourWord(colour, x[k], y[k]))
                << "pixel " << k << " of " << n << " at " << x[k] << "," << y[k];
            ASSERT_EQ(words[kStep * k + 1], 0xDEADBEEFu);
        }
    }
    g_Exposure = 1;
    g_float_frame_buf = nullptr;
    g_uXYbuf = nullptr;
}

}  // namespace
}  // namespace quvarin
