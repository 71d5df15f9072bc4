// The box world's raster renderer and the full frame of the deliverables that have it.
#include "testwalk/raster_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/fog.h"
#include "common/std_rand.h"
#include "testwalk/raster_world.h"
#include "testwalk/scene_library.h"
#include "tests/test_support.h"
#include "tests/testwalk/testwalk_support.h"

namespace testwalk {
namespace {

namespace hl = plat::headless;
using testing_support::OpenWindow;
using testing_support::SetStartState;

constexpr double kPi = 3.141592653589793;
// Records each part of a full raster frame appends; EachModeBuildsItsParts adds them up per mode.
constexpr int kSceneRecords = 892, kBackdropRecords = 12, kCompassRecords = 9, kSunRecords = 3;

// Every test starts from a 64 by 48 window on two threads in Normal light, the start state, a 70
// degree field of view, the animation at angle 0 and the first cube's blackout at 5000 ms.
class RasterRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before OpenWindow, so the 64 by 48 buffers it makes are not scaled by a larger
        // factor.
        g_Antialiasing = 1;
        OpenWindow(64, 48, 2);
        SetStartState();
        g_Fov = 70 * kPi / 180;
        g_CubeAngle = g_PlantTopAngle = g_WindmillAngle = g_WalkerPhase = 0;
        g_iCubeBlackoutMs = 5000;
        // Goes through the window procedure's menu command so the fog and two-sided flags follow
        // the mode as they do in the program.
        Light(ID_LIGHT_NORMAL);
        qvResetScene();
    }

    static void Light(uint32_t id) { plat::SendMessage(g_hWnd, plat::Msg::Command, id, 0); }

    // Depth 1 is the empty word: tests read a centre depth of 1 as nothing written there.
    static void ClearFrame() {
        std::fill_n(g_uXYbuf, g_iNumPixels, 0u);
        std::fill_n(g_uZbuf, g_iNumPixels, 1u);
    }

    // Records given in screen space, drawn in the current mode.
    static void DrawScreenRecords(std::initializer_list<VDBRecord> records) {
        // The records go into g_vDB as they are, with no projection, replacing whatever the
        // database held.
        ClearFrame();
        g_vDBcount = 0;
        for (const VDBRecord& r : records) g_vDB[g_vDBcount++] = r;
        DrawTriangleStrips();
    }

    static uint32_t CentreDepth() { return g_uZbuf[g_iCenterY * g_iWidth + g_iCenterX]; }
    static uint32_t CentrePixel() { return g_uXYbuf[g_iCenterY * g_iWidth + g_iCenterX]; }
    // Counts nonzero colour words; every colour drawn here is nonzero, so each covered pixel
    // counts.
    static int Written() {
        int n = 0;
        for (int i = 0; i < g_iNumPixels; ++i) n += g_uXYbuf[i] != 0;
        return n;
    }
};
using RasterRendererDeathTest = RasterRenderer;

VDBRecord Rec(uint32_t word, double x, double y, double z) { return {word, {x, y, z}}; }

// ---- the earlier program's rasteriser differences --------------------------------------------

TEST_F(RasterRenderer, DepthWordsUseThisProgramsScale) {
    // The triangle from apex (0, 8) to base corners (-8, -6) and (8, -6), all at depth 2, covers
    // the centre.
    DrawScreenRecords({Rec(0x01203040, 0, 8, 2), Rec(0x203040, -8, -6, 2), Rec(0x203040, 8, -6, 2)});
    EXPECT_EQ(CentreDepth(), 214748368u);  // 429496736 / 2
    EXPECT_EQ(CentrePixel(), 0x203040u);
}

