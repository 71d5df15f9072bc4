// The sphere world's frame set-up: daylight, sun, camera basis, lamp, marks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tests/testwalk/testwalk_support.h"

namespace testwalk {
namespace {

using testing_support::OpenWindow;
using testing_support::SetStartState;

const double kPi = std::acos(-1.0);

TEST(Daylight, TableBlendByHour) {
    struct Case {
        double time;
        int row;
        double f;  // weight of the next row
    };
    // 0.6 is 14.4 h, mirrored to 9.6 h; 0.75 (18 h) and 0.25 (6 h) give the same light.
    for (const Case& c : {Case{0.5, 12, 0}, Case{0.6, 9, 0.6}, Case{0.75, 6, 0}, Case{0.25, 6, 0},
                          Case{3.25, 6, 0}, Case{0.0, 0, 0}}) {
        SetStartState();
        g_TimeOfTheDay = c.time;
        UpdateDaylight();
        const double* a = g_DaylightTable[c.row].v;
        const double* b = g_DaylightTable[c.row + 1].v;
        auto at = [&](int col) { return a[col] * (1 - c.f) + b[col] * c.f; };
        EXPECT_NEAR(g_AmbientLevel, at(0), 1e-12) << c.time;
        EXPECT_NEAR(g_SkyLightLevel, at(1), 1e-12) << c.time;
        EXPECT_NEAR(g_DaylightLevel, at(2), 1e-12) << c.time;
        EXPECT_NEAR(g_FogColor[2], at(9), 1e-12) << c.time;
        EXPECT_NEAR(g_Spheres[SPH_SKY].g, at(14), 1e-12) << c.time;
    }
    EXPECT_EQ(g_DaylightTable[6].v[2], 0.5);  // sun level at 6 h
    EXPECT_EQ(g_DaylightTable[9].v[15], 0.412);
}

TEST(CameraBasis, Conventions) {
    double m[3][3];
    MakeCameraMatrix(0, 0, m);
    EXPECT_EQ(m[2][2], 1);  // looks along +Z with +X to the right
    EXPECT_EQ(m[0][0], 1);
    const double pitch = 0.3, yaw = 0.7;
    MakeCameraMatrix(-pitch, -yaw, m);
    EXPECT_NEAR(m[2][0], std::sin(yaw) * std::cos(pitch), 1e-15);
    EXPECT_NEAR(m[2][1], std::sin(pitch), 1e-15);  // positive pitch looks up
    EXPECT_NEAR(m[2][2], std::cos(yaw) * std::cos(pitch), 1e-15);
    EXPECT_NEAR(m[0][0], std::cos(yaw), 1e-15);
    EXPECT_NEAR(m[0][2], -std::sin(yaw), 1e-15);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const double dot = m[r][0] * m[c][0] + m[r][1] * m[c][1] + m[r][2] * m[c][2];
            EXPECT_NEAR(dot, r == c ? 1 : 0, 1e-15);
        }
}

// Ray trace frames at supersampling 1, whatever the build starts with.
class Frame : public testing::Test {
protected:
    void SetUp() override {
        SetStartState();
        Open(40, 30);
    }
    static void Open(int clientW, int clientH) {
        OpenWindow(clientW, clientH, 3);
        g_Antialiasing = 1;
        g_uLightMode = ID_LIGHT_RAYTRACE;
        ResizeFrameBuffers();
    }
};

TEST_F(Frame, SunTimeRipplesAndRadii) {
    g_TimeOfTheDay = 0.5;
    g_FrameTimeMs = 100;
    RayTraceFrame();
    EXPECT_NEAR(g_SunPos.x, 0, 1e-9);  // noon: the zenith
    EXPECT_NEAR(g_SunPos.y, 4000, 1e-9);
    EXPECT_EQ(g_SunPos.z, -150);
    EXPECT_DOUBLE_EQ(g_TimeOfTheDay, 0.5 + 100 * 1e-6);  // advanced after the sun was placed
    EXPECT_DOUBLE_EQ(g_WavePhase, 0.05);
    for (const SphereRecord& s : g_Spheres) EXPECT_EQ(s.radius2, s.radius * s.radius);
    g_TimeOfTheDay = 0.25;  // morning: the sun in the east (+X)
    RayTraceFrame();
    EXPECT_NEAR(g_SunPos.x, 4000, 1e-9);
    g_TimeOfTheDay = 0.75;
    g_FrameTimeMs = 0;  // no time: nothing advances
    RayTraceFrame();
    EXPECT_NEAR(g_SunPos.x, -4000, 1e-9);
    EXPECT_EQ(g_TimeOfTheDay, 0.75);
    EXPECT_DOUBLE_EQ(g_WavePhase, 0.1);
}

TEST_F(Frame, LampFollowsTheFlashlight) {
    g_bFlashlight = 1;
    RayTraceFrame();
    const SphereRecord& lamp = g_Spheres[SPH_LAMP];
    EXPECT_EQ(lamp.flags, MAT_EMISSIVE);
    EXPECT_EQ(lamp.r, 1.2);
    EXPECT_EQ(lamp.g, 1.0);
    g_bFlashlight = 0;
    RayTraceFrame();
    EXPECT_EQ(lamp.flags, 0);
    EXPECT_EQ(lamp.r, 0.8);
    EXPECT_EQ(lamp.b, 0.1);
}

TEST_F(Frame, ProcessorDotsAndCompassMarks) {
    g_bCompass = 1;
    g_Pitch = 0.5;
    g_Yaw = -1;
    RayTraceFrame();
    for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(g_uXYbuf[16 * i], 0xFF2222u);
    const int32_t row = g_iCenterY - static_cast<int32_t>(g_iCenterY * 0.5 * 0.625);
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(g_uXYbuf[row * g_iWidth + x], 0x22DD22u);
    const int32_t col = static_cast<int32_t>(g_iCenterX + g_iCenterX * -1 * -0.317);
    for (int32_t y = g_iHeight - 8; y < g_iHeight; ++y)
        EXPECT_EQ(g_uXYbuf[y * g_iWidth + col], 0x22DD22u);
    // Nine rows or fewer: no marks at all.
    Open(40, 9);
    std::fill_n(g_uXYbuf, g_iNumPixels, 0u);
    RayTraceFrame();
    EXPECT_NE(g_uXYbuf[16], 0xFF2222u);
}

// The two info lines in full, at sample points on the processor dots (0xFF2222), over depth
// words and positions that show every field's width, precision and order.
TEST_F(Frame, InfoOverlayLines) {
    struct Case {
        int32_t x, y;  // sample point; the dots are render pixels 16, 32 and 48
        uint32_t depth;
        Vec3d cam;
        double time;
        const char* line1;
        const char* line2;
    };
    const Case cases[] = {
        {16, 29, 3000000000u, {-12.34, 0.06, 5.678}, 0.256,
         "X= 16  Y=  0  Color=0xFF2222  Dist=0.14 m (3000000000)  Camera -12.3 0.1 5.7",
         "g_TimeOfTheDay=0.26"},
        {8, 28, 7, {1234.56, 7.31, -0.47}, 0.6,
         "X=  8  Y=  1  Color=0xFF2222  Dist=61356676.57 m (7)  Camera 1234.6 7.3 -0.5",
         "g_TimeOfTheDay=0.60"},
    };
    g_bInfo = 1;
    for (const Case& c : cases) {
        g_rcMouse = {c.x, c.y, 0, 0};
        g_CamPos = c.cam;
        g_TimeOfTheDay = c.time;
        g_uZbuf[(29 - c.y) * 40 + c.x] = c.depth;
        DoFrame();
        const auto& texts = plat::headless::Texts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[texts.size() - 2].text, c.line1);
        EXPECT_EQ(texts[texts.size() - 2].y, 0);
        EXPECT_EQ(texts.back().text, c.line2);
        EXPECT_EQ(texts.back().y, 20);
    }
    // Full-frame builds: an Emission frame looking straight up clears the sample pixel to 0 and
    // its depth to 1.
    if constexpr (kVariant.fullFrame) {
        g_uLightMode = ID_LIGHT_EMISSION;
        g_CamPos = {0, 1.3, 0};
        g_Pitch = kPi / 2;
        g_rcMouse = {20, 0, 0, 0};
        DoFrame();
        EXPECT_EQ(plat::headless::Texts().back().x, 0);
        EXPECT_EQ(plat::headless::Texts()[plat::headless::Texts().size() - 2].text,
                  std::string("X= 20  Y= 29  Color=0x000000  Dist=429496736.00 m (1)  Camera 0.0 "
                              "1.3 0.0"));
        g_uLightMode = ID_LIGHT_RAYTRACE;
    }
    const size_t before = plat::headless::Texts().size();
    g_rcMouse = {-1, 3, 0, 0};  // outside the client area: nothing drawn
    DoFrame();
    g_rcMouse = {40, 3, 0, 0};
    DoFrame();
    EXPECT_EQ(plat::headless::Texts().size(), before);
}

// A Ray trace frame in which only the first `started` threads start; the error box fails the
// process with 5 if a started thread has not been joined by then.
[[noreturn]] void FrameWithThreadStarts(unsigned started) {
    SetStartState();
    OpenWindow(200, 150, 4);
    g_Antialiasing = 1;
    ResizeFrameBuffers();
    plat::headless::PrintBoxes(true);
    plat::headless::SetBoxHook([] {
        if (const int left = plat::headless::UnjoinedThreads()) {
            std::fprintf(stderr, "%d threads not joined\n", left);
            std::_Exit(5);
        }
    });
    plat::headless::FailThreadStartsAfter(started);
    RayTraceFrame();
    std::_Exit(4);
}

// A thread that cannot start ends the program, but only after every thread already started
// has ended.
TEST(FrameDeathTest, AFailedThreadStartJoinsTheStartedOnes) {
    for (unsigned started : {0u, 1u, 3u})
        EXPECT_EXIT(FrameWithThreadStarts(started), testing::ExitedWithCode(1),
                    "\\[System Error [0-9]+\\. L2497\\. CreateThread\\(\\)\\]")
            << started << " started";
}

}  // namespace
}  // namespace testwalk
