// The window procedure: key tables, wheel, mouse capture, pause, focus, menu commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/menu_text.h"
#include "tests/testwalk/testwalk_support.h"

namespace testwalk {
namespace {

namespace hl = plat::headless;
namespace key = plat::key;
using plat::Msg;
using testing_support::OpenWindow;
using testing_support::SetStartState;

// Every test starts from a freshly reset headless backend with the main window at its default 786
// by 392 client size, then SetStartState puts the world, viewer and settings back, since they are
// globals that earlier tests change.
class WindowProcedure : public testing::Test {
protected:
    void SetUp() override {
        OpenWindow();
        SetStartState();
    }
    // Delivers the message straight to the window procedure of g_hWnd and returns its answer,
    // which several tests check: 1 for handled keys and commands, 0 for system keys and the wheel.
    static plat::LResult Send(Msg msg, plat::WParam w, plat::LParam l = 0) {
        return plat::SendMessage(g_hWnd, msg, w, l);
    }
};

// The fields in declaration order, for whole-state comparisons.
std::vector<int32_t> Fields(const KeyState& k) {
    // Turning the state into a vector lets one EXPECT_EQ compare all seven fields and print every
    // value on a mismatch.
    return {k.iStrafe, k.iRise, k.iForward, k.iLook, k.iTurn, k.iLevel, k.iZoom};
}

// Starting each case from cleared keys, a key down must set exactly the listed field to +1 or -1
// and the matching key up must clear it again; keys that share a row, such as W and Up or Q and
// Left, drive the same field.
TEST_F(WindowProcedure, KeyDownAndUpTables) {
    // key, state after key down (strafe rise forward look turn level zoom)
    struct Case {
        uint32_t code;
        KeyState down;
    };
    const Case cases[] = {
        {key::Shift, {0, -1, 0, 0, 0, 0, 0}},   {key::PageDown, {0, 0, 0, 1, 0, 0, 0}},
        {key::End, {0, 0, 0, 0, 0, 1, 0}},      {key::Left, {0, 0, 0, 0, -1, 0, 0}},
        {'Q', {0, 0, 0, 0, -1, 0, 0}},          {key::Up, {0, 0, 1, 0, 0, 0, 0}},
        {'W', {0, 0, 1, 0, 0, 0, 0}},           {key::Right, {0, 0, 0, 0, 1, 0, 0}},
        {'E', {0, 0, 0, 0, 1, 0, 0}},           {key::Down, {0, 0, -1, 0, 0, 0, 0}},
        {'S', {0, 0, -1, 0, 0, 0, 0}},          {key::Delete, {0, 0, 0, -1, 0, 0, 0}},
        {'A', {-1, 0, 0, 0, 0, 0, 0}},          {'D', {1, 0, 0, 0, 0, 0, 0}},
        {'Z', {0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // Clearing first keeps one case's leftover field from hiding a wrong value in the next.
        g_Keys = {};
        EXPECT_EQ(Send(Msg::KeyDown, c.code), 1);
        EXPECT_EQ(Fields(g_Keys), Fields(c.down)) << "down " << c.code;
        EXPECT_EQ(Send(Msg::KeyUp, c.code), 1);
        EXPECT_EQ(Fields(g_Keys), Fields(KeyState{})) << "up " << c.code;
    }
}

// Space and Alt act only on key up: Space clears the rise that Shift set, and Alt clears strafe
// and forward while look, turn, level and zoom keep their 1s.
TEST_F(WindowProcedure, KeyUpOnlyKeys) {
    g_Keys = {1, -1, 1, 1, 1, 1, 1};
    Send(Msg::KeyDown, key::Space);  // does nothing
    EXPECT_EQ(g_Keys.iRise, -1);
    Send(Msg::KeyUp, key::Space);
    EXPECT_EQ(g_Keys.iRise, 0);
    Send(Msg::KeyUp, key::Alt);  // stops walking and strafing, nothing else
    EXPECT_EQ(Fields(g_Keys), Fields(KeyState{0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(Send(Msg::KeyDown, 'X'), 1);  // unlisted keys still answer 1
    EXPECT_EQ(Send(Msg::KeyUp, 'X'), 1);
}

// With Alt held the arrows change role: Left and Right strafe instead of turning, and the
// procedure answers 0 rather than 1.
TEST_F(WindowProcedure, SystemKeysStrafeAndWalk) {
    struct Case {
        uint32_t code;
        int32_t strafe, forward;
    };
    for (const Case& c : {Case{key::Left, -1, 0}, Case{key::Right, 1, 0}, Case{key::Up, 0, 1},
                          Case{key::Down, 0, -1}}) {
        g_Keys = {};
        EXPECT_EQ(Send(Msg::SysKeyDown, c.code), 0);
        EXPECT_EQ(g_Keys.iStrafe, c.strafe);
        EXPECT_EQ(g_Keys.iForward, c.forward);
        EXPECT_EQ(g_Keys.iTurn, 0);
        EXPECT_EQ(Send(Msg::SysKeyUp, c.code), 0);
        EXPECT_EQ(Fields(g_Keys), Fields(KeyState{}));
    }
    // Unlisted system keys go to the default procedure (which answers 0 headless too), and
    // change nothing.
    Send(Msg::SysKeyDown, 'Q');
    EXPECT_EQ(Fields(g_Keys), Fields(KeyState{}));
}

TEST_F(WindowProcedure, FlashlightInfoAndEscape) {
    Send(Msg::KeyDown, 'C');
    EXPECT_EQ(g_bFlashlight, 1);
    Send(Msg::KeyUp, 'C');
    EXPECT_EQ(g_bFlashlight, 0);
    Send(Msg::KeyDown, 'I');
    EXPECT_EQ(g_bInfo, 1);
    Send(Msg::KeyDown, 'I');
    EXPECT_EQ(g_bInfo, 0);
    g_Keys = {1, 1, 1, 1, 1, 1, 1};
    Send(Msg::KeyDown, key::Escape);  // not captured: still clears the keys
    EXPECT_EQ(Fields(g_Keys), Fields(KeyState{}));
}

// Rows read forward before, wheel delta, forward after: from rest a turn must exceed 2200 in size
// to start walking its way, a turn against the current walk must exceed 200 to stop it and never
// reverses it, and turns along the walk change nothing.
TEST_F(WindowProcedure, WheelStartsAndStopsOnlyOnStrongTurns) {
    struct Case {
        int32_t forward;
        int16_t delta;
        int32_t after;
    };
    const Case cases[] = {
        {0, 120, 0},   {0, -120, 0},    {0, 2200, 0},  {0, 2201, 1},  {0, -2201, -1},
        {1, -200, 1},  {1, -201, 0},    {1, 5000, 1},  {-1, 200, -1}, {-1, 201, 0},
        {-1, -5000, -1},
    };
    for (const Case& c : cases) {
        g_Keys.iForward = c.forward;
        // The delta sits in the high 16 bits; going through uint16_t keeps -120 as 0xFF88 before
        // the shift, giving 0xFF880000 instead of spreading sign bits upward.
        const auto w = static_cast<plat::WParam>(static_cast<uint16_t>(c.delta)) << 16;
        EXPECT_EQ(Send(Msg::MouseWheel, w), 0);
        EXPECT_EQ(g_Keys.iForward, c.after) << c.forward << " " << c.delta;
    }
}

// Line left and line right set strafe to -1 and +1, an unknown scroll code such as 5 leaves it,
// and ScrollEnd stops it.
TEST_F(WindowProcedure, ScrollBarStrafes) {
    Send(Msg::HScroll, plat::ScrollLineLeft);
    EXPECT_EQ(g_Keys.iStrafe, -1);
    Send(Msg::HScroll, plat::ScrollLineRight);
    EXPECT_EQ(g_Keys.iStrafe, 1);
    Send(Msg::HScroll, 5);
    EXPECT_EQ(g_Keys.iStrafe, 1);
    Send(Msg::HScroll, plat::ScrollEnd);
    EXPECT_EQ(g_Keys.iStrafe, 0);
}

TEST_F(WindowProcedure, LeftClickCapturesAndReleases) {
    // The position packs y in the high 16 bits and x in the low, so (20 << 16) | 30 is x 30, y 20,
    // which the uncaptured procedure stores in g_rcMouse.
    Send(Msg::MouseMove, 0, (20 << 16) | 30);
    EXPECT_EQ(g_rcMouse.left, 30);
    EXPECT_EQ(g_rcMouse.top, 20);
    const plat::Rect outer = plat::GetWindowRect(g_hWnd);
    // Capturing confines and hides the cursor and replaces g_rcMouse with the window rectangle
    // inset by 16 at the sides and bottom and 35 at the top, its left and top then holding the
    // centre the cursor is moved to.
    Send(Msg::LButtonDown, 0);
    EXPECT_EQ(g_bMouseCaptured, 1);
    EXPECT_TRUE(hl::CursorConfined());
    EXPECT_EQ(hl::CursorShowCount(), -1);
    // For a window at (0, 0) to (802, 450) the centre is (16 + 786) / 2 = 401 across and (35 +
    // 434) / 2 = 234 down, the integer division dropping the half.
    const int cx = (outer.left + 16 + outer.right - 16) / 2;
    const int cy = (outer.top + 35 + outer.bottom - 16) / 2;
    EXPECT_EQ(g_rcMouse.left, cx);
    EXPECT_EQ(g_rcMouse.top, cy);
    EXPECT_EQ(g_rcMouse.right, outer.right - 16);
    EXPECT_EQ(g_rcMouse.bottom, outer.bottom - 16);
    EXPECT_EQ(plat::GetCursorPos().x, cx);
    EXPECT_EQ(plat::GetCursorPos().y, cy);
    Send(Msg::MouseMove, 0, (1 << 16) | 2);  // ignored while captured
    EXPECT_EQ(g_rcMouse.left, cx);
    // A second left click toggles the capture off and shows the cursor again, back to a count of
    // 0.
    Send(Msg::LButtonDown, 0);
    EXPECT_EQ(g_bMouseCaptured, 0);
    EXPECT_FALSE(hl::CursorConfined());
    EXPECT_EQ(hl::CursorShowCount(), 0);
}

// Each message must end a capture made by a left click and restore the cursor; all but
// CaptureChanged also clear the movement keys, seen as forward dropping from 1 to 0.
TEST_F(WindowProcedure, EveryReleasePathEndsTheCapture) {
    for (Msg m : {Msg::KillFocus, Msg::EnterMenuLoop, Msg::CaptureChanged, Msg::KeyDown}) {
        Send(Msg::LButtonDown, 0);
        // Stops the loop if capture failed, since the release checks would then prove nothing.
        ASSERT_EQ(g_bMouseCaptured, 1);
        g_Keys.iForward = 1;
        Send(m, m == Msg::KeyDown ? key::Escape : 0);
        EXPECT_EQ(g_bMouseCaptured, 0);
        EXPECT_EQ(hl::CursorShowCount(), 0);
        if (m != Msg::CaptureChanged) {
            EXPECT_EQ(g_Keys.iForward, 0);
        }
    }
}

// Losing focus lowers the process priority to Normal and marks the program inactive; regaining it
// restores AboveNormal.
TEST_F(WindowProcedure, FocusChangesPriority) {
    Send(Msg::KillFocus, 0);
    EXPECT_EQ(hl::CurrentPriority(), plat::Priority::Normal);
    EXPECT_EQ(g_bInactive, 1);
    Send(Msg::SetFocus, 0);
    EXPECT_EQ(hl::CurrentPriority(), plat::Priority::AboveNormal);
    EXPECT_EQ(g_bInactive, 0);
}

TEST_F(WindowProcedure, RightButtonZooms) {
    Send(Msg::RButtonDown, 0);
    EXPECT_EQ(g_Keys.iZoom, 1);
    Send(Msg::RButtonUp, 0);
    EXPECT_EQ(g_Keys.iZoom, 0);
}

// Pause toggles g_bPaused and shows or removes one headless label whose text starts with a space.
TEST_F(WindowProcedure, PauseMakesAndRemovesTheLabel) {
    Send(Msg::KeyDown, key::Pause);
    EXPECT_EQ(g_bPaused, 1);
    EXPECT_EQ(hl::Labels(), std::vector<std::string>{" Paused"});
    Send(Msg::KeyDown, key::Pause);
    EXPECT_EQ(g_bPaused, 0);
    EXPECT_TRUE(hl::Labels().empty());
}

// The commands run in order on shared state, so each row carries what earlier rows set: the factor
// stays 1 after ID_AA_NONE and the cap stays 35 after ID_FPS_30. The 60 and 30 caps are stored as
// 67 and 35, Distance and Normal turn fog on and two-sided drawing off, Emission and Ray trace the
// reverse, and an unknown id still answers 1.
TEST_F(WindowProcedure, MenuCommands) {
    struct Case {
        uint32_t id;
        double factor;
        uint32_t maxFps, mode;
        int32_t fog, twoSided;
        uint8_t compass;
    };
    const Case cases[] = {
        {ID_AA_2X2, 2, 62, ID_LIGHT_RAYTRACE, 0, 1, 0},
        {ID_AA_4X4, 4, 62, ID_LIGHT_RAYTRACE, 0, 1, 0},
        {ID_AA_NONE, 1, 62, ID_LIGHT_RAYTRACE, 0, 1, 0},
        {ID_FPS_NOLIMIT, 1, 10000000, ID_LIGHT_RAYTRACE, 0, 1, 0},
        {ID_FPS_60, 1, 67, ID_LIGHT_RAYTRACE, 0, 1, 0},
        {ID_FPS_30, 1, 35, ID_LIGHT_RAYTRACE, 0, 1, 0},
        {ID_LIGHT_DISTANCE, 1, 35, ID_LIGHT_DISTANCE, 1, 0, 0},
        {ID_LIGHT_EMISSION, 1, 35, ID_LIGHT_EMISSION, 0, 1, 0},
        {ID_LIGHT_NORMAL, 1, 35, ID_LIGHT_NORMAL, 1, 0, 0},
        {ID_LIGHT_RAYTRACE, 1, 35, ID_LIGHT_RAYTRACE, 0, 1, 0},
        {ID_COMPASS_ON, 1, 35, ID_LIGHT_RAYTRACE, 0, 1, 1},
        {ID_COMPASS_OFF, 1, 35, ID_LIGHT_RAYTRACE, 0, 1, 0},
        {40006, 1, 35, ID_LIGHT_RAYTRACE, 0, 1, 0},  // not a command of this menu
    };
    g_uLightMode = ID_LIGHT_RAYTRACE;  // the cases start in Ray trace, whatever the build's start
    for (const Case& c : cases) {
        EXPECT_EQ(Send(Msg::Command, c.id), 1);
        EXPECT_EQ(g_Antialiasing, c.factor) << c.id;
        EXPECT_EQ(g_uMaxFps, c.maxFps) << c.id;
        EXPECT_EQ(g_uLightMode, c.mode) << c.id;
        EXPECT_EQ(g_bFog, c.fog) << c.id;
        EXPECT_EQ(g_bTwoSided, c.twoSided) << c.id;
        EXPECT_EQ(g_bCompass, c.compass) << c.id;
        // The frame buffer width follows the antialiasing factor, so 4x4 gives 786 * 4 = 3144 and
        // 2x2 gives 1572.
        EXPECT_EQ(g_iWidth, static_cast<int32_t>(786 * c.factor)) << c.id;
    }
    EXPECT_FALSE(hl::MenuChecked(ID_AA_NONE));  // the program sets no check marks
}

// Each line is one popup, its title then each item's text with its & marks and command id, in menu
// order; the ids must match the command constants used above.
TEST_F(WindowProcedure, MenuOrderTextsAndIds) {
    const std::vector<std::string> expected = {
        "Antialiasing: none=40001 2x2=40002 4x4=40003",
        "FPS: No limit=40005 Limit ~ &60=40018 Limit ~ &30=40008",
        "Light: Emission=40010 Distance=40011 Normal=40012 Ray trace=40016",
        "Compass: On=40014 O&ff=40015",
        "Help: Help=40013",
    };
    EXPECT_EQ(menu_text::MenuText(g_Menu101), expected);
}

TEST_F(WindowProcedure, MenuCharEnterClosesTheMenu) {
    // Enter inside a menu answers the close code rather than the default procedure's answer.
    EXPECT_EQ(Send(Msg::MenuChar, key::Enter), plat::kMenuCharClose);
}

// F11 enters fullscreen and detaches the menu; Alt+Enter leaves it, reattaches the menu and sleeps
// for the variant's pause, measured as the growth of the headless sleep total.
TEST_F(WindowProcedure, FullscreenByF11AndAltEnter) {
    Send(Msg::KeyDown, key::F11);
    EXPECT_TRUE(hl::Fullscreen());
    EXPECT_FALSE(hl::MenuAttached());
    const uint32_t slept = hl::SleptMs();
    EXPECT_EQ(Send(Msg::SysKeyDown, key::Enter), 0);
    EXPECT_FALSE(hl::Fullscreen());
    EXPECT_TRUE(hl::MenuAttached());
    EXPECT_EQ(hl::SleptMs() - slept, kVariant.fullscreenPauseMs);
}

TEST_F(WindowProcedure, SizeRemakesTheBuffersEvenAtTheSameSize) {
    // A nonzero first pixel shows whether the buffers are made again, since a same-size resize
    // still clears it.
    g_uXYbuf[0] = 0x123456;
    EXPECT_EQ(Send(Msg::Size, 0), 1);
    EXPECT_EQ(g_uXYbuf[0], 0u);  // made anew and cleared
}

TEST_F(WindowProcedure, CloseErasesAndQuitsWithZero) {
    // Close answers 1 and destroys the main window, after which GetMessage returns 0, the quit
    // answer that ends a message loop.
    EXPECT_EQ(Send(Msg::Close, 0), 1);
    EXPECT_EQ(hl::MainWindow(), nullptr);
    plat::Message m;
    EXPECT_EQ(plat::GetMessage(m), 0);
}

}  // namespace
}  // namespace testwalk