TEST_F(RasterRenderer, NearLimitIsThisProgramsOwn) {
    const struct {
        double z;
        bool drawn;
    } cases[] = {{1.0000000149011612, true}, {1.000000013, false}, {1.0, false}, {-3, false}};
    for (const auto& c : cases) {
        DrawScreenRecords(
            {Rec(0x01203040, 0, 8, c.z), Rec(0x203040, -8, -6, 2), Rec(0x203040, 8, -6, 2)});
        EXPECT_EQ(Written() > 0, c.drawn) << c.z;
    }
}

// Emission adds an eighth of the colour each time a pixel is covered and writes no depth: 0x20,
// 0x30 and 0x40 divided by 8 give 0x040608, so any count of visits leaves a multiple of it.
TEST_F(RasterRenderer, LightModeChoosesThePixelWrite) {
    const struct {
        uint32_t id;
        uint32_t pixel, depth;
    } cases[] = {
        {ID_LIGHT_EMISSION, 0x040608, 1},                // an eighth per visit, no depth
        {ID_LIGHT_DISTANCE, 0x203040, 214748368},        // nearer than 3 m: full brightness
        {ID_LIGHT_NORMAL, 0x203040, 214748368},
        {ID_LIGHT_RAYTRACE, 0, 1},                       // nothing
    };
    for (const auto& c : cases) {
        Light(c.id);
        DrawScreenRecords({Rec(0x01203040, 0, 8, 2), Rec(0x203040, -8, -6, 2), Rec(0x203040, 8, -6, 2)});
        EXPECT_EQ(CentreDepth(), c.depth) << c.id;
        if (c.id == ID_LIGHT_EMISSION)
            EXPECT_EQ(CentrePixel() % 0x040608, 0u) << std::hex << CentrePixel();
        else
            EXPECT_EQ(CentrePixel(), c.pixel) << c.id;
    }
}

// With the order (apex, right, left), a triangle marked even is culled in Distance mode while one
// marked odd or unmarked is drawn; Emission draws the even one too.
TEST_F(RasterRenderer, OneSidedTrianglesAreCulledOutsideEmission) {
    // (apex, right, left) turns the other way on the screen from (apex, left, right).
    const auto draw = [&](uint32_t bits) {
        DrawScreenRecords({Rec(0x01203040 | bits, 0, 8, 2), Rec(0x203040, 8, -6, 2),
                           Rec(0x203040, -8, -6, 2)});
        return Written() > 0;
    };
    Light(ID_LIGHT_DISTANCE);
    EXPECT_FALSE(draw(VTX_WIND_EVEN));
    EXPECT_TRUE(draw(VTX_WIND_ODD));
    EXPECT_TRUE(draw(0));
    Light(ID_LIGHT_EMISSION);
    EXPECT_TRUE(draw(VTX_WIND_EVEN));
}

// Record 3 starts a strip but the count leaves it one or two records, too few for a triangle, so
// only the corner triangle may show and the centre must stay empty; reading records past the count
// would draw the centre triangle.
TEST_F(RasterRenderer, StripStartOnTheLastRecordsReadsNothingBeyond) {
    // A corner triangle, then a strip whose records 3, 4, 5 would cover the centre.
    const VDBRecord records[6] = {
        Rec(0x01203040, -20, -10, 2), Rec(0x203040, -22, -20, 2), Rec(0x203040, -18, -20, 2),
        Rec(0x01203040, 0, 8, 2),     Rec(0x203040, -8, -6, 2),   Rec(0x203040, 8, -6, 2),
    };
    for (int count : {4, 5}) {
        ClearFrame();
        std::copy(records, records + 6, g_vDB);
        g_vDBcount = count;
        DrawTriangleStrips();
        EXPECT_GT(Written(), 0) << count;
        EXPECT_EQ(CentrePixel(), 0u) << count;
    }
}

// ---- projection ----------------------------------------------------------------------------

struct ProjectCase {
    const char* what;
    double yaw, pitch;
    Vec3d world;
    Vec3d screenPerK;  // x and y before the factor K, and the depth
};

