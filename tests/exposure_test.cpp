// Automatic exposure, glare, the dithered tone curve and the info overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "tests/test_support.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/system.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/exposure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/glare.h"
#include "walkthrough/render/overlay.h"
#include "walkthrough/render/pixel_lanes.h"
#include "walkthrough/scene/daylight.h"

namespace quvarin {
namespace {

namespace hl = plat::headless;

// A linear frame of w x h pixels, filled with black.
std::vector<double> BlackFrame(int w, int h) {
    return std::vector<double>(static_cast<size_t>(w) * h * 3, kBlack);
}
void SetPixel(std::vector<double>& f, int w, int x, int y, double r, double g, double b) {
    double* p = f.data() + 3 * (static_cast<size_t>(y) * w + x);
    p[0] = r, p[1] = g, p[2] = b;
}

// Points the frame globals at test buffers of w x h pixels.
class FrameFixture : public testing::Test {
protected:
    void Use(int w, int h) {
        frame = BlackFrame(w, h);
        glare.assign(frame.size(), 0.0);
        words.assign(static_cast<size_t>(w) * h, 0xDEADBEEF);
        g_iWidth = w;
        g_iHeight = h;
        g_iNumPixels = w * h;
        g_float_frame_buf = frame.data();
        g_float_glare_buf = glare.data();
        g_uXYbuf = words.data();
    }
    void TearDown() override {
        g_float_frame_buf = g_float_glare_buf = nullptr;
        g_uXYbuf = nullptr;
        g_iWidth = g_iHeight = g_iNumPixels = 0;
        g_Exposure = 1.0;
        g_bHQExposure = 0;
        g_uNumCPUs = 1;
    }
    std::vector<double> frame, glare;
    std::vector<uint32_t> words;
};

TEST_F(FrameFixture, AutoExposureTakesTheBrightestCompleteBlock) {
    struct Case {
        const char* name;
        int w, h, block;
        std::vector<std::pair<int, std::array<double, 3>>> pixels;  // index, colour
        double exposure;
    };
    const Case cases[] = {
        {"brightest channel 4.0", 10, 10, 1, {{37, {1.0, 4.0, 2.0}}, {3, {3.9, 0, 0}}}, 0.25},
        {"blue counts too", 10, 10, 1, {{0, {0.5, 0.5, 8.0}}}, 0.125},
        // One bright pixel among 99 black ones: its block mean, not the pixel.
        {"block of 100", 20, 10, 100, {{150, {0, 50.0, 0}}}, 100.0 / 50.0},
        {"blocks run across rows", 30, 10, 100, {{95, {10.0, 0, 0}}, {105, {10.0, 0, 0}}},
         100.0 / 10.0},
        // 250 pixels: the block 200 .. 299 is incomplete and left out.
        {"partial block left out", 25, 10, 100, {{240, {1000, 0, 0}}, {20, {3, 0, 0}}},
         100.0 / 3.0},
        {"all black", 10, 10, 1, {}, 1 / 3e-33},
        {"fewer pixels than a block", 9, 9, 100, {{5, {7, 7, 7}}}, 1 / 3e-33},
    };
    for (const Case& c : cases) {
        Use(c.w, c.h);
        for (const auto& [i, rgb] : c.pixels)
            std::copy(rgb.begin(), rgb.end(), frame.begin() + 3 * i);
        g_Exposure = 7;
        AutoExposure(c.block);
        // Sums of zeros and 3e-33 round the same way in any order.
        EXPECT_NEAR(g_Exposure, c.exposure, c.exposure * 1e-12) << c.name;
    }
}

using GlareFn = void (*)(const double*, double*, int32_t, int32_t, double);
struct NamedGlare {
    const char* name;
    GlareFn fn;
    double tolerance;  // relative to the largest glare value
};
const NamedGlare kGlarePaths[] = {
    {"direct", AddGlareDirect, 0},
    {"by sources", AddGlare, 1e-15},
    {"convolved", AddGlareConvolved, 1e-12},
};

TEST(Glare, SourceThresholdCapAndFalloff) {
    // 16 wide: radius 2. One source at (8, 5) of a 16 x 11 frame.
    struct Case {
        const char* name;
        double r, g, b, exposure;
        double sr, sg, sb;  // expected source
    };
    const Case cases[] = {
        {"b exactly 5 casts nothing", 1, 3, 1, 1, 0, 0, 0},
        {"b just above 5", 1, 3, 1.0000001, 1, 0.02, 0.06, 0.020000002},
        {"b = 40 halves the source", 10, 20, 10, 1, 0.1, 0.2, 0.1},
        {"exposure counts", 10, 20, 10, 0.5, 0.2, 0.4, 0.2},
    };
    for (const NamedGlare& path : kGlarePaths)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path.name) + ": " + c.name);
            std::vector<double> f = BlackFrame(16, 11);
            SetPixel(f, 16, 8, 5, c.r, c.g, c.b);
            std::vector<double> g(f.size(), 0.0);
            path.fn(f.data(), g.data(), 16, 11, c.exposure);
            auto at = [&](int dx, int dy, int ch) { return g[3 * ((5 + dy) * 16 + 8 + dx) + ch]; };
            const double s[3] = {c.sr, c.sg, c.sb};
            for (int ch = 0; ch < 3; ++ch) {
                const double tol = 1e-12 + path.tolerance;
                EXPECT_NEAR(at(0, 0, ch), 0, tol);
                EXPECT_NEAR(at(1, 0, ch), s[ch], tol);
                EXPECT_NEAR(at(0, -2, ch), s[ch] / 4, tol);
                EXPECT_NEAR(at(-1, 1, ch), s[ch] / 2, tol);
                EXPECT_NEAR(at(2, 1, ch), 0, tol);   // outside the disc
                EXPECT_NEAR(at(3, 0, ch), 0, tol);
            }
        }
}

