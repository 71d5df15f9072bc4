/*
 * Paces frames to at most g_uMaxFps, measures each frame's time in milliseconds and advances the
 * animation clock by it. The first call waits for a clock edge and seeds the last-frame, start and
 * title timestamps from it; later calls sleep until one period after the previous frame. Every two
 * seconds the title shows the averaged frame rate. While g_bAccumulate is set the frame time is
 * zeroed and g_AnimTime stands still.
 */
#include "walkthrough/app/frame_timing.h"

#include <cstdio>

#include "platform/platform.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"

namespace quvarin {

double g_FrameTimeMs = 0.0;
double g_AnimTime = 0.0;
uint32_t g_uLastFrameTime = 0;
uint32_t g_uStartTime = 0;
uint32_t g_uTitleTime = 0;
uint32_t g_uFramesSinceTitle = 0;
uint32_t g_uTotalFrames = 0;
double g_LastFps = -1.0;

namespace {

constexpr unsigned kInterlaceFactor = 4;

// Waits for the clock to tick once, so the first frame starts on a clock edge.
uint32_t NextClockEdge() {
    const uint32_t first = plat::TickCount();
    while (plat::TickCount() == first) {
    }
    return plat::TickCount();
}

void UpdateTitle(uint32_t now) {
    const uint32_t window = now - g_uTitleTime;
    const double fps = static_cast<double>(g_uFramesSinceTitle) * 1000.0 / window;
    // First window: there is no earlier rate to average with.
    if (g_LastFps < 0) g_LastFps = fps;
    const double shown = (g_LastFps + fps) * 0.5;
    const uint32_t run = now - g_uStartTime;
    char title[200];
    std::snprintf(title, sizeof title, "%s: %.2f fps  %.3f long  %u sec.  %.2f full fps (i %u)",
                  kTitle, shown, static_cast<double>(g_uTotalFrames) / run * 1000.0, run / 1000,
                  shown * 0.25, kInterlaceFactor);
    plat::SetWindowTitle(g_hWnd, title);
    g_LastFps = fps;
    g_uFramesSinceTitle = 0;
    g_uTitleTime = now;
}

}  // namespace

void FrameTiming() {
    uint32_t now;
    if (g_uLastFrameTime == 0) {
        now = NextClockEdge();
        g_uLastFrameTime = g_uStartTime = g_uTitleTime = now;
    } else {
        if (g_bInactive) plat::Sleep(0);
        // With g_uMaxFps 60 the period is 16 ms; a late frame makes the unsigned difference wrap,
        // so the signed wait comes out negative.
        const uint32_t period = 1000u / g_uMaxFps;
        const int32_t wait = static_cast<int32_t>(period + g_uLastFrameTime - plat::TickCount());
        if (wait > 0) {
            plat::Sleep(static_cast<uint32_t>(wait));
            // The scheduled time, not the clock, so oversleeping does not shift later frames.
            now = g_uLastFrameTime + period;
        } else {
            now = plat::TickCount();
        }
        if (now - g_uTitleTime > 2000) UpdateTitle(now);
    }
    ++g_uFramesSinceTitle;
    ++g_uTotalFrames;
    g_FrameTimeMs = static_cast<double>(static_cast<int32_t>(now - g_uLastFrameTime));
    g_uLastFrameTime = now;
    if (g_bAccumulate) {
        g_FrameTimeMs = 0;
        return;
    }
    if (g_FrameTimeMs > 100) g_FrameTimeMs = 100;
    g_AnimTime += g_FrameTimeMs * 0.001;
}

}  // namespace quvarin
