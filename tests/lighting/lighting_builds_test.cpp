// The three lighting builds side by side: this program is built once per build, and every
// table holds what each build must give (full lighting, direct light, path only).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/headless/headless.h"
#include "walkthrough/app/system.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/variant.h"
#include "tests/shading_fixture.h"
#include "tests/start_world.h"
#include "tests/test_support.h"

namespace quvarin {
namespace {

namespace hl = plat::headless;

// What this build expects, from one value per build.
template <class T>
T ForBuild(T full, T direct, T pathOnly) {
    // The build is fixed at compile time by kLighting; Direct and PathOnly pick their own
    // argument, and any other value takes `full`.
    switch (kLighting) {
        case Lighting::Direct: return direct;
        case Lighting::PathOnly: return pathOnly;
        default: return full;
    }
}

// An inclusive band for the red channel of a sample: a case passes when lo <= r.x <= hi.
struct Range {
    double lo, hi;
};
// The slack is relative above 1 and never below 1e-12 absolute: Near(0.5) is 0.5 ± 1e-12, while
// Near(10) is 10 ± 1e-11.
Range Near(double v) { return {v - 1e-12 * std::max(1.0, v), v + 1e-12 * std::max(1.0, v)}; }
// Any light reaching the sample at all, beyond 1e-30, fails a Dark case.
Range Dark() { return {0, 1e-30}; }
// No upper end; for results only known to exceed a level, such as the path-only build's glow.
Range Above(double v) { return {v, std::numeric_limits<double>::infinity()}; }
Range Between(double lo, double hi) { return {lo, hi}; }

constexpr double kSky = 0.25, kAmbient = 0.125;  // sky light and ambient levels of the table
// Light from sky and ambient alone by the way a surface faces: up 2 * 0.25 + 0.125 = 0.625,
// sideways 0.375, down 0.125.
constexpr double kUp = 2 * kSky + kAmbient, kSideways = kSky + kAmbient, kDown = kAmbient;
// 0.01 / (0.2 + 0.1) = 1/30, so the lamp's colour of 10 gives 1/3 on the floor under it.
constexpr double kLampW = 0.01 / (0.05 * 4 + 0.1);  // a lamp of radius 0.1 at 2 m
// kF1 = 1 / 1.001; kFd = 1 / 1.001414 for the diagonal cases, whose eye at (0, 1, -1) meets the
// floor at the origin, sqrt(2) away.
const double kF1 = 1 / (0.001 * 1 + 1);            // fog factors at 1 m and sqrt(2) m
const double kFd = 1 / (0.001 * std::sqrt(2.0) + 1);
const Vec3d kWhite = {1, 1, 1}, kBlackBall = {0, 0, 0}, kGlow = {3, 4, 5};

// Each case shades one ray and checks its red channel and ray count against the column of the
// build this program was compiled as.
TEST_F(Shading, EachBuildLightsTheFixtures) {
    struct Case {
        const char* name;
        void (*scene)();
        Vec3d eye, dir;
        Range full, direct, pathOnly;     // red channel of the sample
        // In the order full, direct, path only, as ForBuild takes them.
        uint64_t queries[3];              // rays traced per build; 0: not checked
    };
    // From an eye at (0, 1, -1) this ray reaches the floor at the origin.
    const Vec3d diagonal = Normalized({0, -1, 1});
    const Case cases[] = {
        {"sun overhead on a white floor",
         [] {
             AddFloor(0, 0, kWhite);
             g_DaylightLevel = 1;
             g_SunPos = {0, 1070, 0};
         },
         {0, 1, -1}, diagonal, Near(kFd), Near(kFd * (kUp + 1)), Dark(), {3, 2, 2}},
        {"sun blocked by a black ball",
         [] {
             AddFloor(0, 0, kWhite);
             // The ball at height 5 lies between the floor point and the overhead sun; the direct
             // build still gets the sky and ambient part, kUp.
             AddSphere(0, {0, 5, 0}, 0.2, kBlackBall);
             g_DaylightLevel = 1;
             g_SunPos = {0, 1070, 0};
         },
         {0, 1, -1}, diagonal, Dark(), Near(kFd * kUp), Dark(), {3, 2, 2}},
        {"lamp 2 m above the floor",
         [] {
             AddFloor(0, 0, kWhite);
             AddSphere(kLamp, {0, 2, 0}, 0.1, {10, 10, 10});
         },
         {0, 1, -1}, diagonal, Near(kFd * 10 * kLampW), Near(kFd * (kUp + 10 * kLampW)), Dark(),
         {3, 2, 2}},
        {"a lamp seen directly",
         [] { AddSphere(kLamp, {0, 0, 5}, 1, kGlow); },
         {0, 0, 0}, {0, 0, 1}, Near(Fogged(kGlow, 4).x), Near(Fogged(kGlow, 4).x),
         Near(Fogged(kGlow, 4).x), {1, 1, 1}},
        {"a lamp in a black mirror",
         [] {
             // A sphere of radius 200 centred 50 m below the floor encloses the eye and the floor;
             // its top is at height 150.
             AddSphere(kLamp, {0, -50, 0}, 200, kGlow);
             // The ray goes 1 m down to the mirror, hence kF1, and then straight up 150 m to the
             // top of the lamp sphere, hence Fogged(kGlow, 150).
             AddFloor(MAT_MIRROR, 0, kBlackBall);
         },
         {0, 1, 0}, {0, -1, 0}, Near(kF1 * 0.8 * Fogged(kGlow, 150).x),
         Near(kF1 * 0.8 * Fogged(kGlow, 150).x), Near(kF1 * 0.8 * Fogged(kGlow, 150).x), {3, 2, 3}},
        {"a lamp around the world, its centre below the floor",
         [] {
             AddSphere(kLamp, {0, -50, 0}, 200, kGlow);
             AddFloor(0, 0, kWhite);
         },
         {0, 1, 0}, {0, -1, 0}, Dark(), Near(kF1 * kUp), Above(2), {2, 1, 2}},
        {"a bounce emitter around the world",
         [] {
             AddSphere(kBounceEmitter, {0, -50, 0}, 200, kGlow);
             AddFloor(0, 0, kWhite);
         },
         {0, 1, 0}, {0, -1, 0}, Above(2), Near(kF1 * kUp), Above(2), {2, 1, 2}},
        {"a small sky around the sun",
         [] {
             AddSphere(kSkyMaterial, {0, 0, 0}, 100, {0.1, 0.2, 0.3});
             AddFloor(0, 0, kWhite);
             // The sun at the centre of the sky sphere, in the floor's plane.
             g_SunPos = {0, 0, 0};
         },
         {0, 1, 0}, {0, -1, 0}, Between(0.05, 0.1), Near(kF1 * kUp), Above(50), {2, 1, 2}},
        {"night, facing up", [] { AddFloor(0, 0, kWhite); },
         {0, 1, 0}, {0, -1, 0}, Dark(), Near(kF1 * kUp), Dark(), {2, 1, 2}},
        {"night, facing sideways", [] { AddWall(0, 1, kWhite); },
         {0, 0, 0}, {0, 0, 1}, Dark(), Near(kF1 * kSideways), Dark(), {2, 1, 2}},
        {"night, facing down", [] { AddFloor(0, 1, kWhite); },
         {0, 0, 0}, {0, 1, 0}, Dark(), Near(kF1 * kDown), Dark(), {2, 1, 2}},
        {"mirror balls to the depth limit in sunlight",
         [] {
             // Two mirror balls of radius 10 face each other across the eye, so the ray bounces
             // between them; only the path-only build has its ray count checked.
             AddSphere(MAT_MIRROR | MAT_NOSHADOW, {0, 0, 20}, 10, {0.5, 0.5, 0.5});
             AddSphere(MAT_MIRROR | MAT_NOSHADOW, {0, 0, -20}, 10, {0.5, 0.5, 0.5});
             g_DaylightLevel = 1;
             g_SunPos = {0, 70, -1e9};
         },
         {0, 0, 0}, {0, 0, 1}, Above(0.4), Above(0.4), Dark(), {0, 0, 5}},
    };
    // SetUp runs again for each case, so each scene starts from the fixture's state and not from
    // the previous case's objects and counters.
    for (const Case& c : cases) {
        SetUp();
        // Set before the scene, so a scene can still change them.
        g_SkyLightLevel = kSky;
        g_AmbientLevel = kAmbient;
        c.scene();
        g_EyePos = c.eye;
        const Vec3d r = Shade(c.dir);
        const Range want = ForBuild(c.full, c.direct, c.pathOnly);
        SCOPED_TRACE(c.name);
        EXPECT_GE(r.x, want.lo);
        EXPECT_LE(r.x, want.hi);
        const uint64_t queries = ForBuild(c.queries[0], c.queries[1], c.queries[2]);
        // A zero count leaves the ray count unchecked for that build.
        if (queries != 0) {
            EXPECT_EQ(st.rayQueries, queries);
        }
    }
}

// Whole frames of the start view, a render thread per processor, the scene standing still.
class Frames : public testing::Test {
protected:
    void SetUp() override {
        testing_support::OpenMainWindow();
        // Fixes the number of render threads, whatever the machine has.
        g_uNumCPUs = 4;
        testing_support::SetStartState();
        testing_support::BuildWorld({0, 1.7, 0}, 0.3, 0.1);
    }
    // One full interlace cycle from fixed generator states; the pixel words it leaves.
    static std::vector<uint32_t> Cycle() {
        // Thread i starts from {1000 + 7919 i, 17 + i}; thread 1's first field thus starts at
        // 8919, which the randomness test looks for.
        for (uint32_t i = 0; i < kMaxThreads; ++i) g_Rand2Seeds[i] = {1000u + 7919u * i, 17u + i};
        // Four phases make one full interlace cycle.
        for (int phase = 0; phase < 4; ++phase) RayTraceFrame();
        return {g_uXYbuf, g_uXYbuf + g_iNumPixels};
    }
};

TEST_F(Frames, RandomnessDaylightAndBuffersOfEachBuild) {
    // The floating-point frame exists only where samples accumulate.
    EXPECT_EQ(g_float_frame_buf != nullptr, ForBuild(true, false, true));
    EXPECT_EQ(g_float_glare_buf != nullptr, ForBuild(true, false, true));

    const std::vector<uint32_t> first = Cycle();
    // The direct-light build draws no number: its generator states keep their start values.
    EXPECT_EQ(g_Rand2Seeds[1].o == 1000u + 7919u, kLighting == Lighting::Direct);
    // No reseeding here: the second cycle continues from the generators' states, so only a build
    // that draws no numbers repeats the first picture exactly.
    const std::vector<uint32_t> again = [] {
        for (int phase = 0; phase < 4; ++phase) RayTraceFrame();
        return std::vector<uint32_t>(g_uXYbuf, g_uXYbuf + g_iNumPixels);
    }();
    EXPECT_EQ(first == again, ForBuild(false, true, false)) << "a second cycle of frames";

    // The same draws at a daylight level of 0: only the path-only build ignores the level.
    const double daylight = g_DaylightLevel;
    ASSERT_GT(daylight, 0.1);
    g_DaylightLevel = 0;
    // Cycle reseeds, so the draws match the first cycle's and only the daylight level differs.
    EXPECT_EQ(first == Cycle(), ForBuild(false, false, true)) << "daylight level 0";
    g_DaylightLevel = daylight;
}

TEST_F(Frames, HighQualityExposureChangesThePictureWhereItExists) {
    // Each call reseeds and renders a cycle, forces a redraw of the window and returns its pixels.
    auto shown = [](uint8_t hq) {
        g_bHQExposure = hq;
        Cycle();
        g_uRedraw = 2;
        DrawFrame();
        int w = 0, h = 0;
        return hl::WindowPixels(&w, &h);
    };
    const std::vector<uint32_t> plain = shown(0);
    EXPECT_EQ(plain == shown(1), ForBuild(false, true, false));
    // Put back so later tests draw with high-quality exposure off.
    g_bHQExposure = 0;
}

// The keys that the direct-light build handles otherwise, sent to the program's window.
TEST(Keys, AccumulationAndAutomaticExposureKeysOfEachBuild) {
    struct Case {
        const char* name;
        plat::Msg msg;
        uint32_t key;
        bool ctrl;
        // These per-build arrays are indexed by kLighting's integer value, unlike ForBuild's
        // switch, so their order follows the enumerators' values.
        bool accumulates[3];   // g_bAccumulate afterwards, per build
        unsigned beeps[3];     // message beeps
        bool exposureKept[3];  // g_Exposure still 0.5
        bool defaulted[3];     // passed to the default window procedure
    };
    using plat::Msg;
    namespace key = plat::key;
    const Case cases[] = {
        {"Backspace released", Msg::KeyUp, key::Backspace, false, {true, false, true}, {0, 1, 0},
         {true, true, true}, {false, false, false}},
        {"Ctrl+Backspace released", Msg::KeyUp, key::Backspace, true, {false, false, false},
         {0, 1, 0}, {true, true, true}, {false, false, false}},
        {"backslash", Msg::KeyDown, key::Backslash, false, {false, false, false}, {0, 0, 0},
         {false, true, false}, {false, false, false}},
        {"Ctrl+backslash", Msg::KeyDown, key::Backslash, true, {false, false, false}, {0, 0, 0},
         {false, false, false}, {false, false, false}},
        {"Alt+backslash", Msg::SysKeyDown, key::Backslash, false, {false, false, false},
         {0, 0, 0}, {false, true, false}, {false, true, false}},
    };
    for (const Case& c : cases) {
        // A fresh window for each case; exposure is reset to 0.5 so exposureKept shows only this
        // key's effect.
        testing_support::OpenMainWindow();
        hl::SetKeyHeld(key::Control, c.ctrl);
        g_Exposure = 0.5;
        // Read before the message is sent, so only this key's beeps and defaulted messages are
        // counted.
        const unsigned beeps = hl::MessageBeeps();
        const size_t defaulted = hl::DefaultedMessages().size();
        plat::SendMessage(hl::MainWindow(), c.msg, c.key, 0);
        SCOPED_TRACE(c.name);
        const int b = static_cast<int>(kLighting);
        EXPECT_EQ(g_bAccumulate != 0, c.accumulates[b]);
        EXPECT_EQ(hl::MessageBeeps() - beeps, c.beeps[b]);
        EXPECT_EQ(g_Exposure == 0.5, c.exposureKept[b]);
        EXPECT_EQ(hl::DefaultedMessages().size() > defaulted, c.defaulted[b]);
        // Control is released and accumulation cleared so the next case does not inherit them.
        hl::SetKeyHeld(key::Control, false);
        g_bAccumulate = 0;
    }
}

}  // namespace
}  // namespace quvarin