TEST(Glare, NarrowPictureHasNoRadius) {
    for (const NamedGlare& path : kGlarePaths) {
        std::vector<double> f = BlackFrame(7, 7);
        SetPixel(f, 7, 3, 3, 100, 100, 100);
        std::vector<double> g(f.size(), 0.0);
        path.fn(f.data(), g.data(), 7, 7, 1);
        EXPECT_TRUE(std::all_of(g.begin(), g.end(), [](double v) { return v == 0; })) << path.name;
    }
}

// Random frames with few and many sources near the edges and corners: every fast path stays
// with the plain loop, also at full-HD width where the radius is 240.
TEST(Glare, FastPathsMatchThePlainLoop) {
    struct Case {
        int w, h;
        double share;  // of pixels that are sources
    };
    const Case cases[] = {{64, 40, 0.002}, {64, 40, 0.3}, {67, 31, 1.0}, {1920, 1080, 0.00001},
                          {200, 9, 0.05}};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> bright(0.5, 40), dim(0, 1.6);
    std::uniform_real_distribution<double> pick(0, 1);
    for (const Case& c : cases) {
        std::vector<double> f = BlackFrame(c.w, c.h);
        for (size_t i = 0; i < f.size(); i += 3) {
            const bool source = pick(rng) < c.share;
            for (int ch = 0; ch < 3; ++ch) f[i + ch] = source ? bright(rng) : dim(rng);
        }
        // Sources in the four corners.
        for (int x : {0, c.w - 1})
            for (int y : {0, c.h - 1}) SetPixel(f, c.w, x, y, 30, 20, 10);
        std::vector<double> ref(f.size(), 0.0);
        AddGlareDirect(f.data(), ref.data(), c.w, c.h, 1);
        const double top = *std::max_element(ref.begin(), ref.end());
        ASSERT_GT(top, 0);
        for (const NamedGlare& path : kGlarePaths)
            for (uint32_t threads : {1u, 8u}) {
                g_uNumCPUs = threads;
                std::vector<double> g(f.size(), 0.0);
                path.fn(f.data(), g.data(), c.w, c.h, 1);
                double worst = 0;
                for (size_t i = 0; i < g.size(); ++i)
                    worst = std::max(worst, std::abs(g[i] - ref[i]));
                EXPECT_LE(worst, top * (path.tolerance + 1e-15))
                    << path.name << " at " << c.w << "x" << c.h << " share " << c.share << ", "
                    << threads << " threads";
            }
    }
}

