// The viewer's movement: glide, crouch, bob, turn, level, zoom and mouse look.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/testwalk/testwalk_support.h"

namespace testwalk {
namespace {

using testing_support::OpenWindow;
using testing_support::SetStartState;

const double kPi = std::acos(-1.0);

class Person : public testing::Test {
protected:
    void SetUp() override {
        OpenWindow();
        SetStartState();
        g_Fov = FovMin();
    }
    static void Frames(int count, int32_t dt) {
        g_FrameTimeMs = dt;
        for (int i = 0; i < count; ++i) MovePerson();
    }
};

TEST_F(Person, ZeroFrameTimeMovesNothingButLimits) {
    g_Velocity[0] = g_Velocity[1] = 0.1;
    g_Keys = {1, 0, 1, 1, 1, 0, 0};
    g_Pitch = 2;
    g_Yaw = 3.5;
    g_Fov = 0;
    Frames(1, 0);
    EXPECT_EQ(g_CamPos.x, 0);
    EXPECT_EQ(g_CamPos.y, 1.2999999523162842);
    EXPECT_EQ(g_Velocity[0], 0.1);
    EXPECT_EQ(g_Pitch, kPi / 2);
    EXPECT_EQ(g_Yaw, 3.5 - 2 * kPi);
    EXPECT_EQ(g_Fov, FovMin());
}

TEST_F(Person, KeyMovesFromTheNextFrameAndGlidesToSteadySpeed) {
    g_Keys.iForward = 1;
    Frames(1, 10);
    EXPECT_EQ(g_CamPos.z, 0);  // the position moves by the previous speeds
    EXPECT_DOUBLE_EQ(g_Velocity[1], static_cast<double>(10.0f / 1700.0f));
    Frames(1, 10);
    EXPECT_GT(g_CamPos.z, 0);
    Frames(3000, 10);
    EXPECT_NEAR(g_Velocity[1], (1 / 1700.0) / 0.005, 1e-4);  // about 0.118
    const double z = g_CamPos.z;
    Frames(100, 10);
    EXPECT_NEAR((g_CamPos.z - z) / 1000, 0.118 * 0.05, 1e-4);  // about 5.9 m/s
    g_Keys = {};
    const double v = g_Velocity[1];
    Frames(1, 10);
    EXPECT_DOUBLE_EQ(g_Velocity[1], v * static_cast<double>(1.0f - 10 * 0.005f));
    Frames(1, 100);  // damp 0.5 at the longest frame
    EXPECT_GT(g_Velocity[1], 0);
}

// Each movement key's speed gained in one 10 ms frame from rest, and the steady speed it glides
// to: 1/1700 per ms standing, 1/8700 crouched (Shift).
TEST_F(Person, KeySpeedsStandingAndCrouched) {
    const double standing = static_cast<double>(10.0f / 1700.0f);
    const double crouched = static_cast<double>(10.0f / 8700.0f);
    struct Case {
        const char* name;
        KeyState keys;
        double vs, vf;  // after one frame
        double steadyVs, steadyVf;
    };
    const Case cases[] = {
        {"forward", {0, 0, 1, 0, 0, 0, 0}, 0, standing, 0, 0.117647},
        {"back", {0, 0, -1, 0, 0, 0, 0}, 0, -standing, 0, -0.117647},
        {"right", {1, 0, 0, 0, 0, 0, 0}, standing, 0, 0.117647, 0},
        {"left", {-1, 0, 0, 0, 0, 0, 0}, -standing, 0, -0.117647, 0},
        {"crouched forward", {0, -1, 1, 0, 0, 0, 0}, 0, crouched, 0, 0.022989},
        {"crouched back", {0, -1, -1, 0, 0, 0, 0}, 0, -crouched, 0, -0.022989},
        {"crouched right", {1, -1, 0, 0, 0, 0, 0}, crouched, 0, 0.022989, 0},
        {"crouched left", {-1, -1, 0, 0, 0, 0, 0}, -crouched, 0, -0.022989, 0},
        {"crouched forward right", {1, -1, 1, 0, 0, 0, 0}, crouched, crouched, 0.022989, 0.022989},
    };
    for (const Case& c : cases) {
        SetStartState();
        g_Keys = c.keys;
        Frames(1, 10);
        EXPECT_EQ(g_Velocity[0], c.vs) << c.name;
        EXPECT_EQ(g_Velocity[1], c.vf) << c.name;
        Frames(2000, 10);
        EXPECT_NEAR(g_Velocity[0], c.steadyVs, 1e-6) << c.name;
        EXPECT_NEAR(g_Velocity[1], c.steadyVf, 1e-6) << c.name;
    }
}

TEST_F(Person, YawTurnsTheWalk) {
    g_Yaw = kPi / 2;  // looking along +X
    g_Velocity[1] = 0.1;
    Frames(1, 10);
    EXPECT_NEAR(g_CamPos.x, 10 * 0.1 * 0.05, 1e-12);
    EXPECT_NEAR(g_CamPos.z, 0, 1e-12);
    g_Velocity[0] = 0.1;  // strafing right at yaw 90 degrees goes along -Z
    g_Velocity[1] = 0;
    const double z = g_CamPos.z;
    Frames(1, 10);
    EXPECT_NEAR(g_CamPos.z - z, -10 * 0.1 * 0.05, 1e-12);
}

TEST_F(Person, CrouchAndBob) {
    g_Keys.iRise = -1;
    Frames(1, 10);  // sinks 0.007 per ms
    EXPECT_NEAR(g_CamPos.y, 1.2999999523162842 - 0.07, 1e-12);
    Frames(200, 100);
    EXPECT_NEAR(g_CamPos.y, 0.2 + 0.025 * std::sin(2 * (g_CamPos.z + g_CamPos.x)), 1e-12);
    g_Keys.iRise = 0;
    Frames(1, 10);  // rises as fast
    EXPECT_NEAR(g_CamPos.y, 0.27, 1e-12);
    Frames(200, 100);
    EXPECT_NEAR(g_CamPos.y, 1.3, 1e-12);  // standing at x + z = 0: no bob
    g_CamPos = {kPi / 8, 1.3, kPi / 8};  // x + z = pi / 4: the bob's top
    Frames(1, 16);
    EXPECT_NEAR(g_CamPos.y, 1.325, 1e-12);
}

TEST_F(Person, TurnLookLevelAndZoomRates) {
    struct Case {
        KeyState keys;
        double yawPerMs, pitchPerMs;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 1, 0, 0}, 1 / 800.0, 0},       {{0, 0, 0, 0, -1, 0, 0}, -1 / 800.0, 0},
        {{0, -1, 0, 0, 1, 0, 0}, 1 / 10800.0, 0},    {{0, 0, 0, 0, 1, 0, 1}, 1 / 7200.0, 0},
        {{0, 0, 0, 1, 0, 0, 0}, 0, 1 / 800.0},       {{0, 0, 0, -1, 0, 0, 0}, 0, -1 / 800.0},
        {{0, -1, 0, -1, 0, 0, 0}, 0, -1 / 10800.0},  {{0, -1, 0, 0, -1, 0, 1}, -1 / 97200.0, 0},
    };
    for (const Case& c : cases) {
        SetStartState();
        g_Keys = c.keys;
        Frames(1, 16);
        EXPECT_NEAR(g_Yaw, 16 * c.yawPerMs, 1e-9);
        EXPECT_NEAR(g_Pitch, 16 * c.pitchPerMs, 1e-9);
    }
    // Levelling: 0.005 per ms, a fifth of it while zooming, then exactly 0.
    SetStartState();
    g_Pitch = 0.1;
    g_Keys.iLevel = 1;
    Frames(1, 10);
    EXPECT_NEAR(g_Pitch, 0.05, 1e-15);
    g_Keys.iZoom = 1;
    Frames(1, 10);
    EXPECT_NEAR(g_Pitch, 0.04, 1e-15);
    Frames(10, 10);
    EXPECT_EQ(g_Pitch, 0);
    g_Pitch = -0.03;
    g_Keys.iZoom = 0;
    Frames(1, 2);
    EXPECT_NEAR(g_Pitch, -0.02, 1e-15);
}

