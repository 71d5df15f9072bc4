// The window procedure: keys, system keys, menu commands, mouse, wheel, scroll bar, pause,
// clipboard, focus and the other window messages, on the headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "tests/menu_text.h"
#include "tests/test_support.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/ray_trace_frame.h"

namespace quvarin {

// Defined in quvarin so that gtest's EXPECT_EQ finds it by argument-dependent lookup. It compares
// all nine KeyState fields, the same nine that kAllHeld sets to 1.
bool operator==(const KeyState& a, const KeyState& b) {
    return a.iStrafe == b.iStrafe && a.iRise == b.iRise && a.iForward == b.iForward &&
           a.iLook == b.iLook && a.iTurn == b.iTurn && a.bLevel == b.bLevel &&
           a.bZoom == b.bZoom && a.bSlow == b.bSlow && a.bLamp == b.bLamp;
}
// gtest calls this to print a KeyState when an expectation on g_Keys fails.
void PrintTo(const KeyState& k, std::ostream* os) {
    *os << "{strafe " << k.iStrafe << " rise " << k.iRise << " forward " << k.iForward
        << " look " << k.iLook << " turn " << k.iTurn << " level " << int(k.bLevel) << " zoom "
        << int(k.bZoom) << " slow " << int(k.bSlow) << " lamp " << int(k.bLamp) << "}";
}

namespace {

namespace hl = plat::headless;
using plat::Msg;
namespace key = plat::key;

// Every field held.
constexpr KeyState kAllHeld = {1, 1, 1, 1, 1, 1, 1, 1, 1};

// Opens the main window and sets every global the handlers read to a known value. The head starts
// shown and the exposure starts at 1, which the toggle and exposure tables depend on.
class WndProcFixture : public testing::Test {
protected:
    void SetUp() override {
        testing_support::OpenMainWindow();
        g_Keys = {};
        g_bPaused = g_bAccumulate = g_uRecPlay = g_bInfo = g_bHQExposure = g_bFlyMode = 0;
        g_bShowHead = 1;
        g_bMouseCaptured = 0;
        g_Exposure = 1.0;
        g_hPausedLabel = nullptr;
    }
    // Releases Control and clears the flags even if a test stopped halfway, so no later test
    // starts with Control held or a mode on.
    void TearDown() override {
        hl::SetKeyHeld(key::Control, false);
        g_bPaused = g_bAccumulate = g_uRecPlay = g_bInfo = g_bHQExposure = 0;
        g_Keys = {};
        g_Exposure = 1.0;
    }
    // The Control state lives in the headless backend, not in the message. It is held only while
    // this one message is handled and released afterwards, so the next case starts without it.
    plat::LResult Send(Msg msg, plat::WParam wp, bool ctrl = false, plat::LParam lp = 0) {
        hl::SetKeyHeld(key::Control, ctrl);
        const plat::LResult r = plat::SendMessage(g_hWnd, msg, wp, lp);
        hl::SetKeyHeld(key::Control, false);
        return r;
    }
    // True when the last message went on to the default window procedure.
    bool Defaulted(size_t before) { return hl::DefaultedMessages().size() > before; }
};

// Only labels trace and failure messages; any message not listed prints as "other".
const char* Name(Msg m) {
    switch (m) {
        case Msg::KeyDown: return "key down";
        case Msg::KeyUp: return "key up";
        case Msg::SysKeyDown: return "system key down";
        case Msg::SysKeyUp: return "system key up";
        default: return "other";
    }
}

// Each row loads g_Keys, sends one message, and checks the whole key state, the result and whether
// the message reached the default procedure. The rows show the following: Control does not stop
// movement keys; Escape clears everything; releasing Alt clears only forward and strafe; Ctrl+C
// sets the lamp but its release keeps it set; system arrows strafe left and right instead of
// turning; other system keys are passed on to the default procedure.
TEST_F(WndProcFixture, HeldKeysFromKeyMessages) {
    struct Case {
        Msg msg;
        uint32_t code;
        bool ctrl;
        KeyState before, after;
        plat::LResult result;
        bool defaulted;
    };
    const KeyState none = {};
    // Pointer-to-member helpers keep the table short: only sets one int field, flag sets one byte
    // flag, and allBut clears one field of kAllHeld. allBut is generic, so it works for both field
    // types.
    auto only = [](int32_t KeyState::*f, int32_t v) {
        KeyState k = {};
        k.*f = v;
        return k;
    };
    auto flag = [](uint8_t KeyState::*f) {
        KeyState k = {};
        k.*f = 1;
        return k;
    };
    auto allBut = [](auto KeyState::*f) {
        KeyState k = kAllHeld;
        k.*f = 0;
        return k;
    };
    // The state expected after Alt is released: everything still held except forward and strafe.
    KeyState noMove = kAllHeld;
    noMove.iForward = noMove.iStrafe = 0;
    const Case cases[] = {
        {Msg::KeyDown, key::Up, false, none, only(&KeyState::iForward, 1), 0, false},
        {Msg::KeyDown, 'W', true, none, only(&KeyState::iForward, 1), 0, false},
        {Msg::KeyDown, key::Down, false, none, only(&KeyState::iForward, -1), 0, false},
        {Msg::KeyDown, 'S', false, none, only(&KeyState::iForward, -1), 0, false},
        {Msg::KeyDown, key::Left, false, none, only(&KeyState::iTurn, -1), 0, false},
        {Msg::KeyDown, 'Q', false, none, only(&KeyState::iTurn, -1), 0, false},
        {Msg::KeyDown, key::Right, false, none, only(&KeyState::iTurn, 1), 0, false},
        {Msg::KeyDown, 'E', false, none, only(&KeyState::iTurn, 1), 0, false},
        {Msg::KeyDown, 'A', false, none, only(&KeyState::iStrafe, -1), 0, false},
        {Msg::KeyDown, 'D', false, none, only(&KeyState::iStrafe, 1), 0, false},
        {Msg::KeyDown, key::Space, false, none, only(&KeyState::iRise, 1), 0, false},
        {Msg::KeyDown, key::Shift, false, none, only(&KeyState::iRise, -1), 0, false},
        {Msg::KeyDown, key::Delete, false, none, only(&KeyState::iLook, 1), 0, false},
        {Msg::KeyDown, key::PageDown, false, none, only(&KeyState::iLook, -1), 0, false},
        {Msg::KeyDown, key::End, false, none, flag(&KeyState::bLevel), 0, false},
        {Msg::KeyDown, 'Z', false, none, flag(&KeyState::bZoom), 0, false},
        {Msg::KeyDown, key::Control, true, none, flag(&KeyState::bSlow), 0, false},
        {Msg::KeyDown, 'C', false, none, flag(&KeyState::bLamp), 0, false},
        {Msg::KeyDown, 'C', true, none, flag(&KeyState::bLamp), 0, false},
        {Msg::KeyDown, key::PageUp, false, none, none, 0, false},   // not listed: still 0
        {Msg::KeyDown, key::Escape, false, kAllHeld, none, 0, false},
        {Msg::KeyUp, key::Backspace, true, kAllHeld, kAllHeld, 0, false},
        {Msg::KeyUp, key::Shift, false, kAllHeld, allBut(&KeyState::iRise), 0, false},
        {Msg::KeyUp, key::Space, false, kAllHeld, allBut(&KeyState::iRise), 0, false},
        {Msg::KeyUp, key::Control, false, kAllHeld, allBut(&KeyState::bSlow), 0, false},
        {Msg::KeyUp, key::Alt, false, kAllHeld, noMove, 0, false},
        {Msg::KeyUp, 'A', false, kAllHeld, allBut(&KeyState::iStrafe), 0, false},
        {Msg::KeyUp, 'D', false, kAllHeld, allBut(&KeyState::iStrafe), 0, false},
        {Msg::KeyUp, key::Delete, false, kAllHeld, allBut(&KeyState::iLook), 0, false},
        {Msg::KeyUp, key::PageDown, false, kAllHeld, allBut(&KeyState::iLook), 0, false},
        {Msg::KeyUp, key::End, false, kAllHeld, allBut(&KeyState::bLevel), 0, false},
        {Msg::KeyUp, 'Z', false, kAllHeld, allBut(&KeyState::bZoom), 0, false},
        {Msg::KeyUp, key::Left, false, kAllHeld, allBut(&KeyState::iTurn), 0, false},
        {Msg::KeyUp, key::Right, false, kAllHeld, allBut(&KeyState::iTurn), 0, false},
        {Msg::KeyUp, 'Q', false, kAllHeld, allBut(&KeyState::iTurn), 0, false},
        {Msg::KeyUp, 'E', false, kAllHeld, allBut(&KeyState::iTurn), 0, false},
        {Msg::KeyUp, key::Up, false, kAllHeld, allBut(&KeyState::iForward), 0, false},
        {Msg::KeyUp, key::Down, false, kAllHeld, allBut(&KeyState::iForward), 0, false},
        {Msg::KeyUp, 'W', false, kAllHeld, allBut(&KeyState::iForward), 0, false},
        {Msg::KeyUp, 'S', false, kAllHeld, allBut(&KeyState::iForward), 0, false},
        {Msg::KeyUp, 'C', false, kAllHeld, allBut(&KeyState::bLamp), 0, false},
        {Msg::KeyUp, 'C', true, kAllHeld, kAllHeld, 0, false},   // locked lamp
        {Msg::KeyUp, 'X', false, kAllHeld, kAllHeld, 0, false},
        {Msg::SysKeyDown, key::Left, false, none, only(&KeyState::iStrafe, -1), 0, false},
        {Msg::SysKeyDown, key::Right, false, none, only(&KeyState::iStrafe, 1), 0, false},
        {Msg::SysKeyDown, key::Up, false, none, only(&KeyState::iForward, 1), 0, false},
        {Msg::SysKeyDown, key::Down, false, none, only(&KeyState::iForward, -1), 0, false},
        {Msg::SysKeyDown, 'W', false, none, none, 0, true},
        {Msg::SysKeyDown, key::Alt, false, none, none, 0, true},
        {Msg::SysKeyUp, key::Left, false, kAllHeld, allBut(&KeyState::iStrafe), 0, false},
        {Msg::SysKeyUp, key::Right, false, kAllHeld, allBut(&KeyState::iStrafe), 0, false},
        {Msg::SysKeyUp, key::Up, false, kAllHeld, allBut(&KeyState::iForward), 0, false},
        {Msg::SysKeyUp, key::Down, false, kAllHeld, allBut(&KeyState::iForward), 0, false},
        {Msg::SysKeyUp, key::Alt, false, kAllHeld, kAllHeld, 0, true},
        {Msg::SysKeyUp, key::Enter, false, kAllHeld, kAllHeld, 0, true},
    };
    // The trace names the message, the key code and Control for the row that fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.msg) << " " << c.code << (c.ctrl ? " ctrl" : ""));
        g_Keys = c.before;
        const size_t before = hl::DefaultedMessages().size();
        EXPECT_EQ(Send(c.msg, c.code, c.ctrl), c.result);
        EXPECT_EQ(g_Keys, c.after);
        EXPECT_EQ(Defaulted(before), c.defaulted);
    }
}

// A plain press sets the flag to 1 and Ctrl with the key clears it, so the sequence plain, Ctrl,
// plain gives 1, 0, 1. For M the flag already starts at 1 and the first press leaves it at 1,
// which shows a press sets the flag rather than flipping it.
TEST_F(WndProcFixture, ToggleKeysFollowControl) {
    struct Case {
        uint32_t code;
        uint8_t* flag;
    };
    const Case cases[] = {{'F', &g_bFlyMode}, {'H', &g_bHQExposure}, {'M', &g_bShowHead},
                          {'I', &g_bInfo}};
    for (const Case& c : cases) {
        for (bool ctrl : {false, true, false}) {
            Send(Msg::KeyDown, c.code, ctrl);
            EXPECT_EQ(*c.flag, ctrl ? 0 : 1) << c.code << " ctrl " << ctrl;
        }
    }
}

// Even while paused, 'I' presents one frame at once instead of asking for a redraw through
// g_uRedraw. rfind with position 0 is a starts-with test over the texts drawn since the key.
TEST_F(WndProcFixture, InfoKeyDrawsTheOverlayAtOnceEvenWhilePaused) {
    g_bPaused = 1;
    g_uRedraw = 0;
    const unsigned presents = hl::Presents();
    const size_t texts = hl::Texts().size();
    Send(Msg::KeyDown, 'I');
    EXPECT_EQ(hl::Presents(), presents + 1);
    EXPECT_EQ(g_uRedraw, 0);
    bool cpus = false;
    for (size_t i = texts; i < hl::Texts().size(); ++i)
        cpus |= hl::Texts()[i].text.rfind("Number of CPUs ", 0) == 0;
    EXPECT_TRUE(cpus);
}

// Plus multiplies by 1.05 and minus by 1/1.05 as a rounded double. Ctrl+backslash resets to 1.
// Backslash, with or without Alt, sets the reciprocal of the frame's running maximum.
TEST_F(WndProcFixture, ExposureKeys) {
    struct Case {
        Msg msg;
        uint32_t code;
        bool ctrl;
        double before, after;
    };
    const Case cases[] = {
        {Msg::KeyDown, key::Plus, false, 2.0, 2.0 * 1.05},
        {Msg::KeyDown, key::Minus, false, 2.0, 2.0 * 0.9523809523809523},
        {Msg::KeyDown, key::Backslash, true, 7.0, 1.0},
        // The start frame is black throughout: the running maximum stays at 3e-33.
        {Msg::KeyDown, key::Backslash, false, 7.0, 1 / 3e-33},
        {Msg::SysKeyDown, key::Backslash, false, 7.0, 1 / 3e-33},
    };
    for (const Case& c : cases) {
        g_Exposure = c.before;
        Send(c.msg, c.code, c.ctrl);
        EXPECT_EQ(g_Exposure, c.after) << Name(c.msg) << " " << c.code << " " << c.ctrl;
    }
    // Auto-repeat is not filtered: every repeat steps again.
    g_Exposure = 1;
    // Repeats compound: the expected value multiplies 1.05 three times in the same order, so the
    // doubles match exactly.
    for (int i = 0; i < 3; ++i) Send(Msg::KeyDown, key::Plus);
    EXPECT_EQ(g_Exposure, 1 * 1.05 * 1.05 * 1.05);
}

TEST_F(WndProcFixture, AutoExposureBlocksByKey) {
    // One bright pixel among black ones: backslash takes it, Alt+backslash its block's mean.
    g_float_frame_buf[3 * 250 + 1] = 50.0;
    Send(Msg::KeyDown, key::Backslash);
    EXPECT_EQ(g_Exposure, 1 / 50.0);
    Send(Msg::SysKeyDown, key::Backslash);
    // 100 / 50 is the reciprocal of a block mean of 0.5, that is 50 shared over 100 values; the
    // tolerance allows for rounding in the sum.
    EXPECT_NEAR(g_Exposure, 100 / 50.0, 1e-12);
}

// R sets mode 1 and P sets mode 2, each only from 0; Ctrl with the key goes back to 0 only from
// that key's own mode, and every other row leaves the mode unchanged.
TEST_F(WndProcFixture, RecordingModeKeys) {
    struct Case {
        uint8_t before;
        uint32_t code;
        bool ctrl;
        uint8_t after;
    };
    const Case cases[] = {
        {0, 'R', false, 1}, {1, 'R', true, 0}, {2, 'R', false, 2}, {2, 'R', true, 2},
        {0, 'P', false, 2}, {2, 'P', true, 0}, {1, 'P', false, 1}, {1, 'P', true, 1},
    };
    for (const Case& c : cases) {
        g_uRecPlay = c.before;
        Send(Msg::KeyDown, c.code, c.ctrl);
        EXPECT_EQ(g_uRecPlay, c.after) << int(c.before) << " " << char(c.code) << " " << c.ctrl;
    }
}

// Only the release acts. With no accumulation running, a plain release starts it, sets g_uSpp to 1
// and sets the interlace phase to 4. Ctrl with a release stops it and keeps both values.
TEST_F(WndProcFixture, AccumulationStartsOnBackspaceRelease) {
    struct Case {
        uint8_t accumulating;
        bool ctrl;
        uint8_t after;
        uint32_t spp;
        int32_t phase;
    };
    const Case cases[] = {
        {0, false, 1, 1, 4},   // starts
        {1, false, 1, 9, 2},   // already running: nothing
        {1, true, 0, 9, 2},    // stops
        {0, true, 0, 9, 2},
    };
    for (const Case& c : cases) {
        g_bAccumulate = c.accumulating;
        g_uSpp = 9;
        g_iInterlacePhase = 2;
        Send(Msg::KeyDown, key::Backspace, c.ctrl);
        EXPECT_EQ(g_bAccumulate, c.accumulating) << "the press changes nothing";
        Send(Msg::KeyUp, key::Backspace, c.ctrl);
        EXPECT_EQ(g_bAccumulate, c.after);
        EXPECT_EQ(g_uSpp, c.spp);
        EXPECT_EQ(g_iInterlacePhase, c.phase);
    }
    // Puts the interlace phase back so that later tests render from phase 0.
    g_iInterlacePhase = 0;
}

TEST_F(WndProcFixture, ClipboardCopyOfTheShownFrame) {
    // Fills the render buffer with a varied 24-bit pattern and draws it, so the shown surface
    // holds known pixels to compare with the copy.
    for (int32_t p = 0; p < g_iNumPixels; ++p)
        g_uXYbuf[p] = static_cast<uint32_t>(p * 2654435761u) & 0xFFFFFF;
    g_uRedraw = 2;
    DrawFrame();
    struct Case {
        uint32_t code;
        bool ctrl;
        uint8_t paused, accumulating;
        bool copies;
        uint8_t lamp;
    };
    // Ctrl+Insert always copies. Ctrl+C copies only while paused or accumulating and otherwise
    // sets the lamp. Plain C while paused or accumulating leaves the lamp off.
    const Case cases[] = {
        {key::Insert, true, 0, 0, true, 0},  {key::Insert, false, 0, 0, false, 0},
        {'C', true, 0, 0, false, 1},         {'C', true, 1, 0, true, 0},
        {'C', true, 0, 1, true, 0},          {'C', false, 1, 0, false, 0},
        {'C', false, 0, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.code << " ctrl " << c.ctrl << " paused " << int(c.paused)
                     << " accumulating " << int(c.accumulating));
        g_Keys = {};
        g_bPaused = c.paused;
        g_bAccumulate = c.accumulating;
        const unsigned copies = hl::ClipboardCopies();
        const size_t tones = hl::Tones().size();
        Send(Msg::KeyDown, c.code, c.ctrl);
        EXPECT_EQ(g_Keys.bLamp, c.lamp);
        EXPECT_EQ(hl::ClipboardCopies(), copies + (c.copies ? 1 : 0));
        ASSERT_EQ(hl::Tones().size(), tones + (c.copies ? 1 : 0));
        if (c.copies) {
            // Each copy is signalled by one tone with the parameters 500 and 30.
            EXPECT_EQ(hl::Tones().back(), (std::pair<unsigned, unsigned>{500, 30}));
            int w = 0, h = 0;
            const std::vector<uint32_t> copy = hl::ClipboardPixels(&w, &h);
            int bw = 0, bh = 0;
            const uint32_t* shown = plat::SurfacePixels(g_hDDBitmap, &bw, &bh);
            ASSERT_EQ(w, 472);
            ASSERT_EQ(h, 266);
            EXPECT_TRUE(std::equal(copy.begin(), copy.end(), shown));
            // The copy starts with the buffer's last row, row 265 of 266, so the buffer is stored
            // bottom-up and the copy top-down.
            EXPECT_EQ(copy[0], g_uXYbuf[265 * 472]);  // top row first in the copy
        }
    }
}

// Cancel acts only while paused, and the pause label is created once, however many times Pause is
// pressed.
TEST_F(WndProcFixture, PauseLabelAndResume) {
    Send(Msg::KeyDown, key::Cancel);  // not paused: nothing
    EXPECT_EQ(g_bPaused, 0);
    Send(Msg::KeyDown, key::Pause);
    EXPECT_EQ(g_bPaused, 1);
    EXPECT_EQ(hl::Labels(), std::vector<std::string>{" Paused"});
    plat::Window* label = g_hPausedLabel;
    Send(Msg::KeyDown, key::Pause);  // already paused: no second label
    EXPECT_EQ(hl::Labels().size(), 1u);
    EXPECT_EQ(g_hPausedLabel, label);
    Send(Msg::KeyDown, key::Cancel, true);
    EXPECT_EQ(g_bPaused, 0);
    EXPECT_TRUE(hl::Labels().empty());
}

// F11 and Alt+Enter switch the same fullscreen state, so the sequence goes on, off, on, off. The
// menu is detached while fullscreen.
TEST_F(WndProcFixture, FullscreenByF11AndAltEnter) {
    struct Step {
        Msg msg;
        uint32_t code;
        bool fullscreen;
    };
    const Step steps[] = {{Msg::KeyDown, key::F11, true}, {Msg::KeyDown, key::F11, false},
                          {Msg::SysKeyDown, key::Enter, true}, {Msg::KeyDown, key::F11, false}};
    for (const Step& s : steps) {
        Send(s.msg, s.code);
        EXPECT_EQ(hl::Fullscreen(), s.fullscreen);
        EXPECT_EQ(hl::MenuAttached(), !s.fullscreen);
    }
}

TEST_F(WndProcFixture, MenuCharacterClosesSilentlyForEnterAndBackslash) {
    struct Case {
        uint32_t ch;
        bool closes;
    };
    // Enter, backslash and 0xDC return the close code without calling the default procedure; any
    // other character is passed on to it.
    const Case cases[] = {{13, true}, {0x5C, true}, {0xDC, true}, {'a', false}, {0x0A, false}};
    for (const Case& c : cases) {
        const size_t before = hl::DefaultedMessages().size();
        const plat::LResult r = Send(Msg::MenuChar, c.ch);
        EXPECT_EQ(r == plat::kMenuCharClose, c.closes) << c.ch;
        EXPECT_EQ(Defaulted(before), !c.closes) << c.ch;
    }
}

TEST_F(WndProcFixture, WheelStartsAndStopsWalking) {
    struct Case {
        int32_t forward;
        int delta;
        int32_t after;
    };
    // At rest, a delta larger than 2200 in size starts walking in its sign. While walking, an
    // opposite delta larger than 200 stops it, and a smaller or same-direction delta changes
    // nothing.
    const Case cases[] = {
        {0, 120, 0},      {0, 2200, 0},    {0, 2201, 1},   {0, 2400, 1},    {0, -2201, -1},
        {0, -2200, 0},    {1, -240, 0},    {1, -200, 1},   {1, 2400, 1},    {-1, 201, 0},
        {-1, 200, -1},    {-1, -2400, -1}, {1, -120, 1},
    };
    for (const Case& c : cases) {
        g_Keys.iForward = c.forward;
        // The signed delta sits in the high word, so it is masked to 16 bits first; -2201 packs as
        // 0xF767.
        const auto wp = static_cast<plat::WParam>(static_cast<uint32_t>(c.delta & 0xFFFF) << 16);
        EXPECT_EQ(Send(Msg::MouseWheel, wp), 0);
        EXPECT_EQ(g_Keys.iForward, c.after) << c.forward << " " << c.delta;
    }
}

TEST_F(WndProcFixture, ScrollBarStrafesWhileItLasts) {
    struct Case {
        uint32_t code;
        int32_t before, after;
    };
    // Line left and line right set strafe to -1 and +1, end clears it, and code 4 leaves it
    // unchanged. The high word 0x0037 in the message plays no part in the outcome.
    const Case cases[] = {{plat::ScrollLineLeft, 0, -1}, {plat::ScrollLineRight, 0, 1},
                          {plat::ScrollEnd, 1, 0},       {4, 1, 1}};
    for (const Case& c : cases) {
        g_Keys.iStrafe = c.before;
        EXPECT_EQ(Send(Msg::HScroll, 0x00370000 | c.code), 1);
        EXPECT_EQ(g_Keys.iStrafe, c.after) << c.code;
    }
}

TEST_F(WndProcFixture, MouseCaptureGeometryAndRelease) {
    // lParam carries x in the low word and y in the high word, so this moves the mouse to (300,
    // 17).
    plat::SendMessage(g_hWnd, Msg::MouseMove, 0, (17 << 16) | 300);
    EXPECT_EQ(g_rcMouse.left, 300);
    EXPECT_EQ(g_rcMouse.top, 17);
    const plat::Rect wr = plat::GetWindowRect(g_hWnd);
    EXPECT_EQ(Send(Msg::LButtonDown, 0), 1);
    EXPECT_EQ(g_bMouseCaptured, 1);
    EXPECT_EQ(hl::CursorShowCount(), -1);
    EXPECT_TRUE(hl::CursorConfined());
    // The confinement rectangle is the window less 16 on the left, right and bottom and 35 at the
    // top. g_rcMouse keeps its centre as left and top and its far corner as right and bottom.
    const int cx = (wr.left + 16 + wr.right - 16) / 2, cy = (wr.top + 35 + wr.bottom - 16) / 2;
    EXPECT_EQ(g_rcMouse.left, cx);
    EXPECT_EQ(g_rcMouse.top, cy);
    EXPECT_EQ(g_rcMouse.right, wr.right - 16);
    EXPECT_EQ(g_rcMouse.bottom, wr.bottom - 16);
    EXPECT_EQ(plat::GetCursorPos().x, cx);
    EXPECT_EQ(plat::GetCursorPos().y, cy);
    hl::SetCursor(0, 0);  // confined to the window less its frame
    EXPECT_EQ(plat::GetCursorPos().x, wr.left + 16);
    EXPECT_EQ(plat::GetCursorPos().y, wr.top + 35);
    // While captured the mouse position is not taken.
    plat::SendMessage(g_hWnd, Msg::MouseMove, 0, (5 << 16) | 5);
    EXPECT_EQ(g_rcMouse.left, cx);
    // A second click releases.
    Send(Msg::LButtonDown, 0);
    EXPECT_EQ(g_bMouseCaptured, 0);
    EXPECT_EQ(hl::CursorShowCount(), 0);
    EXPECT_FALSE(hl::CursorConfined());
}

// Escape, losing focus and entering the menu loop each release the capture and clear held keys. A
// capture change releases it but keeps the keys and returns 1.
TEST_F(WndProcFixture, EverythingThatReleasesTheMouse) {
    struct Case {
        Msg msg;
        uint32_t code;
        bool clearsKeys, defaulted;
        plat::LResult result;
    };
    const Case cases[] = {
        {Msg::KeyDown, key::Escape, true, false, 0},
        {Msg::KillFocus, 0, true, true, 0},
        {Msg::EnterMenuLoop, 0, true, true, 0},
        {Msg::CaptureChanged, 0, false, false, 1},
    };
    for (const Case& c : cases) {
        Send(Msg::LButtonDown, 0);
        ASSERT_EQ(g_bMouseCaptured, 1);
        g_Keys = kAllHeld;
        const size_t before = hl::DefaultedMessages().size();
        EXPECT_EQ(Send(c.msg, c.code), c.result);
        EXPECT_EQ(g_bMouseCaptured, 0);
        EXPECT_EQ(hl::CursorShowCount(), 0);
        EXPECT_EQ(g_Keys, c.clearsKeys ? KeyState{} : kAllHeld);
        EXPECT_EQ(Defaulted(before), c.defaulted);
    }
}

// Losing focus drops the process to idle priority and marks the window inactive. Gaining focus
// restores normal priority and is also passed on to the default procedure.
TEST_F(WndProcFixture, FocusSetsPriorityAndInactivity) {
    Send(Msg::KillFocus, 0);
    EXPECT_EQ(hl::CurrentPriority(), plat::Priority::Idle);
    EXPECT_EQ(g_bInactive, 1);
    const size_t before = hl::DefaultedMessages().size();
    Send(Msg::SetFocus, 0);
    EXPECT_EQ(hl::CurrentPriority(), plat::Priority::Normal);
    EXPECT_EQ(g_bInactive, 0);
    EXPECT_TRUE(Defaulted(before));
}

TEST_F(WndProcFixture, RightButtonZooms) {
    Send(Msg::RButtonDown, 0);
    EXPECT_EQ(g_Keys.bZoom, 1);
    Send(Msg::RButtonUp, 0);
    EXPECT_EQ(g_Keys.bZoom, 0);
}

TEST_F(WndProcFixture, MenuCommandsSetValuesAndMoveChecks) {
    struct Case {
        uint32_t id;
        double scale;
        uint32_t maxFps, light;
        int32_t fog, twoSided;
        uint8_t compass;
    };
    // The rows apply one after another, so each row expects the settings left by earlier rows.
    // Scale changes the render width to 472 times the scale. The FPS items set limits of 62, 31
    // and 0x40000000. Emission sets two-sided lighting without fog, distance and normal set fog,
    // and ray trace clears both.
    const Case cases[] = {
        {ID_AA_2X2, 2, 62, ID_LIGHT_RAYTRACE, 0, 0, 0},
        {ID_AA_4X4, 4, 62, ID_LIGHT_RAYTRACE, 0, 0, 0},
        {ID_AA_NONE, 1, 62, ID_LIGHT_RAYTRACE, 0, 0, 0},
        {ID_FPS_NOLIMIT, 1, 0x40000000, ID_LIGHT_RAYTRACE, 0, 0, 0},
        {ID_FPS_30, 1, 31, ID_LIGHT_RAYTRACE, 0, 0, 0},
        {ID_FPS_60, 1, 62, ID_LIGHT_RAYTRACE, 0, 0, 0},
        {ID_LIGHT_EMISSION, 1, 62, ID_LIGHT_EMISSION, 0, 1, 0},
        {ID_LIGHT_DISTANCE, 1, 62, ID_LIGHT_DISTANCE, 1, 0, 0},
        {ID_LIGHT_NORMAL, 1, 62, ID_LIGHT_NORMAL, 1, 0, 0},
        {ID_COMPASS_ON, 1, 62, ID_LIGHT_NORMAL, 1, 0, 1},
        // Identifiers without an item change nothing.
        {40004, 1, 62, ID_LIGHT_NORMAL, 1, 0, 1},
        {40007, 1, 62, ID_LIGHT_NORMAL, 1, 0, 1},
        {40014, 1, 62, ID_LIGHT_NORMAL, 1, 0, 1},
        {ID_COMPASS_OFF, 1, 62, ID_LIGHT_NORMAL, 1, 0, 0},
        {ID_LIGHT_RAYTRACE, 1, 62, ID_LIGHT_RAYTRACE, 0, 0, 0},
    };
    const std::vector<std::vector<uint32_t>> groups = {
        {ID_AA_NONE, ID_AA_2X2, ID_AA_4X4},
        {ID_FPS_NOLIMIT, ID_FPS_60, ID_FPS_30},
        {ID_LIGHT_EMISSION, ID_LIGHT_DISTANCE, ID_LIGHT_NORMAL, ID_LIGHT_RAYTRACE},
        {ID_COMPASS_OFF, ID_COMPASS_ON}};
    // The expected checked item of each radio group starts from the defaults and moves only when a
    // command belongs to that group.
    uint32_t checked[4] = {ID_AA_NONE, ID_FPS_60, ID_LIGHT_RAYTRACE, ID_COMPASS_OFF};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Send(Msg::Command, 0x12340000u | c.id), 1);  // the high word is not the id
        EXPECT_EQ(g_Antialiasing, c.scale);
        EXPECT_EQ(g_iWidth, static_cast<int32_t>(472 * c.scale));
        EXPECT_EQ(g_uMaxFps, c.maxFps);
        EXPECT_EQ(g_uLightMode, c.light);
        EXPECT_EQ(g_bFog, c.fog);
        EXPECT_EQ(g_bTwoSided, c.twoSided);
        EXPECT_EQ(g_bCompass, c.compass);
        for (size_t g = 0; g < groups.size(); ++g) {
            if (std::find(groups[g].begin(), groups[g].end(), c.id) != groups[g].end())
                checked[g] = c.id;
            for (uint32_t id : groups[g]) EXPECT_EQ(hl::MenuChecked(id), id == checked[g]) << id;
        }
    }
    // No menu command in the table opens a message box.
    EXPECT_TRUE(hl::Boxes().empty());
}