// Boxes of sources of many sizes at full HD, whose transforms take 5 to 12 MB each: what the
// convolution keeps for the next frames stays within its bytes, however many sizes pass.
TEST(Glare, KeptTransformsStayWithinTheirBytes) {
    constexpr int w = 1920, h = 1080;
    const struct {
        int x1, y1;  // the far corner of a box from (0, 0)
    } boxes[] = {{1919, 1079}, {1919, 700}, {1300, 700}, {1000, 500},
                 {800, 1079},  {1919, 300}, {600, 600},  {1919, 1079}};
    std::vector<double> g(static_cast<size_t>(w) * h * 3);
    for (const auto& b : boxes) {
        std::vector<double> f = BlackFrame(w, h);
        SetPixel(f, w, 0, 0, 30, 20, 10);
        SetPixel(f, w, b.x1, b.y1, 30, 20, 10);
        AddGlareConvolved(f.data(), g.data(), w, h, 1);
        EXPECT_GT(GlareKeptBytes(), 0u);
        EXPECT_LE(GlareKeptBytes(), kGlareKeptBytes) << "after a box to " << b.x1 << "," << b.y1;
    }
}

// The words of the plain loop: the frame copied, its glare spread source by source, then the
// dithered tone curve pixel by pixel.
std::vector<uint32_t> PlainLoopWords(const std::vector<double>& frame, int w, int h,
                                     double exposure) {
    std::vector<double> lit = frame;
    AddGlareDirect(frame.data(), lit.data(), w, h, exposure);
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            out[i] = DitheredColourWord(lit.data() + 3 * i, exposure, x, y);
        }
    return out;
}

