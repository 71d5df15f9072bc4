/*
 * Paces each frame, keeps frame-time and frame-rate statistics, and drives one frame from movement
 * to screen. FrameTiming runs before DoFrame: it sets g_FrameTimeMs and g_bNewSecond, which
 * MovePerson and the world animations read during DoFrame. About every two seconds UpdateTitle
 * puts the averaged rate into the window title. Present uploads g_uXYbuf into the frame bitmap,
 * draws the optional overlay into it and stretch-copies it to the window, shrunk by
 * g_Antialiasing.
 */
#include "testwalk/frame_driver.h"

#include <cstdio>

#include "platform/platform.h"
#include "testwalk/daylight.h"
#include "testwalk/frame_buffers.h"
#include "testwalk/person.h"
#include "testwalk/settings.h"
#include "testwalk/sphere_world.h"
#include "testwalk/variant.h"
#include "testwalk/window.h"
#include "testwalk/window_procedure.h"

namespace testwalk {

int32_t g_FrameTimeMs = 0;
uint32_t g_uLastFrameTime = 0;
uint32_t g_uTitleTime = 0;
uint32_t g_uStartTime = 0;
uint32_t g_uFramesSinceTitle = 0;
uint32_t g_uTotalFrames = 0;
double g_LastFps = -1.0;
uint32_t g_uLastSecond = 0;
uint8_t g_bNewSecond = 0;

namespace {

// The first FrameTiming call seeds all three clocks from the tick count, so the first frame step
// is measured from that call rather than from zero.
bool g_bTimingStarted = false;

// shown / N as a product: x 1, x 0.25 or x 0.125.
constexpr double kFullRateScale = 1.0 / kVariant.interlace;

// Averages this window's rate with the previous one. For example, 90 frames in 2250 ms give 40
// fps. On the first call g_LastFps is negative, so the shown rate is the plain rate. FrameTiming
// calls this only when more than 2000 ms have passed, so neither divisor is zero.
void UpdateTitle(uint32_t now) {
    const double fps = g_uFramesSinceTitle * 1000.0 / (now - g_uTitleTime);
    if (g_LastFps < 0) g_LastFps = fps;
    const double shown = (fps + g_LastFps) * 0.5;
    const uint32_t run = now - g_uStartTime;
    char title[200];
    FormatTitle(title, shown, static_cast<double>(g_uTotalFrames) / run * 1000, run / 1000);
    plat::SetWindowTitle(g_hWnd, title);
    g_LastFps = fps;
    g_uFramesSinceTitle = 0;
    g_uTitleTime = now;
}

// Positions and settings at the mouse's sample point, drawn into the frame bitmap.
void DrawInfo() {
    const double x = g_rcMouse.left, y = g_rcMouse.top;
    const double w = g_iWidth / g_Antialiasing, h = g_iHeight / g_Antialiasing;
    if (!(x >= 0 && x < w && y >= 0 && y < h)) return;
    // Mouse coordinates are in window pixels with y down, but the buffer rows run bottom-up, so y
    // is flipped against the shrunk height h.
    const int32_t Y = static_cast<int32_t>(h - y - 1);
    // Scales the window pixel up to the supersampled buffer. With g_Antialiasing 2, a buffer width
    // of 1600 and a mouse at (10, 5) in a 300-row window, Y is 294 and the index is 2 × 1600 × 294
    // + 20.
    const int32_t index =
        static_cast<int32_t>(g_Antialiasing * g_iWidth * Y + g_Antialiasing * x);
    // The depth word converts back to metres as kDepthScale / depth. For example, 42949673 gives
    // about 10 m.
    const uint32_t depth = g_uZbuf[index];
    char line[500];
    std::snprintf(line, sizeof line,
                  "X=%3u  Y=%3u  Color=0x%.6X  Dist=%.2f m (%u)  Camera %.1f %.1f %.1f",
                  static_cast<uint32_t>(g_rcMouse.left), static_cast<uint32_t>(Y), g_uXYbuf[index],
                  kDepthScale / depth, depth, g_CamPos.x, g_CamPos.y, g_CamPos.z);
    plat::DrawText(g_hMemDC, 0, 0, line);
    std::snprintf(line, sizeof line, "g_TimeOfTheDay=%.2f", g_TimeOfTheDay);
    plat::DrawText(g_hMemDC, 0, 20, line);
}

void Present() {
    plat::UploadPixels(g_hDDBitmap, plat::BitmapInfo{g_bmi, {0}}, g_uXYbuf);
    // The overlay goes into the bitmap after the upload, which would otherwise overwrite it. The
    // overlay is drawn at buffer resolution, so it is shrunk along with the frame.
    if (g_bInfo) DrawInfo();
    // The whole buffer is squeezed into the window size. For example, with g_Antialiasing 4, a
    // 3200×2400 buffer becomes 800×600.
    const double shrink = 1 / g_Antialiasing;
    plat::StretchCopy(g_hDC, 0, 0, static_cast<int>(g_iWidth * shrink),
                      static_cast<int>(g_iHeight * shrink), g_hMemDC, 0, 0, g_iWidth, g_iHeight);
    plat::FlushDrawing();
}

}  // namespace

// The full-frame rate is the shown rate times kFullRateScale. With an interlace factor of 4, 40
// fps shows as 10 full fps.
void FormatTitle(char (&out)[200], double shown, double longRate, uint32_t seconds) {
    std::snprintf(out, sizeof out,
                  "%s: %.2f fps   %.3f fps long   %u seconds run   %.2f full fps (i %u)", kTitle,
                  shown, longRate, seconds, shown * kFullRateScale,
                  static_cast<uint32_t>(kVariant.interlace));
}

void FrameTiming() {
    if (!g_bTimingStarted) {
        g_bTimingStarted = true;
        g_uLastFrameTime = plat::TickCount();
        g_uTitleTime = plat::TickCount();
        g_uStartTime = plat::TickCount();
    }
    // An inactive window adds a 100 ms sleep to each frame.
    if (g_bInactive) plat::Sleep(100);
    uint32_t now = plat::TickCount();
    // The period uses integer division. For example, a g_uMaxFps of 60 gives 16 ms.
    const uint32_t period = 1000 / g_uMaxFps;
    // The difference is taken in unsigned arithmetic and then made signed, so a late frame gives a
    // negative wait. For example, last = 1000, now = 1010 and period = 16 give a wait of 6.
    const int32_t wait = static_cast<int32_t>(period + g_uLastFrameTime - now);
    if (wait > 0) {
        plat::Sleep(static_cast<uint32_t>(wait));
        // After sleeping, now is set to the planned time rather than read again, so sleep
        // overshoot does not add up from frame to frame.
        now = g_uLastFrameTime + period;
    } else {
        now = plat::TickCount();
    }
    if (now - g_uTitleTime > 2000) UpdateTitle(now);
    const uint32_t step = now - g_uLastFrameTime;
    // The step is capped at 100 ms, so a stall moves the viewer and the animations by at most 100
    // ms' worth.
    g_FrameTimeMs = step > 100 ? 100 : static_cast<int32_t>(step);
    g_uLastFrameTime = now;
    ++g_uFramesSinceTitle;
    ++g_uTotalFrames;
    // The flag is raised only in the first frame whose tick count falls in a new whole second.
    if (now / 1000 != g_uLastSecond) {
        g_uLastSecond = now / 1000;
        g_bNewSecond = 1;
    } else {
        g_bNewSecond = 0;
    }
}

void DoFrame() {
    // Movement comes first so that the renderer draws with this frame's camera.
    MovePerson();
    if constexpr (kVariant.fullFrame)
        RenderFullFrame();
    else
        RayTraceFrame();
    Present();
}

}  // namespace testwalk
