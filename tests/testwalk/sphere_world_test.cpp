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

TEST_F(Frame, InfoOverlayLines) {
    g_bInfo = 1;
    g_rcMouse = {5, 29, 0, 0};  // the bottom-left block of the client area
    g_CamPos = {1, 1.3, -2};
    g_TimeOfTheDay = 0.25;
    g_uZbuf[5] = 4294967;
    DoFrame();
    const auto& texts = plat::headless::Texts();
    ASSERT_GE(texts.size(), 2u);
    const std::string line1 = texts[texts.size() - 2].text;
    char expected[500];
    std::snprintf(expected, sizeof expected,
                  "X=  5  Y=  0  Color=0x%.6X  Dist=100.00 m (4294967)  Camera %.1f %.1f %.1f",
                  g_uXYbuf[5], g_CamPos.x, g_CamPos.y, g_CamPos.z);
    EXPECT_EQ(line1, expected);
    EXPECT_EQ(texts.back().text.substr(0, 15), "g_TimeOfTheDay=");
    EXPECT_EQ(texts.back().y, 20);
    const size_t before = texts.size();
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