TEST_F(WndProcFixture, MenuOrderTextsAndIds) {
    // Each menu prints as its title followed by item=id pairs; 40004, 40007, 40009 and 40014
    // belong to no item.
    const std::vector<std::string> expected = {
        "Antialiasing: none=40001 2x2=40002 4x4=40003",
        "FPS: No limit=40005 Limit ~ &60=40006 Limit ~ &30=40008",
        "Light: Emission=40010 Distance=40011 Normal=40012 Ray trace=40013",
        "Compass: O&ff=40015 On=40016",
        "Help: Help=40017",
    };
    EXPECT_EQ(menu_text::MenuText(g_Menu101), expected);
}

TEST_F(WndProcFixture, HelpBox) {
    EXPECT_EQ(Send(Msg::Command, ID_HELP), 1);
    ASSERT_EQ(hl::Boxes().size(), 1u);
    const hl::Box& box = hl::Boxes()[0];
    EXPECT_EQ(box.caption, "Zarnuk's Quvarin");
    EXPECT_EQ(box.icon, plat::BoxIcon::None);
    // The text is 540 characters and 16 lines breaks long, starts with the movement lines, and
    // ends with the 12 characters "\nF: Fly mode".
    EXPECT_EQ(box.text.size(), 540u);
    EXPECT_EQ(std::count(box.text.begin(), box.text.end(), '\n'), 16);
    EXPECT_EQ(box.text.rfind("Move: Up Down W A S D\nTurn: Left Right Q E\n", 0), 0u);
    EXPECT_NE(box.text.find("Fullscreen: F11 or Alt+Enter\n\nNext keys have logic"), std::string::npos);
    EXPECT_EQ(box.text.substr(box.text.size() - 12), "\nF: Fly mode");
}

