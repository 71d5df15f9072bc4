/*
 * Turns window messages into the held-key state g_Keys, into settings, and into window actions.
 * Keys go through tables of (key, field, value) actions: a press sets a movement field to ±1 and a
 * release sets it back to 0. Losing focus, pressing Escape or entering a menu clears all of g_Keys
 * and releases the mouse, so no movement stays held. Menu commands set the antialiasing factor,
 * the frame-rate limit, the Light mode with its fog and two-sided flags, and the compass. Cases
 * that end with break go on to the default procedure.
 */
#include "testwalk/window_procedure.h"

#include "common/window_routines.h"
#include "testwalk/frame_buffers.h"
#include "testwalk/settings.h"
#include "testwalk/variant.h"
#include "testwalk/window.h"

namespace testwalk {

KeyState g_Keys = {};
int32_t g_bMouseCaptured = 0;
// The last cursor position seen while the mouse was free; CaptureMouse receives it.
plat::Rect g_rcMouse = {};
int32_t g_bInactive = 0;
plat::Window* g_hPausedLabel = nullptr;

// The variant picks whether the program starts in Emission or Ray trace.
uint32_t g_uLightMode = kVariant.emissionStart ? ID_LIGHT_EMISSION : ID_LIGHT_RAYTRACE;
int32_t g_bFog = 0;
int32_t g_bTwoSided = 1;
uint32_t g_uMaxFps = 62;
uint8_t g_bCompass = 0;
uint8_t g_bInfo = 0;
uint8_t g_bFlashlight = 0;
uint8_t g_bPaused = 0;

namespace {

namespace key = plat::key;
using plat::Msg;

constexpr common::MenuIds kMenuIds = {
    .aaNone = ID_AA_NONE, .aa2x2 = ID_AA_2X2, .aa4x4 = ID_AA_4X4,
    .fpsNoLimit = ID_FPS_NOLIMIT, .fps60 = ID_FPS_60, .fps30 = ID_FPS_30,
    .lightEmission = ID_LIGHT_EMISSION, .lightDistance = ID_LIGHT_DISTANCE,
    .lightNormal = ID_LIGHT_NORMAL, .lightRayTrace = ID_LIGHT_RAYTRACE,
    .compassOn = ID_COMPASS_ON, .compassOff = ID_COMPASS_OFF, .compassOffFirst = false,
    .help = ID_HELP};

constexpr const char* kNewerHelp =
    "Move: Up Down W A S D\n"
    "Turn: Left Right Q E\n"
    "Zoom: Z RightClick\n"
    "Slow: Shift\n"
    "Look Up/Down: Del End PgDown\n"
    "Flashlight: C\n"
    "Click the mouse to capture. Press Esc to release the mouse.\n"
    "Fullscreen: F11 or Alt+Enter";
constexpr const char* kOlderHelp =
    "Move: Up Down W A S D\n"
    "Turn: Right Left E Q\n"
    "Zoom: RightClick Z\n"
    "Slow: Shift\n"
    "Look Up/Down: Del End PgDown\n"
    "Flashlight: C\n"
    "Click mouse to capture. Press Esc to release mouse.\n"
    "Fullscreen: F11";

// A held-key field and the value a key gives it.
struct KeyAction {
    uint32_t key;
    // A pointer to member, so one table can set any of KeyState's int fields.
    int32_t KeyState::*field;
    int32_t value;
};

// Left/Q and Right/E share iTurn, and Up/W and Down/S share iForward, so the later press overrides
// the earlier one.
constexpr KeyAction kKeysDown[] = {
    {key::Shift, &KeyState::iRise, -1},    {key::PageDown, &KeyState::iLook, 1},
    {key::End, &KeyState::iLevel, 1},      {key::Left, &KeyState::iTurn, -1},
    {'Q', &KeyState::iTurn, -1},           {key::Up, &KeyState::iForward, 1},
    {'W', &KeyState::iForward, 1},         {key::Right, &KeyState::iTurn, 1},
    {'E', &KeyState::iTurn, 1},            {key::Down, &KeyState::iForward, -1},
    {'S', &KeyState::iForward, -1},        {key::Delete, &KeyState::iLook, -1},
    {'A', &KeyState::iStrafe, -1},         {'D', &KeyState::iStrafe, 1},
    {'Z', &KeyState::iZoom, 1},
};

// Releasing Alt clears both iForward and iStrafe, the fields that Alt plus the arrows set through
// the system-key tables.
constexpr KeyAction kKeysUp[] = {
    {key::Shift, &KeyState::iRise, 0},     {key::Space, &KeyState::iRise, 0},
    {key::Alt, &KeyState::iForward, 0},    {key::Alt, &KeyState::iStrafe, 0},
    {key::PageDown, &KeyState::iLook, 0},  {key::Delete, &KeyState::iLook, 0},
    {key::End, &KeyState::iLevel, 0},      {key::Left, &KeyState::iTurn, 0},
    {key::Right, &KeyState::iTurn, 0},     {'E', &KeyState::iTurn, 0},
    {'Q', &KeyState::iTurn, 0},            {key::Up, &KeyState::iForward, 0},
    {key::Down, &KeyState::iForward, 0},   {'S', &KeyState::iForward, 0},
    {'W', &KeyState::iForward, 0},         {'A', &KeyState::iStrafe, 0},
    {'D', &KeyState::iStrafe, 0},          {'Z', &KeyState::iZoom, 0},
};

// While Alt is held, the arrows arrive as system keys, and Left and Right strafe instead of
// turning.
constexpr KeyAction kSysKeysDown[] = {
    {key::Left, &KeyState::iStrafe, -1}, {key::Right, &KeyState::iStrafe, 1},
    {key::Up, &KeyState::iForward, 1},   {key::Down, &KeyState::iForward, -1},
};

constexpr KeyAction kSysKeysUp[] = {
    {key::Left, &KeyState::iStrafe, 0}, {key::Right, &KeyState::iStrafe, 0},
    {key::Up, &KeyState::iForward, 0},  {key::Down, &KeyState::iForward, 0},
};

// Applies every action of the table for the key; false when the table does not list it.
template <size_t N>
bool ApplyKey(const KeyAction (&table)[N], uint32_t code) {
    // The whole table is scanned, so a key listed twice, such as Alt, sets every one of its
    // fields.
    bool listed = false;
    for (const KeyAction& a : table) {
        if (a.key != code) continue;
        g_Keys.*a.field = a.value;
        listed = true;
    }
    return listed;
}

void ReleaseMouse() { common::ReleaseMouse(g_bMouseCaptured); }

void TogglePause() {
    // The label exists only while paused; resuming destroys it and clears the handle.
    g_bPaused = !g_bPaused;
    if (g_bPaused) {
        g_hPausedLabel = plat::CreateLabelChild(g_hWnd, " Paused", 10, 10, 58, 17);
    } else {
        plat::DestroyWindow(g_hPausedLabel);
        g_hPausedLabel = nullptr;
    }
}

void OnKeyDown(uint32_t code) {
    switch (code) {
        case key::Pause:
            TogglePause();
            return;
        case key::Escape:
            // Clears every held field, not only the one for this key.
            g_Keys = {};
            ReleaseMouse();
            return;
        case 'C':
            g_bFlashlight = 1;
            return;
        case 'I':
            g_bInfo = !g_bInfo;
            return;
        case key::F11:
            ToggleFullscreen();
            return;
        default:
            ApplyKey(kKeysDown, code);
    }
}

void OnKeyUp(uint32_t code) {
    // The flashlight lights only while C is held down. The table lookup then runs for every
    // released key.
    if (code == 'C') g_bFlashlight = 0;
    ApplyKey(kKeysUp, code);
}

void SetAntialiasing(double factor) {
    g_Antialiasing = factor;
    // The frame buffers are resized whenever the factor changes. OnPaint shows the buffer at
    // 1/factor of its size, so with factor 2 a 1600×800 buffer appears as 800×400.
    ResizeFrameBuffers();
}

void SetLight(uint32_t mode, int32_t fog, int32_t twoSided) {
    g_uLightMode = mode;
    g_bFog = fog;
    g_bTwoSided = twoSided;
}

void OnCommand(plat::Window* w, uint32_t id) {
    switch (id) {
        case ID_AA_NONE: return SetAntialiasing(1);
        case ID_AA_2X2: return SetAntialiasing(2);
        case ID_AA_4X4: return SetAntialiasing(4);
        // These are the limits the frame timing receives: 67 for the 60 choice, 35 for 30, and a
        // very large value for no limit.
        case ID_FPS_NOLIMIT: g_uMaxFps = 10000000; return;
        case ID_FPS_60: g_uMaxFps = 67; return;
        case ID_FPS_30: g_uMaxFps = 35; return;
        // Emission and Ray trace turn fog off and draw two-sided; Distance and Normal turn fog on
        // and cull by winding.
        case ID_LIGHT_EMISSION: return SetLight(ID_LIGHT_EMISSION, 0, 1);
        case ID_LIGHT_DISTANCE: return SetLight(ID_LIGHT_DISTANCE, 1, 0);
        case ID_LIGHT_NORMAL: return SetLight(ID_LIGHT_NORMAL, 1, 0);
        case ID_LIGHT_RAYTRACE: return SetLight(ID_LIGHT_RAYTRACE, 0, 1);
        case ID_COMPASS_ON: g_bCompass = 1; return;
        case ID_COMPASS_OFF: g_bCompass = 0; return;
        case ID_HELP: return plat::MessageBox(w, HelpText(), kTitle, plat::BoxIcon::None);
        default: return;
    }
}

void OnPaint(plat::Window* w) {
    plat::Context* dc = plat::BeginPaint(w);
    // A plain copy at factor 1 and halftone filtering when the buffer is shrunk.
    plat::SetStretchMode(dc, g_Antialiasing <= 1 ? plat::StretchMode::ColorOnColor
                                                 : plat::StretchMode::Halftone);
    const double shrink = 1 / g_Antialiasing;
    plat::StretchCopy(dc, 0, 0, static_cast<int>(g_iWidth * shrink),
                      static_cast<int>(g_iHeight * shrink), g_hMemDC, 0, 0, g_iWidth, g_iHeight);
    plat::EndPaint(w);
}

}  // namespace

const plat::MenuTemplate g_Menu101 = common::MainMenu<kMenuIds>::kMenu;

const char* HelpText() { return kVariant.newerHelp ? kNewerHelp : kOlderHelp; }

plat::LResult WndProc(plat::Window* w, plat::Msg msg, plat::WParam wParam, plat::LParam lParam) {
    switch (msg) {
        case Msg::Create:
            // The handle is stored here, so handlers that run before CreateMainWindow returns
            // already see it.
            g_hWnd = w;
            return 1;
        case Msg::Destroy:
            plat::PostQuit(0);
            return 1;
        case Msg::Size:
            ResizeFrameBuffers();
            return 1;
        case Msg::SetFocus:
            // Having focus raises this thread's priority and marks the window active; losing focus
            // lowers it again.
            plat::SetPriority(plat::Priority::AboveNormal);
            g_bInactive = 0;
            break;
        case Msg::KillFocus:
            plat::SetPriority(plat::Priority::Normal);
            g_bInactive = 1;
            g_Keys = {};
            ReleaseMouse();
            break;
        case Msg::EnterMenuLoop:
            g_Keys = {};
            ReleaseMouse();
            break;
        case Msg::Paint:
            OnPaint(w);
            return 0;
        case Msg::Close:
            // The window is erased before it is destroyed.
            common::EraseWindow(w);
            plat::DestroyWindow(w);
            return 1;
        case Msg::EraseBackground:
            // The background is never erased; painting copies the frame over it.
            return 1;
        case Msg::KeyDown:
            OnKeyDown(static_cast<uint32_t>(wParam));
            return 1;
        case Msg::KeyUp:
            OnKeyUp(static_cast<uint32_t>(wParam));
            return 1;
        case Msg::SysKeyDown:
            // Alt+Enter toggles full screen, and returning 0 keeps the default procedure from
            // handling it.
            if (wParam == key::Enter) {
                ToggleFullscreen();
                return 0;
            }
            // System keys that no table lists go on to the default procedure.
            if (ApplyKey(kSysKeysDown, static_cast<uint32_t>(wParam))) return 0;
            break;
        case Msg::SysKeyUp:
            if (ApplyKey(kSysKeysUp, static_cast<uint32_t>(wParam))) return 0;
            break;
        case Msg::Command:
            OnCommand(w, plat::LowWord(wParam));
            return 1;
        case Msg::HScroll:
            // The scroll bar's arrows strafe left or right, and ScrollEnd stops the strafe.
            switch (plat::LowWord(wParam)) {
                case plat::ScrollLineLeft: g_Keys.iStrafe = -1; break;
                case plat::ScrollLineRight: g_Keys.iStrafe = 1; break;
                case plat::ScrollEnd: g_Keys.iStrafe = 0; break;
                default: break;
            }
            return 1;
        case Msg::MenuChar:
            // Enter typed in a menu-character message is answered with kMenuCharClose instead of
            // the default handling.
            if (plat::LowWord(wParam) == key::Enter) return plat::kMenuCharClose;
            break;
        case Msg::MouseMove:
            // The cursor position is recorded only while the mouse is free, from lParam's low and
            // high words.
            if (!g_bMouseCaptured) {
                g_rcMouse.left = static_cast<int32_t>(plat::LowWord(static_cast<uintptr_t>(lParam)));
                g_rcMouse.top = static_cast<int32_t>(plat::HighWord(static_cast<uintptr_t>(lParam)));
            }
            return 1;
        case Msg::LButtonDown:
            // A left click toggles capture: it releases a captured mouse or captures a free one.
            if (g_bMouseCaptured)
                ReleaseMouse();
            else
                common::CaptureMouse(w, g_rcMouse, g_bMouseCaptured);
            return 1;
        case Msg::RButtonDown:
            g_Keys.iZoom = 1;
            return 1;
        case Msg::RButtonUp:
            g_Keys.iZoom = 0;
            return 1;
        case Msg::MouseWheel:
            // The wheel's high word is read as a signed delta and turned into forward movement.
            common::WheelWalk(g_Keys.iForward, static_cast<int16_t>(plat::HighWord(wParam)));
            return 0;
        case Msg::CaptureChanged:
            // If capture passes elsewhere, the captured flag is cleared here too.
            ReleaseMouse();
            return 1;
        default:
            break;
    }
    return plat::DefaultWindowProc(w, msg, wParam, lParam);
}

}  // namespace testwalk