// Each row gives the eye-relative point's view right, up and depth; right and up are divided by
// the depth and scaled by k, so for "right and up" the offset (1, 0.5, 2) gives 0.5 and 0.25 at
// depth 2. The rows at depths -2 and 0.005 keep their undivided offsets of 1: points behind or
// very near the eye plane skip the division.
TEST_F(RasterRenderer, ProjectionSeesWhatTheRayTracerSees) {
    g_CamPos = {1, 2, 3};
    const double sq = std::sqrt(0.5);
    const ProjectCase cases[] = {
        {"ahead", 0, 0, {1, 2, 13}, {0, 0, 10}},
        {"right and up", 0, 0, {2, 2.5, 5}, {0.5, 0.25, 2}},
        {"turned to +X", kPi / 2, 0, {11, 2, 3}, {0, 0, 10}},
        {"looking up", 0, kPi / 4, {1, 2 + 4 * sq, 3 + 4 * sq}, {0, 0, 4}},
        {"behind: undivided", 0, 0, {2, 3, 1}, {1, 1, -2}},
        {"in the eye plane", 0, 0, {2, 3, 3.005}, {1, 1, 0.005}},
    };
    for (const ProjectCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_Yaw = c.yaw;
        g_Pitch = c.pitch;
        // Resetting the scene puts each case's vertex at record 0.
        qvResetScene();
        AppendVertex(c.world.x, c.world.y, c.world.z);
        ProjectVertices();
        // The scale the test expects from the current width and field of view, here 64 pixels and
        // 70 degrees.
        const double k = g_iWidth / (g_Fov * 1.0784052161476798);
        EXPECT_NEAR(g_vDB[0].pos.x, k * c.screenPerK.x, 1e-9);
        EXPECT_NEAR(g_vDB[0].pos.y, k * c.screenPerK.y, 1e-9);
        EXPECT_NEAR(g_vDB[0].pos.z, c.screenPerK.z, 1e-12);
    }
}

// ---- the Normal mode's sun and shading ------------------------------------------------------

TEST_F(RasterRenderer, SunTriangleIsTwoSidedAndUnshaded) {
    g_SunPos = {150, 150, -150};
    AppendVertex(0, 0, 0);
    AddSunAndShade();
    ASSERT_EQ(g_vDBcount, 4);
    const Vec3d at[3] = {{150, 150, -150}, {200, 150, -150}, {150, 150, -100}};
    const uint32_t words[3] = {0x01FCF7F7, 0x00FCF7F7, 0x00FCF7F7};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_vDB[1 + i].uColor, words[i]);
        EXPECT_EQ(g_vDB[1 + i].pos.x, at[i].x);
        EXPECT_EQ(g_vDB[1 + i].pos.y, at[i].y);
        EXPECT_EQ(g_vDB[1 + i].pos.z, at[i].z);
    }
}

// With the sun straight above the flat triangle, the shade factor is 0.99 for the even winding and
// 0.1 for the odd one; 255 x 0.99 = 252.45 truncates to 0xFC and 255 x 0.1 = 25.5 to 0x19. Only
// the first record's word is checked, its flag bits kept.
TEST_F(RasterRenderer, ShadingByTheAngleToTheSun) {
    g_SunPos = {0, 1000, 0};
    const struct {
        uint32_t bits;
        uint32_t shaded;
    } cases[] = {
        {VTX_WIND_EVEN, 0xFCFC00},  // facing the sun: 255 x 0.99
        {VTX_WIND_ODD, 0x191900},   // facing away: 255 x 0.1
        {0, 0xFFFF00},              // two-sided: flat colour
    };
    for (const auto& c : cases) {
        qvResetScene();
        g_uCurColor = 0xFFFF00;
        AppendVertex(0, 0, 0, VTX_STRIP_START | c.bits);
        AppendVertex(1, 0, 0);
        AppendVertex(0, 0, 1);
        AddSunAndShade();
        EXPECT_EQ(g_vDB[0].uColor, c.shaded | VTX_STRIP_START | c.bits) << c.bits;
    }
}