// Frames of several row bands, with a sun (a bright disc, whose glare reaches only part of the
// picture) or scattered sources: every word is the plain loop's, on one thread and on eight, with
// the pixels taken in the widest lanes, in four lanes and one by one.
TEST_F(FrameFixture, HighQualityExposureMatchesThePlainLoopOnAnyThreadCount) {
    struct Case {
        const char* name;
        int w, h;
        int sunX, sunY, sunRadius;  // radius 0: no sun
        double share;               // of pixels that are scattered sources
    };
    const Case cases[] = {
        {"sun, few sources", 480, 400, 300, 330, 5, 0},
        {"sun at the edge", 480, 400, 2, 200, 9, 0},
        {"sun past the last whole lanes", 475, 300, 473, 150, 3, 0},
        {"scattered sources", 480, 400, 0, 0, 0, 0.02},
        {"few scattered sources", 480, 400, 0, 0, 0, 0.0003},
        {"full HD small sun", 1920, 1080, 1300, 800, 6, 0},
        {"full HD sun", 1920, 1080, 600, 900, 12, 0},
    };
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
    const struct {
        bool narrow, plain;
        int width;
    } lanes[] = {{false, false, avx512 ? 8 : avx2 ? 4 : 0},
                 {true, false, avx2 ? 4 : 0},
                 {false, true, 0}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> bright(2, 40), dim(0, 1.6), pick(0, 1);
    for (const Case& c : cases) {
        Use(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const int dx = x - c.sunX, dy = y - c.sunY;
                const bool source = dx * dx + dy * dy < c.sunRadius * c.sunRadius ||
                                    pick(rng) < c.share;
                for (int ch = 0; ch < 3; ++ch)
                    frame[3 * (static_cast<size_t>(y) * c.w + x) + ch] =
                        source ? bright(rng) : dim(rng);
            }
        const std::vector<uint32_t> plain = PlainLoopWords(frame, c.w, c.h, 1.0);
        g_bHQExposure = 1;
        for (const auto& lane : lanes)
            for (uint32_t threads : {1u, 8u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads, "
                                                << lane.width << " lanes");
                g_bForcePlainPixelLanes = lane.plain;
                g_bForceAvx2PixelLanes = lane.narrow;
                EXPECT_EQ(PixelLaneWidth(), lane.width);
                g_uNumCPUs = threads;
                std::fill(words.begin(), words.end(), 0xDEADBEEF);
                HighQualityExposure();
                size_t wrong = 0, first = 0;
                for (size_t i = words.size(); i-- > 0;)
                    if (words[i] != plain[i]) ++wrong, first = i;
                EXPECT_EQ(wrong, 0u) << "first at " << first % c.w << "," << first / c.w;
            }
    }
    g_bForcePlainPixelLanes = g_bForceAvx2PixelLanes = false;
}

TEST_F(FrameFixture, HighQualityExposureDithersInQuarterSteps) {
    // Narrower than 8: no glare, only the tone curve. Each channel sits at its own fraction of
    // a colour level, so the four dither offsets land on different words.
    Use(4, 2);
    const double roots[3] = {100.85 / 255, 100.6 / 255, 100.35 / 255};
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = roots[i % 3] * roots[i % 3];
    g_bHQExposure = 1;
    HighQualityExposure();
    const uint32_t offset0 = 0x646464, offset1 = 0x656464, offset2 = 0x656564,
                   offset3 = 0x656565;
    const uint32_t expected[8] = {offset0, offset3, offset0, offset3,   // row 0
                                  offset2, offset1, offset2, offset1};  // row 1
    for (int i = 0; i < 8; ++i) EXPECT_EQ(words[i], expected[i]) << i;
}

TEST_F(FrameFixture, HighQualityExposureClampsAndKeepsBlack) {
    Use(2, 1);
    SetPixel(frame, 2, 0, 0, 4.0, NAN, kBlack);
    SetPixel(frame, 2, 1, 0, 1.0, 0.25, 0.0625);
    g_Exposure = 4;
    g_bHQExposure = 1;
    HighQualityExposure();
    EXPECT_EQ(words[0], 0xFFFF00u);
    EXPECT_EQ(words[1], 0xFFFF80u);  // 2, 1 and 0.5 before the dither
    g_Exposure = 1;
    HighQualityExposure();
    EXPECT_EQ(words[1] >> 16, 255u);
    EXPECT_NEAR(static_cast<int>(words[1] >> 8 & 255), 128, 1);
    EXPECT_NEAR(static_cast<int>(words[1] & 255), 64, 1);
}

TEST_F(FrameFixture, HighQualityExposureOnlyWhenSwitchedOn) {
    Use(4, 2);
    HighQualityExposure();
    EXPECT_TRUE(
        std::all_of(words.begin(), words.end(), [](uint32_t w) { return w == 0xDEADBEEF; }));
}

TEST_F(FrameFixture, HighQualityExposureAddsGlareBeforeTheToneCurve) {
    Use(40, 20);  // radius 5
    SetPixel(frame, 40, 10, 10, 100, 100, 100);  // b = 300: source 2 * 20 / 300 per channel
    g_bHQExposure = 1;
    HighQualityExposure();
    const double s = 0.02 * 100 * (20.0 / 300);
    EXPECT_NEAR(glare[3 * (10 * 40 + 13)], s / 9, 1e-12);
    const int level = static_cast<int>(std::sqrt(s / 9) * 255);
    const uint32_t w = words[10 * 40 + 13];  // column odd, row even: 3 quarters
    EXPECT_NEAR(static_cast<int>(w & 255), level, 1);
    EXPECT_EQ(words[0], 0u);  // outside the disc: black stays black
}

// The overlay on the headless window at start-up size.
class OverlayFixture : public testing::Test {
protected:
    void SetUp() override {
        testing_support::OpenMainWindow();
        g_bInfo = 0;
        g_bCompass = 0;
        g_uRecPlay = 0;
        g_Pitch = g_Yaw = g_Roll = 0;
    }
    void TearDown() override {
        g_bInfo = g_bCompass = g_uRecPlay = 0;
        g_rcMouse = {};
        g_uSpp = 1;
    }
    std::vector<std::string> TextsAt(int y) {
        std::vector<std::string> out;
        for (size_t i = first; i < hl::Texts().size(); ++i)
            if (hl::Texts()[i].y == y) out.push_back(hl::Texts()[i].text);
        return out;
    }
    void Draw() {
        first = hl::Texts().size();
        DrawOverlay();
    }
    uint32_t Pixel(int x, int y) { return g_uXYbuf[y * g_iWidth + x]; }
    size_t first = 0;
};

TEST_F(OverlayFixture, InfoLinesFormatExactly) {
    g_bInfo = 1;
    g_CamPos = {1.234, -5.678, 100.0};
    g_Pitch = 0.5;
    g_Yaw = -1.25;
    g_Roll = 3.14159;
    g_Velocity = {0.003, 0, 0.004};  // 5 m/s
    g_TimeOfTheDay = 2.5;
    g_uSpp = 4;
    g_Exposure = 1.5;
    g_uNumCPUs = 12;
    g_rcMouse = {10, 5, 0, 0};
    const size_t i = static_cast<size_t>(260) * 472 + 10;
    g_uXYbuf[i] = 0x123456;
    g_uZbuf[i] = 429496729;
    Draw();
    struct Line {
        int y;
        const char* text;
    };
    const Line lines[] = {
        {0, "X= 10  Y=260  Color=0x123456  Dist=1.00 m (429496729)"},
        {20, "CamPos 1.23 -5.68 100.00  CamDir 0.50 -1.25 3.1  Speed 5.00"},
        {40, "TimeOfTheDay=2.500  11:59"},
        {60, "spp 3 (L12)  exposure 1.500"},
        {80, "Number of CPUs 12"},
    };
    for (const Line& l : lines) EXPECT_EQ(TextsAt(l.y), std::vector<std::string>{l.text});
    for (const auto& t : std::vector<hl::TextDraw>(hl::Texts().begin() + first, hl::Texts().end()))
        EXPECT_EQ(t.x, 0);
    g_Exposure = 1.0;
}

TEST_F(OverlayFixture, PointedPixelLineOnlyOverThePicture) {
    g_bInfo = 1;
    struct Case {
        double scale;
        int left, top;
        const char* line;  // null: no line at y 0
    };
    const Case cases[] = {
        {1, 0, 265, "X=  0  Y=  0  Color=0x000000"},
        {1, 471, 0, "X=471  Y=265  Color=0x000000"},
        {1, 472, 0, nullptr},
        {1, 0, 266, nullptr},
        {1, -1, 3, nullptr},
        {1, 3, -1, nullptr},
        {2, 10, 5, "X= 10  Y=260  Color=0x00ABCD"},
        {2, 472, 5, nullptr},
    };
    for (const Case& c : cases) {
        plat::SendMessage(g_hWnd, plat::Msg::Command, c.scale == 1 ? ID_AA_NONE : ID_AA_2X2, 0);
        if (c.scale == 2) g_uXYbuf[static_cast<size_t>(944) * 520 + 20] = 0x00ABCD;
        g_rcMouse = {c.left, c.top, 0, 0};
        Draw();
        const auto at0 = TextsAt(0);
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.left << "," << c.top);
        if (!c.line) {
            EXPECT_TRUE(at0.empty());
        } else {
            ASSERT_EQ(at0.size(), 1u);
            EXPECT_EQ(at0[0].rfind(c.line, 0), 0u) << at0[0];
        }
    }
}