TEST_F(WndProcFixture, PaintStretchesByTheScale) {
    struct Case {
        uint32_t id;
        bool averaged;
    };
    // A checker of black and white render pixels: averaging shows grey, point sampling not.
    for (const Case& c : {Case{ID_AA_NONE, false}, Case{ID_AA_2X2, true}}) {
        Send(Msg::Command, c.id);
        for (int32_t y = 0; y < g_iHeight; ++y)
            for (int32_t x = 0; x < g_iWidth; ++x)
                g_uXYbuf[y * g_iWidth + x] = ((x + y) % 2) ? 0xFEFEFE : 0;
        g_uRedraw = 1;
        // Builds the surface from the render buffer; Paint then presents it once, stretched to the
        // window.
        UpdateFrameBitmap();
        const unsigned presents = hl::Presents();
        EXPECT_EQ(Send(Msg::Paint, 0), 0);
        EXPECT_EQ(hl::Presents(), presents + 1);
        int w = 0, h = 0;
        const std::vector<uint32_t> shown = hl::WindowPixels(&w, &h);
        EXPECT_EQ(shown[0] == 0x7F7F7F, c.averaged) << c.id;
        EXPECT_EQ(shown[1] != shown[0], !c.averaged) << c.id;
    }
}

TEST_F(WndProcFixture, EraseBackgroundDoesNothingAndDestroyQuits) {
    // EraseBackground returns 1 without drawing. Destroy posts a quit, so the next GetMessage
    // returns 0.
    EXPECT_EQ(Send(Msg::EraseBackground, 0), 1);
    EXPECT_EQ(Send(Msg::Destroy, 0), 1);
    plat::Message m;
    EXPECT_EQ(plat::GetMessage(m), 0);
}

}  // namespace
}  // namespace quvarin