// Three records that would bring the count to kVDBSize are already fatal, so at most kVDBSize - 1
// records fit.
TEST_F(RasterRendererDeathTest, SunTriangleOnAFullDatabaseIsFatal) {
    g_vDBcount = kVDBSize - 3;
    EXPECT_FATAL(AddSunAndShade(), "g_vDB overflow");
}

// ---- the full frame ------------------------------------------------------------------------

TEST_F(RasterRenderer, EachModeBuildsItsParts) {
    const struct {
        uint32_t id;
        bool compass;
        int records;
    } cases[] = {
        {ID_LIGHT_EMISSION, false, kSceneRecords},
        {ID_LIGHT_DISTANCE, false, kSceneRecords + kBackdropRecords},
        {ID_LIGHT_NORMAL, false, kSceneRecords + kBackdropRecords + kSunRecords},
        {ID_LIGHT_EMISSION, true, kSceneRecords + kCompassRecords},
        {ID_LIGHT_NORMAL, true, kSceneRecords + kBackdropRecords + kCompassRecords + kSunRecords},
        {ID_LIGHT_RAYTRACE, true, 0},
    };
    for (const auto& c : cases) {
        Light(c.id);
        g_bCompass = c.compass;
        RenderFullFrame();
        EXPECT_EQ(g_vDBcount, c.records) << c.id << " compass " << c.compass;
    }
}

// Looking straight up no box is seen, so every pixel stays empty: the fog modes paint the fog
// colour, Emission leaves 0, and no mode writes depth.
TEST_F(RasterRenderer, EmptyPixelsTakeTheFogOnlyWithFog) {
    g_Pitch = kPi / 2;  // straight up: no box in view
    const struct {
        uint32_t id;
        uint32_t pixel;
    } cases[] = {{ID_LIGHT_EMISSION, 0}, {ID_LIGHT_DISTANCE, 0x88AAEE}, {ID_LIGHT_NORMAL, 0x88AAEE}};
    for (const auto& c : cases) {
        Light(c.id);
        RenderFullFrame();
        EXPECT_EQ(g_uXYbuf[0], c.pixel) << c.id;
        EXPECT_EQ(g_uZbuf[0], 1u) << c.id;
    }
}

// The animation moves only in raster frames and daylight only in Ray trace frames: the Ray trace
// frame leaves the cube angle and the depth words alone, and the Emission frame after it adds a
// second 50 ms step while daylight stands still.
TEST_F(RasterRenderer, AnimationAndDaylightAdvanceOnlyInTheirOwnFrames) {
    g_FrameTimeMs = 50;
    Light(ID_LIGHT_NORMAL);
    RenderFullFrame();
    const double cube = g_CubeAngle, day = g_TimeOfTheDay;
    EXPECT_GT(cube, 0);
    std::vector<uint32_t> depth(g_uZbuf, g_uZbuf + g_iNumPixels);
    Light(ID_LIGHT_RAYTRACE);
    RenderFullFrame();
    EXPECT_EQ(g_CubeAngle, cube);
    EXPECT_GT(g_TimeOfTheDay, day);
    // The last raster frame's depth words stay for the overlay's distance.
    EXPECT_TRUE(std::equal(depth.begin(), depth.end(), g_uZbuf));
    const double later = g_TimeOfTheDay;
    Light(ID_LIGHT_EMISSION);
    RenderFullFrame();
    EXPECT_EQ(g_TimeOfTheDay, later);
    // The rate is a float constant, so the step is 50 times its float value rather than exactly
    // 0.0125.
    EXPECT_EQ(g_CubeAngle, cube + 50 * static_cast<double>(0.00025f));
}

// ---- whole frames --------------------------------------------------------------------------

