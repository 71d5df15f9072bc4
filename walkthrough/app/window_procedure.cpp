#include "walkthrough/app/window_procedure.h"

#include <initializer_list>
#include <iterator>

#include "walkthrough/app/window.h"
#include "walkthrough/render/frame_buffers.h"

namespace quvarin {

KeyState g_Keys = {};
uint32_t g_uLightMode = 0;
int32_t g_bFog = 0;
int32_t g_bTwoSided = 0;
uint32_t g_uMaxFps = 0;
double g_Exposure = 1.0;
uint8_t g_bCompass = 0;
uint8_t g_bInfo = 0;
uint8_t g_bHQExposure = 0;
uint8_t g_bFlyMode = 0;
uint8_t g_bShowHead = 1;
uint8_t g_bAccumulate = 0;
uint32_t g_uSpp = 1;
uint8_t g_uRecPlay = 0;
uint8_t g_bPaused = 0;
plat::Window* g_hPausedLabel = nullptr;
uint8_t g_bInactive = 0;
plat::Rect g_rcMouse = {};

namespace {

constexpr plat::MenuItem kAntialiasingItems[] = {
    {"none", ID_AA_NONE}, {"2x2", ID_AA_2X2}, {"4x4", ID_AA_4X4}};
constexpr plat::MenuItem kFpsItems[] = {
    {"No limit", ID_FPS_NOLIMIT}, {"Limit ~ &60", ID_FPS_60}, {"Limit ~ &30", ID_FPS_30}};
constexpr plat::MenuItem kLightItems[] = {{"Emission", ID_LIGHT_EMISSION},
                                          {"Distance", ID_LIGHT_DISTANCE},
                                          {"Normal", ID_LIGHT_NORMAL},
                                          {"Ray trace", ID_LIGHT_RAYTRACE}};
constexpr plat::MenuItem kCompassItems[] = {{"O&ff", ID_COMPASS_OFF}, {"On", ID_COMPASS_ON}};
constexpr plat::MenuItem kHelpItems[] = {{"Help", ID_HELP}};

template <size_t N>
constexpr plat::MenuPopup Popup(const char* title, const plat::MenuItem (&items)[N]) {
    return {title, items, N};
}

constexpr plat::MenuPopup kPopups[] = {
    Popup("Antialiasing", kAntialiasingItems), Popup("FPS", kFpsItems),
    Popup("Light", kLightItems), Popup("Compass", kCompassItems), Popup("Help", kHelpItems)};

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
    uint32_t id, first, last;
    void (*apply)();
};

void SetLight(int32_t fog, int32_t twoSided, uint32_t mode) {
    g_bFog = fog;
    g_bTwoSided = twoSided;
    g_uLightMode = mode;
}

void SetAntialiasing(double scale) {
    g_Antialiasing = scale;
    ResizeFrameBuffers();
}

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

void OnCommand(plat::Window* w, uint32_t id) {
    if (id == ID_HELP) {
        plat::MessageBox(w, kHelpText, kTitle, plat::BoxIcon::None);
        return;
    }
    for (const Command& c : kCommands) {
        if (c.id != id) continue;
        c.apply();
        plat::CheckMenuRadio(g_hMenu, c.first, c.last, c.id);
        return;
    }
}

void OnPaint(plat::Window* w) {
    plat::Context* dc = plat::BeginPaint(w);
    plat::SetStretchMode(dc, g_Antialiasing <= 1 ? plat::StretchMode::ColorOnColor
                                                 : plat::StretchMode::Halftone);
    CopyBitmapToWindow(dc);
    plat::EndPaint(w);
}

}  // namespace

const plat::MenuTemplate g_Menu101 = {kPopups, std::size(kPopups)};

plat::LResult WndProc(plat::Window* w, plat::Msg msg, plat::WParam wParam, plat::LParam lParam) {
    using plat::Msg;
    switch (msg) {
        case Msg::Create:
            g_hWnd = w;
            g_hMenu = plat::GetWindowMenu(w);
            InitDC();
            for (uint32_t id : {ID_AA_NONE, ID_FPS_60, ID_LIGHT_RAYTRACE, ID_COMPASS_OFF})
                plat::SendMessage(w, Msg::Command, id, 0);
            return 1;
        case Msg::Size:
            ResizeFrameBuffers();
            return 1;
        case Msg::Paint:
            OnPaint(w);
            return 0;
        case Msg::EraseBackground:
            return 1;
        case Msg::Close:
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
            ReleaseMouse();
            return 1;
        case Msg::Command:
            OnCommand(w, plat::LowWord(wParam));
            return 1;
        default:
            break;
    }
    return plat::DefaultWindowProc(w, msg, wParam, lParam);
}

}  // namespace quvarin