// The marks at the pitch's row and the yaw's column. A replayed movement file may hold any angle:
// a mark whose place is not a number or lies far off the picture is left out, the other mark
// still drawn (the sanitizer build checks the casts).
TEST_F(OverlayFixture, CompassMarks) {
    g_bCompass = 1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double pitch, yaw;
        std::optional<int> row, column;  // none: the mark is left out
    };
    const int cy = g_iCenterY, cx = g_iCenterX;  // 132, 235
    const Case cases[] = {
        {1e30, 0, {}, cx},
        {-1e30, 0, {}, cx},
        {nan, 0, {}, cx},
        {inf, 0, {}, cx},
        {0, 1e30, cy, {}},
        {0, -inf, cy, {}},
        {0, nan, cy, {}},
        {nan, -1e30, {}, {}},
        {-1e9, 1e9, {}, {}},
        {0, 0, cy, cx},
        {0.5, 0, cy + static_cast<int>(cy * 0.3125), cx},   // looking down moves it up
        {-0.5, 1, cy - static_cast<int>(cy * 0.3125), static_cast<int>(cx * -0.317 + cx)},
    };
    for (const Case& c : cases) {
        std::fill_n(g_uXYbuf, g_iNumPixels, 0u);
        g_Pitch = c.pitch;
        g_Yaw = c.yaw;
        Draw();
        SCOPED_TRACE(testing::Message() << c.pitch << " " << c.yaw);
        if (c.row) {
            for (int x = 0; x < 8; ++x) {
                EXPECT_EQ(Pixel(x, *c.row), 0x024402u);
                EXPECT_EQ(Pixel(x, *c.row + 1), 0x22DD22u);
            }
            EXPECT_EQ(Pixel(8, *c.row), 0u);
        } else {
            EXPECT_EQ(Pixel(0, cy), 0u);
        }
        if (c.column) {
            for (int y = g_iHeight - 8; y < g_iHeight; ++y) {
                EXPECT_EQ(Pixel(*c.column, y), 0x22DD22u);
                EXPECT_EQ(Pixel(*c.column + 1, y), 0x024402u);
            }
            EXPECT_EQ(Pixel(*c.column, g_iHeight - 9), 0u);
        } else {
            EXPECT_EQ(Pixel(cx, g_iHeight - 1), 0u);
        }
        int marked = 0;
        for (int32_t p = 0; p < g_iNumPixels; ++p) marked += g_uXYbuf[p] != 0;
        EXPECT_EQ(marked, 16 * (c.row.has_value() + c.column.has_value()));
    }
    // The uploaded bitmap carries the last case's marks (top row first there).
    int w = 0, h = 0;
    uint32_t* shown = plat::SurfacePixels(g_hDDBitmap, &w, &h);
    EXPECT_EQ(shown[static_cast<size_t>(h - 1 - (cy - static_cast<int>(cy * 0.3125))) * w],
              0x024402u);
}