uint64_t FrameHash() {
    // FNV-1a over every byte, colour words first and then depth words, each word low byte first,
    // so the hash covers both buffers.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint32_t w) {
        for (int b = 0; b < 4; ++b) h = (h ^ ((w >> (8 * b)) & 255)) * 1099511628211ull;
    };
    for (int i = 0; i < g_iNumPixels; ++i) mix(g_uXYbuf[i]);
    for (int i = 0; i < g_iNumPixels; ++i) mix(g_uZbuf[i]);
    return h;
}

// Each mode's picture at a fixed seed and animation time: the start view with the compass,
// and a view across the lattice. Any change to these pictures must be deliberate.
TEST(RasterFrames, MatchTheirReferences) {
    const struct {
        uint32_t id;
        Vec3d eye;
        double yaw, pitch;
        uint64_t hash;
    } cases[] = {
        {ID_LIGHT_EMISSION, {0, 1.3, 0}, 0, 0, 14983038275375336521u},
        {ID_LIGHT_DISTANCE, {0, 1.3, 0}, 0, 0, 13131299115320543069u},
        {ID_LIGHT_NORMAL, {0, 1.3, 0}, 0, 0, 8433779501774860598u},
        {ID_LIGHT_EMISSION, {-2, 1.1, 196}, -0.3, 0.2, 4389297279949819788u},
        {ID_LIGHT_DISTANCE, {-2, 1.1, 196}, -0.3, 0.2, 6921849466456848025u},
        {ID_LIGHT_NORMAL, {-2, 1.1, 196}, -0.3, 0.2, 3073922075356607349u},
    };
    // Each case reopens the full-size window and restarts the state and the random seed, so no
    // case depends on those before it.
    for (const auto& c : cases) {
        g_Antialiasing = 1;
        OpenWindow(786, 392, 2);
        SetStartState();
        // A fixed seed makes the random draws behind the first cube's blackout repeat.
        common::SeedStdRand(1);
        g_Fov = 70 * kPi / 180;
        g_CubeAngle = g_PlantTopAngle = g_WindmillAngle = g_WalkerPhase = 0;
        g_iCubeBlackoutMs = 5000;
        g_bCompass = 1;
        plat::SendMessage(g_hWnd, plat::Msg::Command, c.id, 0);
        g_CamPos = c.eye;
        g_Yaw = c.yaw;
        g_Pitch = c.pitch;
        g_FrameTimeMs = 16;
        // Five 16 ms frames bring the animation to the same time in every run.
        for (int frame = 0; frame < 5; ++frame) RenderFullFrame();
        EXPECT_EQ(FrameHash(), c.hash) << c.id << " at z " << c.eye.z;
    }
}

