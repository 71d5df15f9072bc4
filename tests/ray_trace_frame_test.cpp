// The ray-traced frame: ray basis and jitter, work division over the render threads,
// interlace phases, whole frames of the start view, and thread 0's partial display.
#include "walkthrough/render/ray_trace_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/system.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/ball_points.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/path_tracer.h"
#include "walkthrough/render/ray_queries.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"
#include "tests/test_support.h"

// Under AddressSanitizer a report ends the process with this code, not with the fatal 1.
extern "C" const char* __asan_default_options() { return "exitcode=86"; }

namespace quvarin {
namespace {

namespace hl = plat::headless;

// In a dying test process: opened by the process exit once it has destroyed the statics made
// after start-up (those of the backend and the program among them), which a render thread held
// at the gate then meets.
std::atomic<bool> g_exitGateArmed{false};
std::atomic<bool> g_exitGateOpen{false};
struct ExitGate {
    ~ExitGate() {
        if (!g_exitGateArmed.load()) return;
        g_exitGateOpen.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
} g_exitGate;

void SeedThreads() {
    for (uint32_t i = 0; i < kMaxThreads; ++i) g_Rand2Seeds[i] = {1000u + 7919u * i, 17u + i};
}

// Frame buffers of the given render size owned by the test, without a window; no partial
// display (frame time 0).
class Frame : public testing::Test {
protected:
    void SetUp() override {
        g_uLightMode = ID_LIGHT_RAYTRACE;
        g_bAccumulate = 0;
        g_uSpp = 1;
        g_Exposure = 1;
        g_FrameTimeMs = 0;
        g_iInterlacePhase = 0;
        SeedThreads();
        qvResetScene();
        InvalidateFrameTerms();
    }
    void TearDown() override {
        g_uXYbuf = nullptr;
        g_float_frame_buf = nullptr;
    }
    void UseSize(int32_t width, int32_t height) {
        g_iWidth = width;
        g_iHeight = height;
        g_iNumPixels = width * height;
        g_iCenterX = width / 2 - 1;
        g_iCenterY = height / 2 - 1;
        words.assign(static_cast<size_t>(g_iNumPixels + width) + 1024, 0);
        frame.assign(3 * static_cast<size_t>(g_iNumPixels), kBlack);
        g_uXYbuf = words.data();
        g_float_frame_buf = frame.data();
    }
    // The start of the walk: the person at the start point, the day at its start time.
    static void StartView() {
        g_CamPos = {0, 1.7, 0};
        g_Pitch = g_Yaw = g_Roll = 0;
        g_Fov = InitFov();
        g_TimeOfTheDay = 0.62;
        g_bShowHead = 1;
        g_bFlashlight = 0;
        qvResetScene();
        UpdateScene();
    }
    std::vector<uint32_t> words;
    std::vector<double> frame;
};

TEST(MulMatrix33, MultipliesTheViewMatrixFromTheLeft) {
    const double v[3][3] = {{1, 2, 0}, {0, 1, 3}, {4, 0, 1}};
    std::copy(&v[0][0], &v[0][0] + 9, &g_ViewMatrix[0][0]);
    const Matrix33 a = {{{1, 0, 5}, {2, 1, 0}, {0, 6, 1}}};
    double out[3][3];
    MulMatrix33(out, a);
    const double expected[3][3] = {{5, 2, 5}, {2, 19, 3}, {4, 6, 21}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[r][c], expected[r][c]) << r << "," << c;
    EXPECT_EQ(g_ViewMatrix[0][1], 2);
}

TEST_F(Frame, RayBasisIsTheCameraBasisUnlessAccumulating) {
    UseSize(16, 4);
    g_uNumCPUs = 1;
    g_PixelAngle = 0.01;
    const double basis[3][3] = {{0.6, 0, -0.8}, {0, 1, 0}, {0.8, 0, 0.6}};
    std::copy(&basis[0][0], &basis[0][0] + 9, &g_CamBasis[0][0]);
    RayTraceFrame();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(g_ViewMatrix[r][c], basis[r][c]);

    // Jitter: two draws on slot 0 turn the identity basis by a1 about X and a2 about Y. The
    // empty world draws nothing more.
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::copy(&identity[0][0], &identity[0][0] + 9, &g_CamBasis[0][0]);
    g_bAccumulate = 1;
    Rand2State slot0 = g_Rand2Seeds[0];
    const double a1 = 0.01 * (rand2(slot0) * 5.245211241345998e-07 - 0.55);
    const double a2 = 0.01 * (rand2(slot0) * 5.245211241345998e-07 - 0.55);
    RayTraceFrame();
    EXPECT_EQ(g_Rand2Seeds[0].o, slot0.o);
    EXPECT_EQ(g_Rand2Seeds[0].s, slot0.s);
    const double s1 = std::sin(a1), c1 = std::cos(a1), s2 = std::sin(a2), c2 = std::cos(a2);
    const double jitter[3][3] = {{c2, 0, -s2}, {s1 * s2, c1, s1 * c2}, {c1 * s2, -s1, c1 * c2}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(g_ViewMatrix[r][c], jitter[r][c]);
    EXPECT_LE(std::abs(a1), 0.0055);
    EXPECT_NE(a1, a2);
}

TEST_F(Frame, EveryPixelOfThePhaseIsTracedExactlyOnce) {
    // The empty world: every sample is black, so with a sample count of 2 a pixel's linear
    // value halves each time it is traced.
    g_uSpp = 2;
    struct Case {
        int32_t pixels;
        uint32_t threads;
        uint32_t chunk;
    };
    const Case cases[] = {
        {100, 1, 0},      // one chunk covers everything
        {1000, 8, 0},     // N / 8n = 15
        {1024, 8, 16},    // no remainder
        {4096, 3, 160},   // remainder 256 in the last chunk
        {20000, 64, 32},  // remainder 3616
        {997, 64, 0},
        {7, 2, 0},
        {125552, 8, 1952},  // 472 x 266
        {125553, 5, 3136},
    };
    for (const Case& c : cases) {
        UseSize(c.pixels, 1);
        g_uNumCPUs = c.threads;
        EXPECT_EQ(ChunkSize(c.pixels, c.threads), c.chunk);
        for (int32_t phase : {3, 2, 1, 0}) {
            std::fill(frame.begin(), frame.end(), 1.0);
            RayTraceFrame();
            ASSERT_EQ(g_iInterlacePhase, phase);
            int32_t wrong = 0;
            for (int32_t p = 0; p < c.pixels; ++p) {
                const double expected = p % 4 == phase ? 0.5 : 1.0;
                if (frame[3 * p] != expected) ++wrong;
            }
            EXPECT_EQ(wrong, 0) << c.pixels << " pixels, " << c.threads << " threads, phase "
                                << phase;
        }
    }
}

TEST_F(Frame, AThreadThatCannotStartIsFatal) {
    UseSize(16, 4);
    g_uNumCPUs = 2;
    EXPECT_FATAL(
        {
            hl::FailThreadStarts(true);
            RayTraceFrame();
        },
        "L2249 CreateThread()");
}

TEST_F(Frame, PhaseRunsDownFromThreeAndRestartsAfterBackspace) {
    UseSize(8, 2);
    g_uNumCPUs = 2;
    for (int32_t expected : {3, 2, 1, 0, 3, 2}) {
        RayTraceFrame();
        EXPECT_EQ(g_iInterlacePhase, expected);
    }
    g_iInterlacePhase = 4;  // accumulation starts
    RayTraceFrame();
    EXPECT_EQ(g_iInterlacePhase, 3);
}

TEST_F(Frame, LampRangeCoversEmittersThatGatherRaysDoNotSee) {
    struct Case {
        std::vector<uint32_t> materials;
        int first, last;
    };
    const Case cases[] = {
        {{0x149, 0, 0x9}, 2, 2},
        {{0x1, 0x41, 0x0, 0x9, 0x49}, 0, 3},
        {{0x149, 0x12, 0x40}, 1000000, -1},
        {{}, 1000000, -1},
    };
    for (const Case& c : cases) {
        qvResetScene();
        for (uint32_t m : c.materials) qvCreateSphere(m, 1, 1, 1, 0, 0, 10, 1);
        FindLights();
        EXPECT_EQ(g_iFirstLight, c.first);
        EXPECT_EQ(g_iLastLight, c.last);
    }
}

TEST_F(Frame, SameThreadsAndSeedsGiveTheSameWords) {
    UseSize(472, 266);
    g_uNumCPUs = 4;
    for (uint8_t accumulate : {0, 1}) {
        std::vector<uint32_t> first;
        for (int run = 0; run < 2; ++run) {
            SeedThreads();
            g_bAccumulate = accumulate;
            g_iInterlacePhase = 0;
            std::fill(words.begin(), words.end(), 0);
            std::fill(frame.begin(), frame.end(), kBlack);
            StartView();
            for (int f = 0; f < 4; ++f) RayTraceFrame();
            if (run == 0) first = words;
            else EXPECT_TRUE(first == words) << "accumulate " << int{accumulate};
        }
    }
}

// One thread's frame equals tracing its pixels one at a time in its order, each entered as soon
// as it is traced: over widths around and below the interlace step and the run of primary rays.
TEST_F(Frame, PixelsMatchTracingEachPixelInTurn) {
    g_uNumCPUs = 1;
    for (int32_t width : {1, 2, 3, 5, 7, 8, 13, 40}) {
        UseSize(width, 9);
        StartView();
        for (int32_t phase : {0, 2}) {
            SeedThreads();
            std::fill(frame.begin(), frame.end(), kBlack);
            g_iInterlacePhase = phase + 1;
            RayTraceFrame();
            ASSERT_EQ(g_iInterlacePhase, phase);
            const std::vector<uint32_t> frameWords = words;
            const std::vector<double> frameColours = frame;

            SeedThreads();
            std::fill(frame.begin(), frame.end(), kBlack);
            PathTracerState st;
            BeginPathTracer(st, g_Rand2Seeds[0]);
            const auto& V = g_ViewMatrix;
            for (uint32_t a = 0; a < kPasses; ++a) {
                const PixelRange range = ChunkRange(static_cast<uint32_t>(g_iNumPixels), 1, 0, a);
                for (auto p = static_cast<int32_t>(range.begin) + phase;
                     p < static_cast<int32_t>(range.end); p += kInterlace) {
                    const int32_t X = p % width - g_iCenterX, Y = p / width - g_iCenterY;
                    const double xs = X * g_PixelAngle, ys = Y * g_PixelAngle;
                    const Vec3d dir = {xs * V[0][0] + ys * V[1][0] + V[2][0],
                                       xs * V[0][1] + ys * V[1][1] + V[2][1],
                                       xs * V[0][2] + ys * V[1][2] + V[2][2]};
                    FinishPixel(p, X, Y, TracePrimaryRay(st, dir));
                }
            }
            EXPECT_TRUE(words == frameWords) << width << " x 9, phase " << phase;
            EXPECT_EQ(std::memcmp(frame.data(), frameColours.data(), frame.size() * sizeof(double)),
                      0)
                << width << " x 9, phase " << phase;
        }
    }
}

TEST_F(Frame, StartViewShowsSkySeaIslandAndBall) {
    UseSize(472, 266);
    g_uNumCPUs = 8;
    StartView();
    for (int f = 0; f < 4; ++f) RayTraceFrame();
    auto pixel = [&](int32_t col, int32_t row) { return words[row * g_iWidth + col]; };
    auto primary = [&](int32_t col, int32_t row) {
        const double s = g_PixelAngle, X = col - g_iCenterX, Y = row - g_iCenterY;
        const auto& V = g_ViewMatrix;
        const double d[3] = {X * s * V[0][0] + Y * s * V[1][0] + V[2][0],
                             X * s * V[0][1] + Y * s * V[1][1] + V[2][1],
                             X * s * V[0][2] + Y * s * V[1][2] + V[2][2]};
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        return Vec3d{d[0] / len, d[1] / len, d[2] / len};
    };
    auto hitOf = [&](int32_t col, int32_t row) {
        double t;
        int id;
        uint8_t kind;
        FindNearestHit(-1, HIT_NONE, 0, g_EyePos, primary(col, row), t, id, kind);
        return id;
    };
    auto channels = [](uint32_t w) {
        return std::vector<int>{int(w >> 16), int((w >> 8) & 0xFF), int(w & 0xFF)};
    };

    // Sky, far from the sun: its fogged colour, within one output step per channel.
    for (auto [col, row] : {std::pair{100, 250}, {400, 200}, {235, 265}}) {
        ASSERT_EQ(hitOf(col, row), 0);
        const Vec3d D = primary(col, row);
        double t;
        ASSERT_TRUE(IntersectSphere(g_sDB[0], 0, g_EyePos, D, t));
        t = t / (90 * std::max(D.y, 0.0) + 1);
        const double f = 1 / (0.001 * t + 1);
        Vec3d sky;
        double* c[3] = {&sky.x, &sky.y, &sky.z};
        for (int i = 0; i < 3; ++i) *c[i] = f * g_SkyColor[i] + (1 - f) * g_FogColor[i];
        const auto got = channels(pixel(col, row));
        const auto want = channels(ColourWord(sky, col - g_iCenterX, row - g_iCenterY));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1) << col << "," << row;
        EXPECT_GT(got[2], got[0] + 80);  // clearly blue
    }
    // The sea below the horizon, the island in front, the red ball straight ahead and below.
    for (auto [col, row] : {std::pair{50, 115}, {400, 120}}) {
        EXPECT_EQ(hitOf(col, row), 1) << col << "," << row;
        const auto c = channels(pixel(col, row));
        EXPECT_GT(c[2] - c[0], 45) << col << "," << row;
        EXPECT_LT(c[2] - c[0], 100) << col << "," << row;
    }
    for (auto [col, row] : {std::pair{50, 25}, {400, 40}}) {
        EXPECT_EQ(hitOf(col, row), 7) << col << "," << row;
        const auto c = channels(pixel(col, row));
        EXPECT_LT(c[2] - c[0], 45) << col << "," << row;
        EXPECT_GT(c[0], 90) << col << "," << row;
    }
    EXPECT_EQ(hitOf(235, 75), 3);
    const auto ball = channels(pixel(235, 75));
    EXPECT_GT(ball[0], 2 * ball[1]);
}

// A hash of the linear colours of a few views, frames and settings. Faster code must keep it:
// the pictures may not change. Update it only when a picture is meant to change. The frames run
// through the lane search (where the processor has it) and through the plain loop.
TEST_F(Frame, PicturesMatchTheReference) {
    UseSize(160, 90);
    struct View {
        Vec3d pos;
        double pitch, yaw, time;
        uint8_t flashlight, accumulate;
    };
    const View views[] = {
        {{0, 1.7, 0}, 0, 0, 0.62, 0, 0},
        {{7.5, 1.0, -1.6}, 0.1, 1.57, 0.62, 1, 1},  // door 0, its shadow, the lamp
        {{4, 1.2, 30}, 0.2, 3.0, 0.3, 1, 1},        // traffic light, door 1, the sea
        {{-6, 0.4, 0}, 0.6, 3.3, 0.7, 0, 1},        // the small balls
    };
    // The widest lane search, the four-lane search, the plain loop; the gather points drawn in
    // lanes only with the first, as an AVX2 processor draws them plainly.
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
    const struct {
        bool narrow, plain;
        int width;
    } searches[] = {{false, false, avx512 ? 8 : avx2 ? 4 : 0},
                    {true, false, avx2 ? 4 : 0},
                    {false, true, 0}};
    for (const auto& search : searches) {
        const bool plain = search.plain;
        g_bForcePlainNearestHit = plain;
        g_bForceAvx2NearestHit = search.narrow;
        g_bForcePlainBallPoints = search.narrow || plain;
        uint64_t hash = 1469598103934665603ull;
        for (const View& v : views) {
            SeedThreads();
            g_uNumCPUs = 3;
            std::fill(frame.begin(), frame.end(), kBlack);
            g_CamPos = v.pos;
            g_Pitch = v.pitch;
            g_Yaw = v.yaw;
            g_Roll = 0;
            g_TimeOfTheDay = v.time;
            g_bFlashlight = v.flashlight;
            g_bAccumulate = v.accumulate;
            g_bShowHead = 1;
            g_uSpp = 1;
            g_iInterlacePhase = 4;
            for (int f = 0; f < 5; ++f) {
                qvResetScene();
                UpdateScene();
                RayTraceFrame();
                if (g_iInterlacePhase == 0) g_uSpp += 1;
            }
            const auto* bytes = reinterpret_cast<const unsigned char*>(frame.data());
            for (size_t i = 0; i < frame.size() * sizeof(double); ++i) {
                hash ^= bytes[i];
                hash *= 1099511628211ull;
            }
            // Every shown word is the tone curve's word of the pixel's linear colour.
            int wrongWords = 0;
            for (int32_t p = 0; p < g_iNumPixels; ++p) {
                const Vec3d c = {frame[3 * p], frame[3 * p + 1], frame[3 * p + 2]};
                const int32_t x = p % g_iWidth - g_iCenterX, y = p / g_iWidth - g_iCenterY;
                wrongWords += words[p] != ColourWord(c, x, y);
            }
            EXPECT_EQ(wrongWords, 0) << search.width << " lanes";
        }
        EXPECT_EQ(NearestHitLaneWidth(), search.width);
        EXPECT_EQ(hash, 6767340051067228420u) << search.width << " lanes: " << hash;
    }
    g_bForcePlainNearestHit = false;
    g_bForceAvx2NearestHit = false;
    g_bForcePlainBallPoints = false;
    g_bFlashlight = 0;
    g_bAccumulate = 0;
}

// The main window with its buffers at 472 x 266, as start-up leaves it.
class PartialDisplay : public testing::Test {
protected:
    void SetUp() override {
        g_bHQExposure = 0;
        testing_support::OpenMainWindow();
        ASSERT_EQ(g_iNumPixels, 472 * 266);
        SeedThreads();
        g_iInterlacePhase = 0;
        g_CamPos = {0, 1.7, 0};
        g_Pitch = g_Yaw = g_Roll = 0;
        qvResetScene();
        UpdateScene();
    }
    void TearDown() override { hl::SetTickHook(nullptr); }
    // Every reading of the clock moves it on by stepMs.
    static void ClockSteps(uint32_t stepMs) {
        hl::SetTickHook([stepMs] { hl::AdvanceTick(stepMs); });
    }
};

TEST_F(PartialDisplay, ThreadZeroShowsPassesLongerThan160Ms) {
    g_uNumCPUs = 1;
    struct Case {
        const char* name;
        double frameTimeMs;
        uint8_t hasClientArea, hqExposure;
        uint32_t stepMs;
        unsigned shown;  // after each of the first seven passes, or never
    };
    const Case cases[] = {
        {"long passes", 16, 1, 0, 161, 7},
        {"160 ms is not long", 16, 1, 0, 160, 0},
        {"accumulating (frame time 0)", 0, 1, 0, 1000, 0},
        {"minimised", 16, 0, 0, 1000, 0},
        {"high-quality exposure", 16, 1, 1, 1000, 0},
    };
    for (const Case& c : cases) {
        g_FrameTimeMs = c.frameTimeMs;
        g_bHasClientArea = c.hasClientArea;
        g_bHQExposure = c.hqExposure;
        ClockSteps(c.stepMs);
        const unsigned before = hl::Presents();
        RayTraceFrame();
        EXPECT_EQ(hl::Presents() - before, c.shown) << c.name;
    }
    g_bHasClientArea = 1;
    g_bHQExposure = 0;
}

TEST_F(PartialDisplay, ShowsThePartlyRenderedPictureWhileAllThreadsWrite) {
    // Run under ThreadSanitizer as well: thread 0 reads the pixel buffer while the others write.
    g_uNumCPUs = 4;
    g_FrameTimeMs = 16;
    ClockSteps(200);
    const unsigned before = hl::Presents();
    for (int f = 0; f < 3; ++f) RayTraceFrame();
    EXPECT_EQ(hl::Presents() - before, 3u * 7);
    // The last copy shows the bottom band of the last frame (phase 1) already traced.
    int w = 0, h = 0;
    const std::vector<uint32_t> shown = hl::WindowPixels(&w, &h);
    ASSERT_EQ(w, 472);
    ASSERT_EQ(h, 266);
    const uint32_t bottomLeft = shown[static_cast<size_t>(h - 1) * w + 1];
    EXPECT_EQ(bottomLeft, g_uXYbuf[1]);
}

using PartialDisplayDeathTest = PartialDisplay;

TEST_F(PartialDisplayDeathTest, FailedThreadStartEndsWithoutDestroyingWhatRunningThreadsUse) {
    // Thread 0 starts and waits at its first clock reading until the exit has destroyed what it
    // can; then its passes take long, so it shows the partial picture. The second start fails.
    g_uNumCPUs = 2;
    g_FrameTimeMs = 16;
    EXPECT_FATAL(
        {
            g_exitGateArmed.store(true);
            hl::SetTickHook([main = std::this_thread::get_id()] {
                if (std::this_thread::get_id() == main) return;
                while (!g_exitGateOpen.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                hl::AdvanceTick(200);
            });
            hl::FailThreadStartsAfter(1);
            RayTraceFrame();
        },
        "L2249 CreateThread()");
}

}  // namespace
}  // namespace quvarin