TEST_F(OverlayFixture, RecordingMarkBlinksOnlyWhileRecording) {
    struct Case {
        uint8_t mode;
        uint32_t tick;
        bool shown;
    };
    const Case cases[] = {{1, 500, true}, {1, 999, true}, {1, 1000, false}, {1, 1700, true},
                          {2, 500, false}, {0, 500, false}};
    for (const Case& c : cases) {
        g_uRecPlay = c.mode;
        hl::SetTick(c.tick);
        Draw();
        const std::vector<std::string> at10 = TextsAt(10);
        EXPECT_EQ(at10, c.shown ? std::vector<std::string>{"REC"} : std::vector<std::string>{})
            << int(c.mode) << " " << c.tick;
        if (c.shown) {
            EXPECT_EQ(hl::Texts().back().x, 472 - 35);
        }
    }
}

// Tiny and odd sizes: everything stays inside its buffer (the sanitizer build checks it).
TEST_F(OverlayFixture, TinyPicturesAreSafe) {
    g_bInfo = g_bCompass = g_bHQExposure = 1;
    g_uRecPlay = 1;
    hl::SetTick(500);
    for (auto [w, h] : {std::pair{1, 1}, {9, 9}, {10, 10}, {11, 3}, {3, 40}}) {
        hl::ResizeClient(w, h);
        while (plat::PeekMessagePresent()) {
            plat::Message m;
            plat::GetMessage(m);
            plat::DispatchMessage(m);
        }
        ASSERT_EQ(g_iWidth, w);
        for (double pitch : {-100.0, 0.0, 100.0}) {
            g_Pitch = g_Yaw = pitch;
            g_rcMouse = {0, 0, 0, 0};
            g_uRedraw = 2;
            DrawFrame();
        }
    }
    g_bHQExposure = 0;
}

}  // namespace
}  // namespace quvarin
