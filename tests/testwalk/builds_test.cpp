// What each deliverable is built with: start values, interlace factor, projection and
// field-of-view range, head placement, help text and title.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "testwalk/render_thread.h"
#include "tests/testwalk/testwalk_support.h"

namespace testwalk {
namespace {

namespace hl = plat::headless;
using testing_support::OpenWindow;
using testing_support::SetStartState;

// One build's expected configuration, matched to the running build by its name and compared
// against kVariant, the start globals and the behaviour under test.
struct Expected {
    const char* name;
    uint32_t startMode;
    double factor;
    const char* help;
    uint32_t fullscreenPauseMs;
    bool fullFrame;
    // Interlace factor: the title's full rate is the shown rate divided by it, and the interlace
    // phase cycles through N values.
    int32_t N;
    Projection projection;
    double fovMinDeg, fovMaxDeg;
    bool headFollows;
    bool x87;
};

constexpr auto kRect = Projection::Rectilinear;
constexpr auto kEqui = Projection::Equiangular;
constexpr uint32_t kRay = ID_LIGHT_RAYTRACE, kEmission = ID_LIGHT_EMISSION;
constexpr const char* kNewer =
    "Move: Up Down W A S D\n"
    "Turn: Left Right Q E\n"
    "Zoom: Z RightClick\n"
    "Slow: Shift\n"
    "Look Up/Down: Del End PgDown\n"
    "Flashlight: C\n"
    "Click the mouse to capture. Press Esc to release the mouse.\n"
    "Fullscreen: F11 or Alt+Enter";
// Help text of every build but the first: turn and zoom keys in the other order, "mouse" without
// its article and fullscreen by F11 alone.
constexpr const char* kOlder =
    "Move: Up Down W A S D\n"
    "Turn: Right Left E Q\n"
    "Zoom: RightClick Z\n"
    "Slow: Shift\n"
    "Look Up/Down: Del End PgDown\n"
    "Flashlight: C\n"
    "Click mouse to capture. Press Esc to release mouse.\n"
    "Fullscreen: F11";

// Only the first build starts at factor 4 with a 50 ms fullscreen pause; the panorama builds use
// the equiangular projection, a 45 to 360 degree range and a head that does not follow the camera.
constexpr Expected kExpected[] = {
    {"software", kRay, 4, kNewer, 50, true, 1, kRect, 18, 70, true, false},
    {"software-emission", kEmission, 1, kOlder, 30, true, 1, kRect, 18, 70, true, false},
    {"software-emission-x87", kEmission, 1, kOlder, 30, true, 1, kRect, 18, 70, true, true},
    {"software-interlace8-x87", kRay, 1, kOlder, 30, false, 8, kRect, 18, 70, true, true},
    {"software-interlace4", kRay, 1, kOlder, 30, false, 4, kRect, 18, 70, true, false},
    {"software-interlace8", kRay, 1, kOlder, 30, false, 8, kRect, 18, 70, true, false},
    {"software-panorama", kRay, 1, kOlder, 30, false, 1, kEqui, 45, 360, false, false},
    {"software-panorama-interlace4", kRay, 1, kOlder, 30, false, 4, kEqui, 45, 360, false,
     false},
};

// Linear search by name; on a miss it records a failure and falls back to the first entry, so the
// test still runs and reports its other mismatches too.
const Expected& ThisBuild() {
    for (const Expected& e : kExpected)
        if (std::string(e.name) == kVariant.name) return e;
    ADD_FAILURE() << "no expectations for " << kVariant.name;
    return kExpected[0];
}

// Degrees to radians, e.g. 70 gives about 1.2217.
double Rad(double deg) { return deg * std::acos(-1.0) / 180; }

TEST(Builds, StartValues) {
    const Expected& e = ThisBuild();
    EXPECT_EQ(g_Antialiasing, e.factor);
    EXPECT_EQ(g_uLightMode, e.startMode);
    // 62 fps is a 16 ms frame period, as the frame-timing tests work out.
    EXPECT_EQ(g_uMaxFps, 62u);
    EXPECT_EQ(g_bFog, 0);
    EXPECT_EQ(g_bTwoSided, 1);
    EXPECT_EQ(g_bCompass, 0);
    EXPECT_EQ(kVariant.fullFrame, e.fullFrame);
    EXPECT_EQ(kVariant.interlace, e.N);
    EXPECT_EQ(kVariant.fullscreenPauseMs, e.fullscreenPauseMs);
    EXPECT_EQ(kVariant.x87, e.x87);
}

TEST(Builds, FieldOfViewRange) {
    const Expected& e = ThisBuild();
    SetStartState();
    MovePerson();  // a field of view of 0 is raised to the lower limit even without time
    EXPECT_DOUBLE_EQ(g_Fov, Rad(e.fovMinDeg));
    // Unzoomed frames widen the view and zoomed ones narrow it; 400 frames of 100 ms are enough to
    // reach each clamp, and the clamps must land exactly on the build's limits in radians.
    g_FrameTimeMs = 100;
    for (int i = 0; i < 400; ++i) MovePerson();
    EXPECT_DOUBLE_EQ(g_Fov, Rad(e.fovMaxDeg));
    g_Keys.iZoom = 1;
    for (int i = 0; i < 400; ++i) MovePerson();
    EXPECT_DOUBLE_EQ(g_Fov, Rad(e.fovMinDeg));
}

TEST(Builds, InterlacePhasesRunDownFromNMinusOne) {
    const Expected& e = ThisBuild();
    OpenWindow(40, 20, 2);
    SetStartState();
    // Two full cycles: for N = 4 the phases read 3, 2, 1, 0, 3, 2, 1, 0, and for N = 1 always 0.
    for (int frame = 0; frame < 2 * e.N; ++frame) {
        RayTraceFrame();
        EXPECT_EQ(g_iInterlacePhase, (e.N - 1) - frame % e.N) << "frame " << frame;
    }
}

// Head, eyes and lamp sit at offsets along the camera's right, up and forward axes from the
// camera, or stay where the table starts them.
TEST(Builds, HeadFollowsTheCameraOrStaysAtTheStart) {
    const Expected& e = ThisBuild();
    OpenWindow(40, 20, 2);
    SetStartState();
    g_CamPos = {5, 1, -3};
    g_Pitch = 0.4;
    g_Yaw = -2.1;
    RayTraceFrame();
    struct Case {
        int sphere;
        double right, up, forward;  // offsets; the head's radius is 0.1
    };
    for (const Case& c : {Case{SPH_HEAD, 0, 0, 0}, Case{SPH_EYE_LEFT, -0.03, 0.015, 0.08},
                          Case{SPH_EYE_RIGHT, 0.03, 0.015, 0.08}, Case{SPH_LAMP, 0, -0.02, 0.11}}) {
        const Vec3d at = g_Spheres[c.sphere].c;
        // A build whose head stays keeps the table's start centres, however the camera has moved.
        Vec3d expected = kStartSpheres[c.sphere].c;
        if (e.headFollows) {
            const double(&m)[3][3] = g_CamBasis;
            // The basis rows are taken as right, up and forward, so each offset is summed along
            // them from the camera at (5, 1, -3).
            expected = {5 + c.right * m[0][0] + c.up * m[1][0] + c.forward * m[2][0],
                        1 + c.right * m[0][1] + c.up * m[1][1] + c.forward * m[2][1],
                        -3 + c.right * m[0][2] + c.up * m[1][2] + c.forward * m[2][2]};
        }
        EXPECT_NEAR(at.x, expected.x, 1e-12) << "sphere " << c.sphere;
        EXPECT_NEAR(at.y, expected.y, 1e-12) << "sphere " << c.sphere;
        EXPECT_NEAR(at.z, expected.z, 1e-12) << "sphere " << c.sphere;
    }
}

TEST(Builds, HelpBoxShowsThisBuildsText) {
    const Expected& e = ThisBuild();
    OpenWindow();
    plat::SendMessage(g_hWnd, plat::Msg::Command, ID_HELP, 0);
    ASSERT_EQ(hl::Boxes().size(), 1u);
    EXPECT_EQ(hl::Boxes()[0].caption, "Zarnuk 3D test");
    EXPECT_EQ(hl::Boxes()[0].text, e.help);
}

TEST(Builds, TitleShowsTheFullRateAndN) {
    const Expected& e = ThisBuild();
    struct Case {
        double shown, longRate;
        uint32_t seconds;
    };
    // The second case needs a count beyond 2^31 seconds, so the seconds must be printed unsigned.
    for (const Case& c : {Case{60, 59.5, 2}, Case{7.125, 0.5, 4000000000u}}) {
        char title[200];
        FormatTitle(title, c.shown, c.longRate, c.seconds);
        char expected[200];
        std::snprintf(expected, sizeof expected,
                      "Zarnuk 3D test: %.2f fps   %.3f fps long   %u seconds run   %.2f full fps "
                      "(i %d)",
                      c.shown, c.longRate, c.seconds, c.shown / e.N, e.N);
        EXPECT_STREQ(title, expected);
    }
}

}  // namespace
}  // namespace testwalk
