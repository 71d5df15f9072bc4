// The walking person on the start world: ground, jumps, landings, obstacles, portals, flying,
// mouse look, zoom and the standing still of a zero frame time, in every Light mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "tests/start_world.h"
#include "tests/test_support.h"
#include "walkthrough/app/win_main.h"
#include "walkthrough/app/movement.h"
#include "walkthrough/app/window.h"

namespace quvarin {
namespace {

namespace hl = plat::headless;
using testing_support::BuildWorld;

const double kPiD = static_cast<double>(Pi());
const double kDeg = kPiD / 180;
constexpr double kRestHeight = 0.82;  // head centre above the top of the island

// Which renderer leaves the databases for the next frame's probes.
enum class Renderer { RayTrace, Raster, Alternating };

const char* Name(Renderer r) {
    switch (r) {
        case Renderer::RayTrace: return "RayTrace";
        case Renderer::Raster: return "Raster";
        default: return "Alternating";
    }
}

std::vector<std::string> Sounds() { return hl::Sounds(); }

class Movement : public ::testing::TestWithParam<Renderer> {
protected:
    void SetUp() override {
        hl::Reset();
        testing_support::SetStartState();
        g_Keys = {};
        g_Velocity = {0, 0, 0};
        g_MouseSmooth[0] = g_MouseSmooth[1] = 0;
        g_bFlyMode = 0;
        g_bMouseCaptured = 0;
        frame_ = 0;
    }
    void TearDown() override { g_uLightMode = ID_LIGHT_RAYTRACE; }

    // The person at a place, standing still, with the scene of a Ray trace frame around them.
    void Place(Vec3d pos, double yaw) {
        g_uLightMode = ID_LIGHT_RAYTRACE;
        BuildWorld(pos, yaw, 0);
        g_Velocity = {0, 0, 0};
    }

    // One frame in the main loop's order: movement, then this frame's scene and what its
    // renderer leaves in the databases.
    void Frame(double dt) {
        g_FrameTimeMs = dt;
        MovePerson();
        const bool raster = GetParam() == Renderer::Raster ||
                            (GetParam() == Renderer::Alternating && frame_ % 2 == 1);
        ++frame_;
        g_uLightMode = raster ? ID_LIGHT_EMISSION : ID_LIGHT_RAYTRACE;
        qvResetScene();
        UpdateScene();
        if (!raster) {
            PrepareFrameTerms();
            return;
        }
        // Projection: the records end in screen coordinates.
        for (int i = 0; i < g_vDBcount; ++i)
            g_vDB[i].pos = {g_vDB[i].pos.x * 300 + 236, g_vDB[i].pos.y * 300, 7};
    }
    void Run(int n, double dt) {
        for (int i = 0; i < n; ++i) Frame(dt);
    }