// The fog pass in lanes on whole frames, word for word the plain pass's, also where the last
// pixels make no full run of lanes.
TEST(RasterFrames, FogLanesMatchThePlainPass) {
    const struct {
        Vec3d eye;
        double yaw, pitch;
    } views[] = {{{0, 1.3, 0}, 0, 0}, {{-2, 1.1, 196}, -0.3, 0.2}};
    // Both views are rendered once in Normal mode with fog off; the saved pixels and depths are
    // then fogged by the plain pass and by each lane width the processor has.
    for (const auto& v : views) {
        g_Antialiasing = 1;
        OpenWindow(786, 392, 2);
        SetStartState();
        g_Fov = 70 * kPi / 180;
        plat::SendMessage(g_hWnd, plat::Msg::Command, ID_LIGHT_NORMAL, 0);
        g_bFog = 0;
        g_CamPos = v.eye;
        g_Yaw = v.yaw;
        g_Pitch = v.pitch;
        RenderFullFrame();
        const int n = g_iNumPixels;
        const std::vector<uint32_t> pixels(g_uXYbuf, g_uXYbuf + n), depth(g_uZbuf, g_uZbuf + n);
        int kinds[3] = {};  // kept, blended, sky
        // Sorts the depth words into three bands; the assert demands all three, and over a tenth
        // of the pixels in the blended band, so every branch of the fog pass is met.
        for (uint32_t w : depth) ++kinds[w > 14316557 ? 0 : w >= 536870 ? 1 : 2];
        ASSERT_TRUE(kinds[0] && kinds[1] > n / 10 && kinds[2]) << "a frame of every kind of pixel";
        for (common::FogLanes lanes :
             {common::FogLanes::kSse2, common::FogLanes::kAvx2, common::FogLanes::kAvx512}) {
            if (!common::HasFogLanes(lanes)) continue;
            // Shortening the count by 0 to 7 pixels moves where the last partial run of lanes
            // ends.
            for (int cut = 0; cut < 8; ++cut) {
                std::vector<uint32_t> plain = pixels, wide = pixels;
                // Each pass gets its own copy of the same pixels; comparing the full vectors also
                // shows that neither pass writes past n - cut.
                common::ApplyFog(common::FogLanes::kPlain, plain.data(), depth.data(), n - cut,
                                 kDepthScale);
                common::ApplyFog(lanes, wide.data(), depth.data(), n - cut, kDepthScale);
                const auto at = std::mismatch(plain.begin(), plain.end(), wide.begin()).first;
                EXPECT_EQ(at, plain.end()) << "width " << static_cast<int>(lanes) << ", pixel "
                                           << at - plain.begin() << " of " << n - cut;
            }
        }
    }
}

// ---- bad input -----------------------------------------------------------------------------

TEST_F(RasterRenderer, WildViewsAndRecordsStayInsideTheBuffers) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Vec3d eyes[] = {{nan, 1.3, 0}, {inf, 1, -inf}, {1e300, -1e300, 1e300}, {0, 1.3, 1e9}};
    // Each raster mode renders from eyes at NaN, infinity and far off, then with a zero, negative,
    // NaN and tiny field of view, then with a NaN yaw; only staying inside the buffers is checked.
    for (uint32_t id : {ID_LIGHT_EMISSION, ID_LIGHT_DISTANCE, ID_LIGHT_NORMAL}) {
        Light(id);
        g_bCompass = 1;
        for (const Vec3d& eye : eyes) {
            g_CamPos = eye;
            RenderFullFrame();
        }
        // Back to the start eye before the field-of-view cases.
        SetStartState();
        for (double fov : {0.0, -1.0, nan, 1e-300}) {
            g_Fov = fov;
            RenderFullFrame();
        }
        g_Fov = 1.2;
        g_Yaw = nan;
        RenderFullFrame();
        g_Yaw = 0;
    }
    // A database at capacity of screen records from the wildest values.
    const double wild[] = {nan, inf, -inf, 1e300, -1e300, 0, -0.0, 1, 131072, -131073, 3e9};
    int n = 0;
    // Fills every slot but the last with each combination of three wild values in turn, 11 x 11 x
    // 11 = 1331 records per cycle; every seventh record starts a strip, and of the rest those
    // whose index is not a multiple of 3 are marked even.
    for (; n < kVDBSize - 1; ++n) {
        const uint32_t bits = n % 7 == 0 ? VTX_STRIP_START : (n % 3 ? VTX_WIND_EVEN : 0);
        g_vDB[n] = Rec(0xFFFFFF | bits, wild[n % 11], wild[(n / 11) % 11], wild[(n / 121) % 11]);
    }
    g_vDBcount = n;
    for (uint32_t id : {ID_LIGHT_EMISSION, ID_LIGHT_DISTANCE, ID_LIGHT_NORMAL}) {
        Light(id);
        ClearFrame();
        DrawTriangleStrips();
        // Fog runs on whatever the strips left behind, including words written from these values.
        ApplyFog();
    }
    SUCCEED();  // the sanitizer build checks every write
}

}  // namespace
}  // namespace testwalk
