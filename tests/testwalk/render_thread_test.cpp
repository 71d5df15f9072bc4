// The render thread: work division and interlace, primary rays of both projections, and the
// shading of one ray on small fixture worlds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/work_division.h"
#include "testwalk/render_thread.h"
#include "tests/testwalk/testwalk_support.h"

namespace testwalk {
namespace {

using testing_support::OpenWindow;
using testing_support::SetStartState;

constexpr uint32_t kUntouched = 0xDEADBEEF;  // no traced word has a top byte

TEST(WorkDivision, ChunksCoverEveryPixelOnce) {
    for (uint32_t M : {0u, 100u, 127u * 3, 128u * 3, 1000u, 786u * 392, 786u * 392 + 5}) {
        for (uint32_t n : {1u, 3u, 8u, 64u}) {
            std::vector<int> count(M, 0);
            for (uint32_t T = 0; T < n; ++T)
                for (uint32_t p = 0; p < common::kPasses; ++p) {
                    const common::PixelRange r = common::ChunkRange(M, n, T, p);
                    for (uint32_t j = r.begin; j < r.end; ++j) ++count[j];
                }
            for (uint32_t j = 0; j < M; ++j) ASSERT_EQ(count[j], 1) << M << " " << n << " " << j;
            EXPECT_EQ(common::ChunkSize(M, n) % 16, 0u);
        }
    }
    // Fewer than 128 pixels per thread: the last thread's last chunk is the whole frame.
    const common::PixelRange r = common::ChunkRange(1000, 8, 7, 7);
    EXPECT_EQ(r.begin, 0u);
    EXPECT_EQ(r.end, 1000u);
}

// Each frame traces exactly the pixels whose index is the phase modulo N.
TEST(WorkDivision, FramesTraceTheirPhaseOnly) {
    const int32_t N = kVariant.interlace;
    struct Case {
        int w, h;
        unsigned threads;
    };
    for (const Case& c : {Case{9, 9, 3}, Case{33, 7, 4}, Case{101, 50, 8}, Case{16, 16, 64}}) {
        OpenWindow(c.w, c.h, c.threads);
        SetStartState();
        for (int frame = 0; frame < N; ++frame) {
            std::fill_n(g_uXYbuf, g_iNumPixels, kUntouched);
            RayTraceFrame();
            const int32_t phase = g_iInterlacePhase;
            for (int32_t j = 0; j < g_iNumPixels; ++j) {
                const bool traced = g_uXYbuf[j] != kUntouched;
                const bool dot = c.w > 9 && c.h > 9 && j % 16 == 0 && j > 0 &&
                                 j <= 16 * static_cast<int32_t>(g_uNumCPUs);
                if (!dot) {
                    ASSERT_EQ(traced, j % N == phase) << c.w << "x" << c.h << " j " << j;
                }
            }
        }
    }
}

// A render thread starts in the default floating-point mode (on the x87 unit: extended
// precision); in the x87 builds it traces at double precision, as the main thread does after
// start-up.
TEST(FloatingPoint, RenderThreadsTraceAtDoublePrecisionOnTheX87Unit) {
    g_Antialiasing = 1;
    OpenWindow(33, 7, 1);
    SetStartState();
    uint16_t seen = 0;
    const auto trace = [](void* out) {
        int index = 0;
        RenderThread(&index);
        asm volatile("fnstcw %0" : "=m"(*static_cast<uint16_t*>(out)));
    };
    plat::Thread* t = plat::StartThread(trace, &seen);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(plat::JoinThread(t));
    EXPECT_EQ(seen & 0x0300, kVariant.x87 ? 0x0200 : 0x0300);
}

TEST(PrimaryRays, TermsOfTheFrame) {
    g_Antialiasing = 1;
    OpenWindow(7, 5, 1);
    SetStartState();
    g_Fov = 1.2;
    g_CamPos = {1, 2, 3};
    g_SunPos = {3, -80, 4};
    MakeCameraMatrix(0, 0, g_CamBasis);
    const TraceTerms t = MakeTraceTerms();
    if constexpr (kVariant.projection == Projection::Rectilinear)
        EXPECT_DOUBLE_EQ(t.pixelStep, std::tan(0.6) / 3);  // w / 2 rounds down
    else
        EXPECT_DOUBLE_EQ(t.pixelStep, 1.2 / 7);
    EXPECT_DOUBLE_EQ(t.toSun.x, 0.6);
    EXPECT_DOUBLE_EQ(t.toSun.z, 0.8);
    EXPECT_EQ(t.toSun.y, 0);
    EXPECT_DOUBLE_EQ(t.origin.y, 2.015);
    EXPECT_DOUBLE_EQ(t.origin.z, 3 + (0.1 + 1e-7));
    EXPECT_EQ(t.centerX, 2);
    EXPECT_EQ(t.centerY, 1);
}

TEST(PrimaryRays, EdgesOfTheView) {
    g_Antialiasing = 1;
    OpenWindow(786, 392, 1);
    SetStartState();
    MakeCameraMatrix(0, 0, g_CamBasis);
    if constexpr (kVariant.projection == Projection::Rectilinear) {
        g_Fov = 70 * std::acos(-1.0) / 180;
        const TraceTerms t = MakeTraceTerms();
        const Vec3d edge = PrimaryDirection(t, 393, 0);
        EXPECT_NEAR(std::atan2(edge.x, edge.z), g_Fov / 2, 1e-12);
        const Vec3d top = PrimaryDirection(t, 0, 196);
        EXPECT_NEAR(std::atan2(top.y, top.z), std::atan(196 * t.pixelStep), 1e-12);
        EXPECT_EQ(top.x, 0);
    } else {
        const double pi = std::acos(-1.0);
        g_Fov = 2 * pi;  // a full turn across the width
        const TraceTerms t = MakeTraceTerms();
        for (int32_t px : {393, -393}) {  // both ends look straight back
            const Vec3d d = PrimaryDirection(t, px, 0);
            EXPECT_NEAR(d.x, 0, 1e-12);
            EXPECT_NEAR(d.z, -1, 1e-12);
        }
        const Vec3d side = PrimaryDirection(t, -196, 0);  // about a quarter turn left
        EXPECT_NEAR(std::atan2(side.x, side.z), -196 * 2 * pi / 786, 1e-12);
        const Vec3d up = PrimaryDirection(t, 0, 100);  // the same step upwards
        EXPECT_NEAR(std::atan2(up.y, up.z), 100 * 2 * pi / 786, 1e-12);
        const Vec3d corner = PrimaryDirection(t, 100, 100);
        EXPECT_NEAR(corner.x * corner.x + corner.y * corner.y + corner.z * corner.z, 1, 1e-12);
    }
}

// One ray from a chosen origin along a chosen direction, in a world where every sphere but the
// sky is out of the way until a test places it.
class Shading : public testing::Test {
protected:
    void SetUp() override {
        SetStartState();
        for (int i = 0; i < kNumSpheres; ++i) {
            if (i == SPH_SKY) continue;
            Place(i, {1e6 + 10.0 * i, 1e6, 1e6}, 1e-3, g_Spheres[i].flags);
        }
        SphereRecord& sky = g_Spheres[SPH_SKY];
        sky.r = 0.2, sky.g = 0.3, sky.b = 0.4;
        sky.radius2 = sky.radius * sky.radius;
        t.right = {1, 0, 0};
        t.up = {0, 1, 0};
        t.forward = {0, 0, 1};
        t.origin = {0, 0, 0};
        t.toSun = {0, 1, 0};
        t.lamp = {1e6, 0, 0};
        t.pixelStep = 0;  // every pixel looks along forward
        t.width = 1;
        t.centerX = t.centerY = 0;
        t.ambient = 0.1;
        t.skyLight = 0.2;
        t.daylight = 0.5;
        t.fog = {0.05, 0.1, 0.15};
        t.sunPos = {0, -4000, 0};
        t.wavePhase = 0;
        t.flashlight = false;
    }
    static void Place(int i, Vec3d c, double radius, int32_t flags) {
        g_Spheres[i].c = c;
        g_Spheres[i].radius = radius;
        g_Spheres[i].radius2 = radius * radius;
        g_Spheres[i].flags = flags;
    }
    static void Colour(int i, double r, double g, double b) {
        g_Spheres[i].r = r, g_Spheres[i].g = g, g_Spheres[i].b = b;
    }
    uint32_t Trace(Vec3d dir, int32_t px = 0, int32_t py = 0) {
        t.forward = dir;
        t.centerX = -px;
        t.centerY = -py;
        PrepareSphereTerms(t);
        return TracePixel(t, 0);
    }
    // The finished word of a colour seen at distance sum S with weight W.
    uint32_t Word(Vec3d c, double S, double W, int32_t px = 0, int32_t py = 0) const {
        const double F = 1 / (0.001 * S + 1);
        auto channel = [&](double v, double fog) {
            double x = (F * v + (1 - F) * fog) * W;
            x += (px % 2 != 0) / 765.0 + (py % 2 != 0) / 765.0;
            return static_cast<uint32_t>(255 * std::min(x, 1.0));
        };
        return channel(c.x, t.fog.x) << 16 | channel(c.y, t.fog.y) << 8 | channel(c.z, t.fog.z);
    }
    TraceTerms t;
};

// Words that may differ by one step per channel (a root taken in single precision).
void ExpectNear(uint32_t a, uint32_t b) {
    for (int s : {16, 8, 0}) {
        const int ca = a >> s & 0xFF, cb = b >> s & 0xFF;
        EXPECT_LE(std::abs(ca - cb), 1) << std::hex << a << " vs " << b;
    }
}

TEST_F(Shading, SkyAndFogByHeight) {
    const Vec3d sky = {0.2, 0.3, 0.4};
    EXPECT_EQ(Trace({0, 0, 1}), Word(sky, 4000, 1));       // horizon: F = 0.2
    EXPECT_EQ(Trace({0, 1, 0}), Word(sky, 4000.0 / 21, 1));  // zenith: F about 0.84
    EXPECT_EQ(Trace({0, 0, 3}), Trace({0, 0, 1}));         // directions are made unit
    t.origin = {5, 1, -9};                                 // the sky is seen from the world origin
    EXPECT_EQ(Trace({0, 0, 1}), Word(sky, 4000, 1));
}

TEST_F(Shading, SunDiscHasASharpRim) {
    const Vec3d sky = {0.2, 0.3, 0.4};
    struct Case {
        double sunZ;  // the sun above the zenith point, moved sideways: q = sunZ^2
        double h;
    };
    for (const Case& c : {Case{0, 10}, Case{99.99, 10}, Case{100, 1.99}, Case{447.2, -1},
                          Case{448, 0}}) {
        t.sunPos = {0, 4000, c.sunZ};
        const double q = c.sunZ * c.sunZ;
        double h = c.h;
        if (h < 0) h = 0.01 / ((q - 10000) * 5.263157894736842e-6 + 0.005) - 0.01;
        const Vec3d colour = {sky.x + h * 9.5, sky.y + h * 8, sky.z + h * 5};
        EXPECT_EQ(Trace({0, 1, 0}), Word(c.h == 0 ? sky : colour, 4000.0 / 21, 1)) << c.sunZ;
    }
}

TEST_F(Shading, DiffuseLitByAmbientSunAndSky) {
    Place(SPH_GREEN, {0, 0, 5}, 1, 0);
    Colour(SPH_GREEN, 0.5, 0.25, 1);
    t.toSun = {0, std::sqrt(0.5), -std::sqrt(0.5)};
    const double lit = 0.1 + std::sqrt(0.5) * 0.5 + 1 * 0.2;  // normal (0, 0, -1)
    EXPECT_EQ(Trace({0, 0, 1}), Word({0.5 * lit, 0.25 * lit, 1 * lit}, 4, 1));

    // A ball between the point and the sun shades it; a light-emitting one does not.
    Place(SPH_YELLOW, {0, 1.4, 2.6}, 0.3, 0);
    const double shaded = 0.1 + 0.2;
    EXPECT_EQ(Trace({0, 0, 1}), Word({0.5 * shaded, 0.25 * shaded, shaded}, 4, 1));
    Place(SPH_YELLOW, {0, 1.4, 2.6}, 0.3, MAT_EMISSIVE);
    EXPECT_EQ(Trace({0, 0, 1}), Word({0.5 * lit, 0.25 * lit, 1 * lit}, 4, 1));

    // No daylight: no sun term, shadow or not.
    t.daylight = 0;
    EXPECT_EQ(Trace({0, 0, 1}), Word({0.5 * shaded, 0.25 * shaded, shaded}, 4, 1));
}

TEST_F(Shading, Flashlight) {
    Place(SPH_GREEN, {0, 0, 5}, 1, 0);
    Colour(SPH_GREEN, 0.5, 0.5, 0.5);
    t.flashlight = true;
    t.lamp = {0, 2, 0};
    const double base = 0.1 + 0.2;  // the sun stands overhead: U . L = 0
    const double k = (4 / std::sqrt(20.0)) / (0.1 * 20 + 2);
    const Vec3d lit = {0.5 * (base + 1.2 * k), 0.5 * (base + k), 0.5 * (base + k)};
    EXPECT_EQ(Trace({0, 0, 1}), Word(lit, 4, 1));
    Place(SPH_YELLOW, {0, 3, -2}, 0.5, 0);  // beyond the lamp: no shadow
    EXPECT_EQ(Trace({0, 0, 1}), Word(lit, 4, 1));
    Place(SPH_YELLOW, {0, 1, 2}, 0.2, 0);  // between: shadow
    EXPECT_EQ(Trace({0, 0, 1}), Word({0.5 * base, 0.5 * base, 0.5 * base}, 4, 1));
    t.flashlight = false;
    Place(SPH_YELLOW, {0, 3, -2}, 0.5, 0);
    EXPECT_EQ(Trace({0, 0, 1}), Word({0.5 * base, 0.5 * base, 0.5 * base}, 4, 1));
}

TEST_F(Shading, MirrorsReflectWithTheirWeight) {
    const Vec3d sky = {0.2, 0.3, 0.4};
    Place(SPH_MIRROR, {0, 0, 5}, 1, MAT_MIRROR);
    EXPECT_EQ(Trace({0, 0, 1}), Word(sky, 4 + 4000, 0.9));
    Place(SPH_MIRROR, {1e6, 1e6, 1e6}, 1e-3, MAT_MIRROR);
    Place(SPH_EYE_LEFT, {0, 0, 5}, 1, MAT_MIRROR);
    EXPECT_EQ(Trace({0, 0, 1}), Word(sky, 4 + 4000, 0.6));
    // Reflected upwards from a 45-degree face: the sky's height shortens the fog distance.
    Place(SPH_EYE_LEFT, {0, -std::sqrt(0.5), 5 + std::sqrt(0.5)}, 1, MAT_MIRROR);
    const uint32_t up = Trace({0, 0, 1});
    EXPECT_EQ(up, Word(sky, (5 + 4000) / 21.0, 0.6));
}

TEST_F(Shading, GlassBendsOnceAndIsLeftBehind) {
    const Vec3d sky = {0.2, 0.3, 0.4};
    Place(SPH_GLASS, {0.3, 0, 5}, 0.5, MAT_TRANSPARENT);
    const double t1 = 5 - std::sqrt(0.25 - 0.09);
    ExpectNear(Trace({0, 0, 1}), Word(sky, t1 + 4000, 0.9));
    // The bent ray leaves the ball without meeting its far side, and a ball straight behind
    // the glass on the unbent line is missed.
    Place(SPH_GREEN, {0, 0, 40}, 1, 0);
    const uint32_t bent = Trace({0, 0, 1});
    ExpectNear(bent, Word(sky, t1 + 4000, 0.9));
}

TEST_F(Shading, LatticeBallHasHoles) {
    Place(SPH_LATTICE, {0, 0, 5.5}, 0.5, 0);
    Colour(SPH_LATTICE, 1, 1, 1);
    const Vec3d sky = {0.2, 0.3, 0.4};
    const uint32_t skyWord = Word(sky, 4000, 1);
    // x = 0.05 is solid (and y = 0, z near 5.0025); x = 0.15 is in a hole.
    t.origin = {0.05, 0, 0};
    EXPECT_NE(Trace({0, 0, 1}), skyWord);
    t.origin = {0.15, 0, 0};
    EXPECT_EQ(Trace({0, 0, 1}), skyWord);  // through the hole, never the inside
    t.origin = {-0.15, 0, 0};              // the remainder keeps the sign of x
    EXPECT_EQ(Trace({0, 0, 1}), skyWord);
}

// Where the first crossing of the lattice ball falls in a hole the ball is not met at all,
// even where the ray's way out of it would be solid: the ray sees, and the sun reaches, what
// lies behind. A plain ball in its place shows that the rays do cross it.
TEST_F(Shading, LatticeBallIsNotMetBehindAHole) {
    Colour(SPH_LATTICE, 1, 1, 1);
    const Vec3d away = {1e6, 1e6, 1e6};
    t.origin = {0.05, 0, 0};
    // The straight-ahead ray's word with the lattice ball at `at` is the word without it; with
    // a plain ball there it is not.
    const auto expectThroughHole = [&](const Vec3d& at, const char* what) {
        Place(SPH_LATTICE, away, 1e-3, 0);
        const uint32_t without = Trace({0, 0, 1});
        Place(SPH_LATTICE, at, 0.45, 0);
        EXPECT_EQ(Trace({0, 0, 1}), without) << what;
        Place(SPH_YELLOW, at, 0.45, 0);
        EXPECT_NE(Trace({0, 0, 1}), without) << what;
        Place(SPH_YELLOW, away, 1e-3, 0);
    };
    // Seen: from x = 0.05 the ball of radius 0.45 is crossed at z = 5.15 (a hole) and 6.04
    // (solid).
    expectThroughHole({0, 0, 5.15 + std::sqrt(0.45 * 0.45 - 0.05 * 0.05)}, "seen");
    // Shadow: the sun ray from the lit point (0.05, 0, 4.00125) runs through the ball's centre
    // and crosses it at y = 0.93 (a hole) and 1.47 (solid).
    Place(SPH_GREEN, {0, 0, 5}, 1, 0);
    t.toSun = {0, 0.6, -0.8};
    expectThroughHole({0.05, 1.2, 5 - std::sqrt(1 - 0.05 * 0.05) - 1.6}, "shadow");
}

// A ball whose surface lies 1e-8 in front of the origin: its near root is found in double
// precision, while the root taken in single precision (the SSE2 builds) is exactly 5, making
// the near distance 0 and the hit the far side's.
TEST_F(Shading, RootPrecisionOfTheBuild) {
    const double radius = std::sqrt(25 - 1e-7);
    Place(SPH_GREEN, {0, 0, 5}, radius, 0);
    Colour(SPH_GREEN, 0.5, 0.5, 0.5);
    t.toSun = {0, 0, 1};  // lights the far side only
    const uint32_t nearSide = Word({0.15, 0.15, 0.15}, 5 - radius, 1);  // ambient and sky
    const uint32_t farSide = Word({0.4, 0.4, 0.4}, 10, 1);             // and the sun
    ExpectNear(Trace({0, 0, 1}), kVariant.x87 ? nearSide : farSide);
}

// The ripple follows x - z + phase: hit points whose x - z differ by what the phase takes
// away look the same. Straight down onto a calm sea a ray mirrors into the sun's disc at
// the zenith; a ripple turns it away.
TEST_F(Shading, SeaRipplesRunAlongXMinusZ) {
    Place(SPH_SEA, {0, -100000, 0}, 99999.75, MAT_MIRROR);
    t.sunPos = {0, 4000, 0};
    const double calm = std::acos(-1.0) / 10;  // cos(5 phase) = 0
    struct Case {
        double x, z, phase;
    };
    t.origin = {0, 0, 0};
    t.wavePhase = calm;
    const uint32_t sun = Trace({0, -1, 0});
    t.wavePhase = calm + 0.2;
    EXPECT_NE(Trace({0, -1, 0}), sun);
    for (const Case& c : {Case{0.1, 0, calm - 0.1}, Case{0, 0.1, calm + 0.1},
                          Case{0.2, 0.1, calm - 0.1}, Case{-0.3, -0.2, calm + 0.1}}) {
        t.origin = {c.x, 0, c.z};
        t.wavePhase = c.phase;
        ExpectNear(Trace({0, -1, 0}), sun);
    }
}

TEST_F(Shading, SixteenMirrorHitsGiveStripes) {
    Place(SPH_MIRROR, {0, 0, 3}, 1, MAT_MIRROR);
    Place(SPH_EYE_LEFT, {0, 0, -3}, 1, MAT_MIRROR);
    struct Case {
        int32_t py;
        uint32_t word;
    };
    for (const Case& c : {Case{0, 0x010101}, Case{1, 0x010101}, Case{-1, 0x010101},
                          Case{2, 0x212121}, Case{3, 0x212121}, Case{-2, 0x212121},
                          Case{4, 0x010101}, Case{-5, 0x010101}})
        EXPECT_EQ(Trace({0, 0, 1}, 1, c.py), c.word) << c.py;
}

TEST_F(Shading, NoSphereFound) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Trace({nan, 0, 1}), 0x200040u);
}

TEST_F(Shading, DitherAndLimit) {
    const Vec3d sky = {0.2, 0.3, 0.4};
    for (int32_t px : {-1, 0, 1, 2})
        for (int32_t py : {-3, 0, 1})
            EXPECT_EQ(Trace({0, 0, 1}, px, py), Word(sky, 4000, 1, px, py)) << px << " " << py;
    g_Spheres[SPH_SKY].r = 50;  // far above 1: the channel stops at 255
    EXPECT_EQ(Trace({0, 0, 1}) >> 16, 255u);
}

TEST_F(Shading, SeaRipplesFollowThePhase) {
    // The sun's disc where the calm sea would mirror it: the ripples move its reflection.
    Place(SPH_SEA, {0, -100, 0}, 99, MAT_MIRROR);
    t.sunPos = {0, 4000 * std::sqrt(0.5), 4000 * std::sqrt(0.5)};
    const Vec3d down = {0, -std::sqrt(0.5), std::sqrt(0.5)};
    const uint32_t calm = Trace(down);
    bool changed = false;
    for (double phase : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}) {
        t.wavePhase = phase;
        changed = changed || Trace(down) != calm;
    }
    EXPECT_TRUE(changed);
}

}  // namespace
}  // namespace testwalk