    int frame_ = 0;
};

// Height of the ground under (x, z): the island's dome, or the sea where it lies higher.
double Ground(double x, double z) {
    const double island = std::sqrt(1e6 - x * x - z * z) - 1000;
    const double sea = std::sqrt(6371000.0 * 6371000.0 - x * x - z * z) - 6371000.17;
    return std::max(island, sea);
}

TEST_P(Movement, StartUpFallsToRestSilently) {
    Place({0, 1.7, 0}, 0);
    Run(120, 16);
    EXPECT_NEAR(g_CamPos.y, kRestHeight, 1e-12);
    EXPECT_EQ(g_CamPos.x, 0);
    EXPECT_EQ(g_CamPos.z, 0);
    EXPECT_EQ(g_Velocity.y, 0);
    EXPECT_TRUE(Sounds().empty());
    EXPECT_TRUE(hl::Boxes().empty());
}

TEST_P(Movement, GroundBelowOrAboveStandingHeight) {
    struct Case {
        double gap;      // ground below the head centre
        double after;    // gap after one 16 ms frame
    };
    const Case cases[] = {
        {0.82 + 0.009, 0.82},        // within the reach: drops onto it at once
        {0.82 - 0.1, 0.82 - 0.068},  // too near: rises by 0.002 per ms
        {0.82 - 0.01, 0.82},
        {0.82 + 0.011, 0.82 + 0.011 - 9.8e-6 * 16 * 16},  // beyond the reach: falls
    };
    for (const Case& c : cases) {
        Place({0, c.gap, 0}, 0);
        Frame(16);
        EXPECT_NEAR(g_CamPos.y, c.after, 1e-12) << c.gap;
    }
}

TEST_P(Movement, Jumps) {
    struct Case {
        double dt;
        int spaceFrames;
        bool slow;
        double minRise, maxRise;
    };
    const Case cases[] = {
        {16, 1, false, 1.75, 1.95},   // 0.006^2 / (2 * 9.8e-6) = 1.84 m
        {16, 1, true, 0.4, 0.5},      // with Control: 0.003 m/ms
        {1, 1, false, 0.0059, 0.0061},  // the first frame's rise stays within the reach
        {1, 40, false, 0.0059, 0.0061}, // held: only hops in place
        {2, 1, false, 1.75, 1.95},      // the first frame's rise leaves the reach
    };
    for (const Case& c : cases) {
        Place({0, kRestHeight, 0}, 0);
        g_Keys.bSlow = c.slow;
        g_Keys.iRise = 1;
        Run(c.spaceFrames, c.dt);
        g_Keys.iRise = 0;
        double top = g_CamPos.y;
        for (int i = 0; i < 4000 / c.dt; ++i) {
            Frame(c.dt);
            top = std::max(top, g_CamPos.y);
        }
        EXPECT_GT(top - kRestHeight, c.minRise) << c.dt << " " << c.slow;
        EXPECT_LT(top - kRestHeight, c.maxRise) << c.dt << " " << c.slow;
        EXPECT_NEAR(g_CamPos.y, kRestHeight, 1e-12) << c.dt;
        EXPECT_TRUE(Sounds().empty());
    }
}

TEST_P(Movement, LandingsBySpeed) {
    struct Case {
        double drop;  // metres of free fall
        double dt;    // frame time
        std::vector<std::string> sounds;
        bool wasted;
    };
    const Case cases[] = {
        {2.3, 16, {}, false},
        {2.5, 16, {kLandingSound}, false},  // landing at 7 m/s
        {4.0, 16, {kLandingSound}, false},
        {4.2, 16, {kLandingSound}, true},  // at 9 m/s: hard
        {8.0, 16, {kLandingSound}, true},
        // Frames so long that the obstacle probe meets the ground first: a bump, a soft landing.
        // The ground probe's reach shrinks with the fall, so it lets these pass.
        {8.0, 100, {kBumpSound}, false},
        {6.0, 50, {kBumpSound}, false},
        {3.0, 60, {kBumpSound}, false},
    };
    for (const Case& c : cases) {
        hl::Reset();
        const Vec3d start = {3, Ground(3, 4) + kRestHeight + c.drop, 4};
        Place(start, 0.5);
        g_Pitch = 0.3;
        bool boxSeen = false;
        hl::SetBoxHook([&] {
            boxSeen = true;
            // The landing sound came first, and the reset comes after the box.
            EXPECT_EQ(Sounds(), std::vector<std::string>{kLandingSound});
            EXPECT_EQ(g_CamPos.x, start.x);
            EXPECT_EQ(g_Yaw, 0.5);
        });
        for (int i = 0; i < 3000 / c.dt && !boxSeen; ++i) Frame(c.dt);
        EXPECT_EQ(Sounds(), c.sounds) << c.drop;
        EXPECT_EQ(boxSeen, c.wasted) << c.drop;
        if (c.wasted) {
            ASSERT_EQ(hl::Boxes().size(), 1u);
            EXPECT_EQ(hl::Boxes()[0].text, "WASTED");
            EXPECT_EQ(hl::Boxes()[0].caption, "Quvarin");
            EXPECT_EQ(g_CamPos.x, 0);
            EXPECT_EQ(g_CamPos.y, 1.7);
            EXPECT_EQ(g_CamPos.z, 0);
            EXPECT_EQ(g_Pitch, 0);
            EXPECT_EQ(g_Yaw, 0);
            EXPECT_EQ(g_Roll, 0);
            EXPECT_EQ(g_FrameTimeMs, 0);
            EXPECT_EQ(g_Velocity.y, 0);
        } else {
            Run(60, 16);
            EXPECT_NEAR(g_CamPos.y - Ground(g_CamPos.x, g_CamPos.z), kRestHeight, 1e-9) << c.drop;
        }
        hl::SetBoxHook(nullptr);
    }
}

TEST_P(Movement, HardLandingStopsTheWalkButJumpsWithSpaceHeld) {
    Place({3, Ground(3, 4) + kRestHeight + 6, 4}, 0);
    g_Velocity = {0.002, 0, 0.003};
    for (int i = 0; i < 200 && hl::Boxes().empty(); ++i) {
        if (g_Velocity.y < -0.008) g_Keys.iRise = 1;
        Frame(16);
    }
    ASSERT_EQ(hl::Boxes().size(), 1u);
    EXPECT_EQ(g_CamPos.y, 1.7);
    EXPECT_EQ(g_Velocity.x, 0);
    EXPECT_EQ(g_Velocity.y, 0.006);
    EXPECT_EQ(g_Velocity.z, 0);
}

// The main loop moves the person on every frame, before the frame's scene is built.
TEST(MovementInTheMainLoop, StartUpFallsToRestFrameByFrame) {
    testing_support::OpenMainWindow();
    testing_support::SetStartState();
    hl::SetTickHook([] { hl::AdvanceTick(1); });
    g_uLastFrameTime = 0;
    g_Velocity = {0, 0, 0};
    g_Keys = {};
    g_bFlyMode = 0;
    ComputeFrame();
    EXPECT_EQ(g_CamPos.y, 1.7);  // the first frame has no frame time
    for (int i = 0; i < 100; ++i) ComputeFrame();
    EXPECT_NEAR(g_CamPos.y, kRestHeight, 1e-12);
    EXPECT_EQ(g_CamPos.x, 0);
    EXPECT_EQ(g_CamPos.z, 0);
    hl::SetTickHook(nullptr);
}

// A floor of one triangle under the person: a portal face holds no one up.
TEST(MovementFloor, PortalFacesAreNoGround) {
    for (uint32_t material : {0u, MAT_PORTAL0, MAT_PORTAL1}) {
        hl::Reset();
        testing_support::SetStartState();
        g_bFlyMode = 0;
        g_Keys = {};
        g_Velocity = {0, 0, 0};
        g_CamPos = {0, kRestHeight, 0};
        qvResetScene();
        AppendVertex(VTX_STRIP_START, material, 0, 0, 0, {-5, 0, -5}, "");
        AppendVertex(0, material, 0, 0, 0, {5, 0, -5}, "");
        AppendVertex(0, material, 0, 0, 0, {0, 0, 5}, "");
        PrepareFrameTerms();
        g_FrameTimeMs = 16;
        MovePerson();
        if (material == 0) {
            EXPECT_EQ(g_Velocity.y, 0);
            EXPECT_NEAR(g_CamPos.y, kRestHeight, 1e-12);
        } else {
            EXPECT_EQ(g_Velocity.y, -9.8e-6 * 16) << material;
            EXPECT_LT(g_CamPos.y, kRestHeight) << material;
        }
    }
}

// Portal 0 stands at x = 9.5, z = -1.6, its face looking towards -x; portal 1 at (3.48, 33.38).
TEST_P(Movement, WalkingIntoAPortalFaceComesOutOfItsPartner) {
    Place({6, kRestHeight, -1.6}, kPiD / 2);
    g_Keys.iForward = 1;
    int frames = 0;
    while (Sounds().empty() && frames++ < 200) Frame(16);
    ASSERT_EQ(Sounds(), std::vector<std::string>{kPortalSound});
    EXPECT_NEAR(g_Yaw, kPiD / 2 + (-2.84 - 1.57), 1e-12);
    EXPECT_EQ(g_Pitch, 0);
    EXPECT_EQ(g_Roll, 0);
    const auto fromPortal1 = [] { return std::hypot(g_CamPos.x - 3.48, g_CamPos.z - 33.38); };
    EXPECT_LT(fromPortal1(), 0.3);
    EXPECT_GT(g_Velocity.z, 0.005);  // pushed on through

    // Still walking, away from the partner door, without passing back.
    const double near = fromPortal1();
    Run(30, 16);
    EXPECT_GT(fromPortal1(), near + 1.5);
    EXPECT_EQ(Sounds().size(), 1u);
    EXPECT_NEAR(g_CamPos.y - Ground(g_CamPos.x, g_CamPos.z), kRestHeight, 1e-4);
}

TEST_P(Movement, ObstaclesStopTheWalkAndBumpAtFullSpeedOnly) {
    struct Case {
        const char* what;
        Vec3d start;
        double yaw;
        bool slow;
        std::vector<std::string> sounds;
        double stopX;  // x where the walk ends, +-0.1
    };
    const Case cases[] = {
        {"back of door 0 at full speed", {17, 0, -1.6}, -kPiD / 2, false, {kBumpSound}, 10.05},
        {"back of door 0 before full speed", {12, 0, -1.6}, -kPiD / 2, false, {}, 10.05},
        {"back of door 0 slowly", {10.5, 0, -1.6}, -kPiD / 2, true, {}, 10.05},
        {"green ball at full speed", {0, 0, 0}, kPiD / 2, false, {kBumpSound}, 6.4},
    };
    for (const Case& c : cases) {
        hl::Reset();
        Place({c.start.x, Ground(c.start.x, c.start.z) + kRestHeight, c.start.z}, c.yaw);
        g_Keys.iForward = 1;
        g_Keys.bSlow = c.slow;
        Run(c.slow ? 1000 : 150, 16);
        EXPECT_EQ(Sounds(), c.sounds) << c.what;
        EXPECT_NEAR(g_CamPos.x, c.stopX, 0.1) << c.what;
        EXPECT_NEAR(g_CamPos.z, c.start.z, 1e-9) << c.what;
    }
}

TEST_P(Movement, FlyingPassesThroughEverythingSilently) {
    Place({6, 1.2, -1.6}, kPiD / 2);
    g_bFlyMode = 1;
    g_Keys.iForward = 1;
    Run(150, 16);
    EXPECT_GT(g_CamPos.x, 15);  // through the door's face and frame, not to its partner
    EXPECT_NEAR(g_CamPos.z, -1.6, 1e-9);
    EXPECT_EQ(g_CamPos.y, 1.2);
    EXPECT_TRUE(Sounds().empty());

    g_Keys = {};
    g_Keys.iRise = -1;
    Run(200, 16);
    EXPECT_LT(g_CamPos.y, -2);  // down through the island
    EXPECT_TRUE(Sounds().empty());
    EXPECT_TRUE(hl::Boxes().empty());
}

TEST_P(Movement, FlyingRiseDecaysAndControlRisesSlower) {
    struct Case {
        bool slow;
        double steady;  // up speed with Space held: (v + r) (1 - 0.128) = v, r = 16 * 4e-5 / n
    };
    const Case cases[] = {{false, 0.00064 * 0.872 / 0.128}, {true, 0.00004 * 0.872 / 0.128}};
    for (const Case& c : cases) {
        Place({0, 3, 0}, 0);
        g_bFlyMode = 1;
        g_Keys.bSlow = c.slow;
        g_Keys.iRise = 1;
        Run(300, 16);
        EXPECT_NEAR(g_Velocity.y, c.steady, 1e-12) << c.slow;
        g_Keys.iRise = 0;
        Frame(16);
        EXPECT_NEAR(g_Velocity.y, c.steady * 0.872, 1e-12) << c.slow;
    }
}

TEST_P(Movement, SwitchingLightModesChangesNothingForTheWalker) {
    // The same walk in Ray trace frames only, and in this parameter's frames: a fall, a jump,
    // a stop at the red ball, a turn and on.
    struct Walk {
        Vec3d atBall, end;
        std::vector<std::string> sounds;
    };
    auto walk = [this](bool rayTraceOnly) {
        SetUp();
        Walk w;
        Place({0, 1.7, 0}, 0);
        g_Keys.iForward = 1;
        for (int i = 0; i < 300; ++i) {
            g_Keys.iRise = i == 40;
            g_Keys.iTurn = i >= 150 && i < 230;
            if (rayTraceOnly) {
                g_FrameTimeMs = 16;
                MovePerson();
                g_uLightMode = ID_LIGHT_RAYTRACE;
                qvResetScene();
                UpdateScene();
                PrepareFrameTerms();
            } else {
                Frame(16);
            }
            if (i == 149) w.atBall = g_CamPos;
        }
        w.end = g_CamPos;
        w.sounds = Sounds();
        return w;
    };
    const Walk reference = walk(true);
    const Walk here = walk(false);
    EXPECT_NEAR(reference.atBall.z, 6.45, 0.05);  // stopped by the ball at z = 7
    for (const auto& [a, b] : {std::pair{here.atBall, reference.atBall}, {here.end, reference.end}}) {
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
    }
    EXPECT_GT(reference.end.x, 1);
    EXPECT_EQ(here.sounds, reference.sounds);
}

INSTANTIATE_TEST_SUITE_P(Frames, Movement,
                         ::testing::Values(Renderer::RayTrace, Renderer::Raster,
                                           Renderer::Alternating),
                         [](const auto& info) { return std::string(Name(info.param)); });

// ---- the view: mouse, keys, limits, zoom -------------------------------------------------------

class View : public ::testing::Test {
protected:
    void SetUp() override {
        hl::Reset();
        testing_support::SetStartState();
        g_Keys = {};
        g_MouseSmooth[0] = g_MouseSmooth[1] = 0;
        g_bMouseCaptured = 0;
        g_bFlyMode = 1;  // no probes: the view alone
        g_Velocity = {0, 0, 0};
    }
    void TearDown() override {
        g_bFlyMode = 0;
        g_bMouseCaptured = 0;
    }
    void Frame(double dt = 16) {
        g_FrameTimeMs = dt;
        MovePerson();
    }
    void Run(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
};

TEST_F(View, MouseFilterFollowsASteadyMotionAndStopsAtRest) {
    g_bMouseCaptured = 1;
    g_rcMouse = {500, 400, 0, 0};
    const int dx = 7, dy = -3;
    double yaw = g_Yaw;
    for (int i = 0; i < 40; ++i) {
        hl::SetCursor(500 + dx, 400 + dy);
        yaw = g_Yaw;
        Frame();
        const plat::Point c = plat::GetCursorPos();
        EXPECT_EQ(c.x, 500);
        EXPECT_EQ(c.y, 400);
    }
    EXPECT_NEAR(g_MouseSmooth[1], dx, 1e-6);
    EXPECT_NEAR(g_MouseSmooth[0], dy, 1e-6);
    EXPECT_NEAR(g_Yaw - yaw, 0.0017 * dx, 1e-8);

    // The first frames of a motion turn by less than the motion.
    g_MouseSmooth[0] = g_MouseSmooth[1] = 0;
    hl::SetCursor(510, 400);
    yaw = g_Yaw;
    Frame();
    EXPECT_NEAR(g_MouseSmooth[1], 10 * 0.5555555702727522, 1e-12);

    // At rest for one frame: the turning stops at once.
    yaw = g_Yaw;
    const double pitch = g_Pitch;
    Frame();
    EXPECT_EQ(g_MouseSmooth[0], 0);
    EXPECT_EQ(g_MouseSmooth[1], 0);
    EXPECT_EQ(g_Yaw, yaw);
    EXPECT_EQ(g_Pitch, pitch);
}

TEST_F(View, MouseIsLeftAloneWhenNotCaptured) {
    g_rcMouse = {500, 400, 0, 0};
    g_MouseSmooth[1] = 4;
    hl::SetCursor(520, 430);
    Frame();
    EXPECT_EQ(g_Yaw, 0);
    EXPECT_EQ(g_MouseSmooth[1], 4);  // kept for the next capture
    EXPECT_EQ(plat::GetCursorPos().x, 520);
    EXPECT_EQ(plat::GetCursorPos().y, 430);
}

TEST_F(View, YawWrapsOnceAndPitchIsClamped) {
    struct Case {
        double yaw, pitch, yawAfter, pitchAfter;
    };
    const Case cases[] = {
        {3.5, 0, 3.5 - 2 * kPiD, 0},
        {-3.5, 0, -3.5 + 2 * kPiD, 0},
        {10, 0, 10 - 2 * kPiD, 0},  // one step only
        {3.1, 0, 3.1, 0},
        {0, 2, 0, kPiD / 2},
        {0, -1.6, 0, -kPiD / 2},
        {0, 1.5, 0, 1.5},
    };
    for (const Case& c : cases) {
        g_Yaw = c.yaw;
        g_Pitch = c.pitch;
        Frame();
        EXPECT_DOUBLE_EQ(g_Yaw, c.yawAfter) << c.yaw;
        EXPECT_DOUBLE_EQ(g_Pitch, c.pitchAfter) << c.pitch;
    }
}

TEST_F(View, KeysTurnLookAndLevel) {
    struct Case {
        int32_t turn, look;
        uint8_t level, zoom, slow;
        double pitch0;
        double yawAfter, pitchAfter;
    };
    const double turn = 16.0 / 800, zoomTurn = 16.0 / 7200;
    const Case cases[] = {
        {1, 0, 0, 0, 0, 0, turn, 0},
        {-1, 0, 0, 0, 1, 0, -turn * 0.1, 0},
        {0, 1, 0, 0, 0, 0, 0, turn},
        {0, -1, 0, 1, 0, 0, 0, -zoomTurn},
        {0, 0, 1, 0, 0, 0.5, 0, 0.5 - 0.08},  // levelling: 0.005 per ms
        {0, 0, 1, 0, 0, -0.05, 0, 0},
        {0, 0, 1, 1, 0, 0.5, 0, 0.5 - 0.016},
    };
    for (const Case& c : cases) {
        g_Keys = {};
        g_Keys.iTurn = c.turn;
        g_Keys.iLook = c.look;
        g_Keys.bLevel = c.level;
        g_Keys.bZoom = c.zoom;
        g_Keys.bSlow = c.slow;
        g_Yaw = 0;
        g_Pitch = c.pitch0;
        g_Fov = InitFov();
        Frame();
        EXPECT_DOUBLE_EQ(g_Yaw, c.yawAfter);
        EXPECT_DOUBLE_EQ(g_Pitch, c.pitchAfter);
    }
}

TEST_F(View, ZoomNarrowsToEighteenDegreesAndWidensBackToSeventy) {
    g_Keys.bZoom = 1;
    Frame(16);
    EXPECT_DOUBLE_EQ(g_Fov, 70 * kDeg * (1 - 16 * 0.005));
    Run(100);
    EXPECT_EQ(g_Fov, static_cast<double>(Pi() / 180 * 18));

    g_Keys.bZoom = 0;
    g_Keys.bSlow = 1;
    Frame(16);
    EXPECT_DOUBLE_EQ(g_Fov, 18 * kDeg * (1 + 0.3 * 16 * 0.005));  // 0.15 % per ms with Control
    g_Keys.bSlow = 0;
    Run(100);
    EXPECT_EQ(g_Fov, InitFov());
}

TEST_F(View, FrameTimeZeroChangesNothing) {
    BuildWorld({0, 1.7, 0}, 0, 0);
    g_Keys = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    g_bMouseCaptured = 1;
    g_rcMouse = {500, 400, 0, 0};
    hl::SetCursor(530, 420);
    g_bFlyMode = 0;
    g_Velocity = {0.001, -0.02, 0.003};  // a hard landing, if it moved
    g_MouseSmooth[0] = 2;
    g_Yaw = 3.5;
    g_Pitch = 2;
    g_Fov = 50 * kDeg;
    g_CamPos = {1, 0.5, 2};
    const Vec3d pos = g_CamPos, vel = g_Velocity;
    Frame(0);
    EXPECT_EQ(g_bFlashlight, 0);
    EXPECT_EQ(g_CamPos.x, pos.x);
    EXPECT_EQ(g_CamPos.y, pos.y);
    EXPECT_EQ(g_CamPos.z, pos.z);
    EXPECT_EQ(g_Velocity.x, vel.x);
    EXPECT_EQ(g_Velocity.y, vel.y);
    EXPECT_EQ(g_Velocity.z, vel.z);
    EXPECT_EQ(g_MouseSmooth[0], 2);
    EXPECT_EQ(g_MouseSmooth[1], 0);
    EXPECT_EQ(g_Yaw, 3.5);
    EXPECT_EQ(g_Pitch, 2);
    EXPECT_EQ(g_Fov, 50 * kDeg);
    EXPECT_EQ(plat::GetCursorPos().x, 530);
    EXPECT_TRUE(hl::Sounds().empty());
    EXPECT_TRUE(hl::Boxes().empty());

    // The lamp follows its key on the next frame with a frame time.
    g_Keys = {};
    g_Keys.bLamp = 1;
    g_bMouseCaptured = 0;
    g_bFlyMode = 1;
    Frame(16);
    EXPECT_EQ(g_bFlashlight, 1);
}

}  // namespace
}  // namespace quvarin
