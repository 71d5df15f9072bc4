/*
 * Handles the main window's messages and turns them into the shared settings and held-key state
 * that the frame code reads. Menu commands go through a table that pairs each identifier with its
 * setter and the radio group whose check moves to it; on creation the window sends itself one
 * command per group to set the defaults. Key-down sets a held axis or flag and key-up clears it.
 * Control turns a toggle key off or copies the frame. Losing focus, entering the menu or pressing
 * Escape clears all held keys and releases the mouse.
 */
#include "walkthrough/app/window_procedure.h"

#include <initializer_list>

#include "common/window_routines.h"
#include "walkthrough/app/window.h"
#include "walkthrough/render/exposure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/ray_trace_frame.h"
#include "walkthrough/variant.h"

namespace quvarin {

// Set on key-down and cleared on key-up; Escape, focus loss and menu entry reset every field to
// zero.
KeyState g_Keys = {};
uint32_t g_uLightMode = 0;
int32_t g_bFog = 0;
int32_t g_bTwoSided = 0;
// 62, 31 or 0x40000000 (no limit) from the FPS menu; it stays 0 only until Create sends ID_FPS_60.
uint32_t g_uMaxFps = 0;
double g_Exposure = 1.0;
uint8_t g_bCompass = 0;
uint8_t g_bInfo = 0;
uint8_t g_bHQExposure = 0;
uint8_t g_bFlyMode = 0;
uint8_t g_bShowHead = 1;
uint8_t g_bAccumulate = 0;
// Reset to 1 when accumulation starts or is off, and raised in ComputeFrame when the interlace
// phase is 0.
uint32_t g_uSpp = 1;
// 0 idle, 1 recording, 2 replay; while one mode is on, the other mode's key is ignored until
// Control with the active key sets 0.
uint8_t g_uRecPlay = 0;
// Set by the Pause key and cleared by Cancel; while set, the main loop only waits on messages.
uint8_t g_bPaused = 0;
plat::Window* g_hPausedLabel = nullptr;
uint8_t g_bInactive = 0;
// left and top hold the cursor position of the last move made while the mouse was not captured.
plat::Rect g_rcMouse = {};

namespace {

// The identifiers from which the shared template builds g_Menu101.
constexpr common::MenuIds kMenuIds = {
    .aaNone = ID_AA_NONE, .aa2x2 = ID_AA_2X2, .aa4x4 = ID_AA_4X4,
    .fpsNoLimit = ID_FPS_NOLIMIT, .fps60 = ID_FPS_60, .fps30 = ID_FPS_30,
    .lightEmission = ID_LIGHT_EMISSION, .lightDistance = ID_LIGHT_DISTANCE,
    .lightNormal = ID_LIGHT_NORMAL, .lightRayTrace = ID_LIGHT_RAYTRACE,
    .compassOn = ID_COMPASS_ON, .compassOff = ID_COMPASS_OFF, .compassOffFirst = true,
    .help = ID_HELP};

constexpr const char* kHelpText =
    "Move: Up Down W A S D\n"
    "Turn: Left Right Q E\n"
    "Up/Down: Space/Shift\n"
    "Zoom: Z RightClick\n"
    "Slow: Control\n"
    "Look Up/Down: Del End PgDown\n"
    "Flashlight: C (The head should be visible. Use Control to lock.)\n"
    "Click the mouse to capture. Press Esc to release the mouse.\n"
    "Fullscreen: F11 or Alt+Enter\n"
    "\n"
    "Next keys have logic: press the same key with Control, to turn function off (when "
    "applicable)\n"
    "Accumulating photons: Backspace\n"
    "Autoexposure: Backslash (Alt+ more averaging)\n"
    "Inc/Decrease exposure: +/-\n"
    "H: High quality exposure process\n"
    "M: Show my head\n"
    "F: Fly mode";

// One menu command: what it sets and the radio group whose check it moves.
struct Command {
    // OnCommand matches on id; first to last is the radio range that CheckMenuRadio moves the
    // check within.
    uint32_t id, first, last;
    void (*apply)();
};

// From the table: emission draws two-sided without fog, distance and normal use fog, and ray
// tracing uses neither.
void SetLight(int32_t fog, int32_t twoSided, uint32_t mode) {
    g_bFog = fog;
    g_bTwoSided = twoSided;
    g_uLightMode = mode;
}

// The scale is stored before the buffers are resized; OnPaint also reads it to pick the stretch
// mode.
void SetAntialiasing(double scale) {
    g_Antialiasing = scale;
    ResizeFrameBuffers();
}

// Ids must be unique, since OnCommand stops at the first row that matches.
const Command kCommands[] = {
    {ID_AA_NONE, ID_AA_NONE, ID_AA_4X4, [] { SetAntialiasing(1.0); }},
    {ID_AA_2X2, ID_AA_NONE, ID_AA_4X4, [] { SetAntialiasing(2.0); }},
    {ID_AA_4X4, ID_AA_NONE, ID_AA_4X4, [] { SetAntialiasing(4.0); }},
    {ID_FPS_NOLIMIT, ID_FPS_NOLIMIT, ID_FPS_30, [] { g_uMaxFps = 0x40000000; }},
    {ID_FPS_60, ID_FPS_NOLIMIT, ID_FPS_30, [] { g_uMaxFps = 62; }},
    {ID_FPS_30, ID_FPS_NOLIMIT, ID_FPS_30, [] { g_uMaxFps = 31; }},
    {ID_LIGHT_EMISSION, ID_LIGHT_EMISSION, ID_LIGHT_RAYTRACE,
     [] { SetLight(0, 1, ID_LIGHT_EMISSION); }},
    {ID_LIGHT_DISTANCE, ID_LIGHT_EMISSION, ID_LIGHT_RAYTRACE,
     [] { SetLight(1, 0, ID_LIGHT_DISTANCE); }},
    {ID_LIGHT_NORMAL, ID_LIGHT_EMISSION, ID_LIGHT_RAYTRACE,
     [] { SetLight(1, 0, ID_LIGHT_NORMAL); }},
    {ID_LIGHT_RAYTRACE, ID_LIGHT_EMISSION, ID_LIGHT_RAYTRACE,
     [] { SetLight(0, 0, ID_LIGHT_RAYTRACE); }},
    {ID_COMPASS_OFF, ID_COMPASS_OFF, ID_COMPASS_ON, [] { g_bCompass = 0; }},
    {ID_COMPASS_ON, ID_COMPASS_OFF, ID_COMPASS_ON, [] { g_bCompass = 1; }},
};

// Help only shows the text and moves no check; an id found in no row is ignored.
void OnCommand(plat::Window* w, uint32_t id) {
    if (id == ID_HELP) {
        plat::MessageBox(w, kHelpText, kTitle, plat::BoxIcon::None);
        return;
    }
    for (const Command& c : kCommands) {
        if (c.id != id) continue;
        c.apply();
        // The check moves after the setter has run.
        plat::CheckMenuRadio(g_hMenu, c.first, c.last, c.id);
        return;
    }
}

void OnPaint(plat::Window* w) {
    plat::Context* dc = plat::BeginPaint(w);
    // Scale 1 uses colour-on-colour stretching; 2 and 4 use halftone.
    plat::SetStretchMode(dc, g_Antialiasing <= 1 ? plat::StretchMode::ColorOnColor
                                                 : plat::StretchMode::Halftone);
    CopyBitmapToWindow(dc);
    plat::EndPaint(w);
}

// The shown frame, with its overlay, onto the clipboard as an image.
void CopyFrameToClipboard() {
    plat::CopyToClipboard(g_hWnd, g_hDDBitmap);
    plat::Beep(500, 30);
}

// A second Pause while paused creates no second label.
void PauseProgram() {
    if (g_bPaused) return;
    g_bPaused = 1;
    g_hPausedLabel = plat::CreateLabelChild(g_hWnd, " Paused", 6, 6, 58, 17);
}

// The handle is cleared so that the next pause creates a fresh label.
void ResumeProgram() {
    if (!g_bPaused) return;
    g_bPaused = 0;
    plat::DestroyWindow(g_hPausedLabel);
    g_hPausedLabel = nullptr;
}

void OnKeyDown(uint32_t code, bool ctrl) {
    using namespace plat::key;
    switch (code) {
        // Opposite keys overwrite each other's axis, and key-up of either one sets it to 0:
        // holding W, pressing and releasing S stops forward movement.
        case Up: case 'W': g_Keys.iForward = 1; break;
        case Down: case 'S': g_Keys.iForward = -1; break;
        case Left: case 'Q': g_Keys.iTurn = -1; break;
        case Right: case 'E': g_Keys.iTurn = 1; break;
        case 'A': g_Keys.iStrafe = -1; break;
        case 'D': g_Keys.iStrafe = 1; break;
        case Space: g_Keys.iRise = 1; break;
        case Shift: g_Keys.iRise = -1; break;
        case Delete: g_Keys.iLook = 1; break;
        case PageDown: g_Keys.iLook = -1; break;
        case End: g_Keys.bLevel = 1; break;
        case 'Z': g_Keys.bZoom = 1; break;
        case Control: g_Keys.bSlow = 1; break;
        // Live and not accumulating, C lights the lamp, with or without Control; paused or
        // accumulating, only Ctrl+C acts, copying the frame.
        case 'C':
            if (!g_bPaused && !g_bAccumulate) g_Keys.bLamp = 1;
            else if (ctrl) CopyFrameToClipboard();
            break;
        case Insert:
            if (ctrl) CopyFrameToClipboard();
            break;
        // Drawn at once so that the info overlay appears or goes even while no frames are
        // computed.
        case 'I':
            g_uRedraw |= 1;
            g_bInfo = !ctrl;
            DrawFrame();
            break;
        case 'F': g_bFlyMode = !ctrl; break;
        case 'H': g_bHQExposure = !ctrl; break;
        case 'M': g_bShowHead = !ctrl; break;
        // Ctrl+R or Ctrl+P sets 0 unless the other mode is active.
        case 'R':
            if (g_uRecPlay != 2) g_uRecPlay = ctrl ? 0 : 1;
            break;
        case 'P':
            if (g_uRecPlay != 1) g_uRecPlay = ctrl ? 0 : 2;
            break;
        case F11: ToggleFullscreen(); break;
        // Minus multiplies by 1 / 1.05, so one Plus and one Minus give back the same exposure.
        case Plus: g_Exposure *= 1.05; break;
        case Minus: g_Exposure *= 0.9523809523809523; break;
        // Control resets the exposure to 1; without it, AutoExposure(1) runs only in variants that
        // accumulate, and Alt+Backslash runs AutoExposure(100).
        case Backslash:
            if (ctrl) g_Exposure = 1.0;
            else if (kAccumulates) AutoExposure(1);
            break;
        case Pause: PauseProgram(); break;
        case Cancel: ResumeProgram(); break;
        case Escape:
            // Clearing all held keys keeps nothing moving once the mouse is released.
            g_Keys = {};
            ReleaseMouse();
            break;
        default: break;
    }
}

void OnKeyUp(uint32_t code, bool ctrl) {
    using namespace plat::key;
    switch (code) {
        // Acts on release: without accumulation support it only beeps; Ctrl stops accumulating; a
        // plain press starts it once, from one sample and interlace phase 4, and is ignored while
        // it runs.
        case Backspace:
            if (!kAccumulates) {
                plat::MessageBeep();
            } else if (ctrl) {
                g_bAccumulate = 0;
            } else if (!g_bAccumulate) {
                g_bAccumulate = 1;
                g_uSpp = 1;
                g_iInterlacePhase = 4;
            }
            break;
        case Shift: case Space: g_Keys.iRise = 0; break;
        case Control: g_Keys.bSlow = 0; break;
        // Alt+Left or Right sets the strafe axis, but a plain key-up of those keys clears the turn
        // axis instead, so releasing Alt clears the axes that Alt+arrows set.
        case Alt:
            g_Keys.iForward = 0;
            g_Keys.iStrafe = 0;
            break;
        case 'A': case 'D': g_Keys.iStrafe = 0; break;
        case Delete: case PageDown: g_Keys.iLook = 0; break;
        case End: g_Keys.bLevel = 0; break;
        case 'Z': g_Keys.bZoom = 0; break;
        case Left: case Right: case 'Q': case 'E': g_Keys.iTurn = 0; break;
        case Up: case Down: case 'W': case 'S': g_Keys.iForward = 0; break;
        case 'C':
            // Releasing C with Control held leaves the lamp on, which is the lock that the help
            // text names.
            if (!ctrl) g_Keys.bLamp = 0;
            break;
        default: break;
    }
}

// Keys with Alt; false for those left to the default procedure.
bool OnSysKeyDown(uint32_t code) {
    using namespace plat::key;
    switch (code) {
        case Enter: ToggleFullscreen(); return true;
        case Left: g_Keys.iStrafe = -1; return true;
        case Right: g_Keys.iStrafe = 1; return true;
        case Up: g_Keys.iForward = 1; return true;
        case Down: g_Keys.iForward = -1; return true;
        // False sends Alt+Backslash on to the default procedure in variants that do not
        // accumulate.
        case Backslash:
            if (!kAccumulates) return false;
            AutoExposure(100);
            return true;
        default: return false;
    }
}

// Clears the axes that OnSysKeyDown set; other Alt key-ups go to the default procedure.
bool OnSysKeyUp(uint32_t code) {
    using namespace plat::key;
    switch (code) {
        case Left: case Right: g_Keys.iStrafe = 0; return true;
        case Up: case Down: g_Keys.iForward = 0; return true;
        default: return false;
    }
}

// A click captures the mouse for looking, inside the window less its frame; a second releases it.
void OnLeftButtonDown() {
    if (g_bMouseCaptured) {
        ReleaseMouse();
        return;
    }
    // g_rcMouse carries the cursor position from the last uncaptured move.
    common::CaptureMouse(g_hWnd, g_rcMouse, g_bMouseCaptured);
}

// The scroll bar's arrows strafe while held, and the end-scroll notification stops the strafe.
void OnHScroll(uint32_t code) {
    if (code == plat::ScrollLineLeft) g_Keys.iStrafe = -1;
    if (code == plat::ScrollLineRight) g_Keys.iStrafe = 1;
    if (code == plat::ScrollEnd) g_Keys.iStrafe = 0;
}

bool Ctrl() { return (plat::KeyState(plat::key::Control) & 0xF000) != 0; }

}  // namespace

const plat::MenuTemplate g_Menu101 = common::MainMenu<kMenuIds>::kMenu;

plat::LResult WndProc(plat::Window* w, plat::Msg msg, plat::WParam wParam, plat::LParam lParam) {
    using plat::Msg;
    // Control is read once per message, before the switch, and given to both key handlers.
    const bool ctrl = Ctrl();
    switch (msg) {
        case Msg::Create:
            // The window and menu are stored before InitDC and the commands below, which use them.
            g_hWnd = w;
            g_hMenu = plat::GetWindowMenu(w);
            InitDC();
            // One command per radio group sets the defaults and their checks: no antialiasing, 60
            // fps, ray tracing, compass off.
            for (uint32_t id : {ID_AA_NONE, ID_FPS_60, ID_LIGHT_RAYTRACE, ID_COMPASS_OFF})
                plat::SendMessage(w, Msg::Command, id, 0);
            return 1;
        case Msg::Size:
            ResizeFrameBuffers();
            return 1;
        case Msg::Paint:
            OnPaint(w);
            return 0;
        // Reporting the erase as done keeps the default erase from running.
        case Msg::EraseBackground:
            return 1;
        case Msg::Close:
            // The window is cleared and its context released before it is destroyed; Destroy then
            // posts the quit that ends the main loop with 0.
            EraseWindow(w);
            plat::ReleaseContext(g_hWnd, g_hDC);
            plat::DestroyWindow(w);
            return 1;
        case Msg::Destroy:
            plat::PostQuit(0);
            return 1;
        case Msg::SetFocus:
            plat::SetPriority(plat::Priority::Normal);
            g_bInactive = 0;
            break;
        case Msg::KillFocus:
            // With focus lost the process drops to idle priority, and held keys are cleared, since
            // their key-ups may reach another window.
            plat::SetPriority(plat::Priority::Idle);
            g_bInactive = 1;
            g_Keys = {};
            ReleaseMouse();
            break;
        case Msg::EnterMenuLoop:
            g_Keys = {};
            ReleaseMouse();
            break;
        case Msg::CaptureChanged:
            // Keeps g_bMouseCaptured in step when the capture is taken away.
            ReleaseMouse();
            return 1;
        case Msg::Command:
            OnCommand(w, plat::LowWord(wParam));
            return 1;
        case Msg::HScroll:
            OnHScroll(plat::LowWord(wParam));
            return 1;
        case Msg::MenuChar:
            switch (plat::LowWord(wParam)) {
                // Enter, backslash and 0xDC answer with kMenuCharClose; other characters go to the
                // default procedure.
                case '\r': case 0x5C: case 0xDC: return plat::kMenuCharClose;
                default: break;
            }
            break;
        case Msg::MouseMove:
            // While captured, the stored position is left as it was at capture.
            if (!g_bMouseCaptured) {
                g_rcMouse.left =
                    static_cast<int32_t>(plat::LowWord(static_cast<uintptr_t>(lParam)));
                g_rcMouse.top =
                    static_cast<int32_t>(plat::HighWord(static_cast<uintptr_t>(lParam)));
            }
            return 1;
        case Msg::LButtonDown:
            OnLeftButtonDown();
            return 1;
        case Msg::RButtonDown:
            g_Keys.bZoom = 1;
            return 1;
        case Msg::RButtonUp:
            g_Keys.bZoom = 0;
            return 1;
        case Msg::MouseWheel:
            // The wheel delta is the high word; the int16_t cast keeps its sign, so scrolling back
            // gives a negative step.
            common::WheelWalk(g_Keys.iForward, static_cast<int16_t>(plat::HighWord(wParam)));
            return 0;
        case Msg::KeyDown:
            OnKeyDown(static_cast<uint32_t>(wParam), ctrl);
            return 0;
        case Msg::KeyUp:
            OnKeyUp(static_cast<uint32_t>(wParam), ctrl);
            return 0;
        case Msg::SysKeyDown:
            // Alt keys not handled here reach the default procedure, which keeps system keys such
            // as Alt+F4 working.
            if (OnSysKeyDown(static_cast<uint32_t>(wParam))) return 0;
            break;
        case Msg::SysKeyUp:
            if (OnSysKeyUp(static_cast<uint32_t>(wParam))) return 0;
            break;
        default:
            break;
    }
    return plat::DefaultWindowProc(w, msg, wParam, lParam);
}

}  // namespace quvarin