TEST_F(Person, ZoomNarrowsAndWidensWithinTheRange) {
    g_Fov = (FovMin() + FovMax()) / 2;
    const double f = g_Fov;
    Frames(1, 10);
    EXPECT_DOUBLE_EQ(g_Fov, f * 1.08);
    g_Keys.iZoom = 1;
    Frames(1, 10);
    EXPECT_DOUBLE_EQ(g_Fov, f * 1.08 * 0.92);
    Frames(500, 100);
    EXPECT_EQ(g_Fov, FovMin());
    g_Keys.iZoom = 0;
    Frames(500, 100);
    EXPECT_EQ(g_Fov, FovMax());
}

TEST_F(Person, MouseLook) {
    g_bMouseCaptured = 1;
    g_rcMouse = {400, 300, 0, 0};
    plat::headless::SetCursor(410, 300);  // right: the yaw grows
    Frames(1, 0);
    EXPECT_DOUBLE_EQ(g_MouseSmooth[1], 10 * 0.5555555702727522);
    EXPECT_DOUBLE_EQ(g_Yaw, g_MouseSmooth[1] * 0.0017000000225380063);
    EXPECT_EQ(plat::GetCursorPos().x, 400);  // put back at the centre
    plat::headless::SetCursor(400, 306);     // down: the pitch falls
    const double yaw = g_Yaw;
    Frames(1, 0);
    EXPECT_LT(g_Pitch, 0);
    EXPECT_GT(g_Yaw, yaw);  // the smoothing carries some of the last motion
    Frames(1, 0);           // at rest: turning stops at once
    EXPECT_EQ(g_MouseSmooth[0], 0);
    EXPECT_EQ(g_MouseSmooth[1], 0);
}

}  // namespace
}  // namespace testwalk
