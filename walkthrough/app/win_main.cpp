/*
 * Starts the program and drives its frames. WinMain self-tests rand2 on a fixed state, opens a
 * centred window, seeds one generator state per processor and enters the loop. The loop handles
 * pending messages first and computes a frame only when the queue is empty and the program is not
 * paused. ComputeFrame runs timing, movement and the recording step on each call, then returns
 * before building the scene when paused.
 */
#include "walkthrough/app/win_main.h"

#include <algorithm>

#include "common/std_rand.h"
#include "platform/platform.h"
#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/movement.h"
#include "walkthrough/app/recording.h"
#include "walkthrough/app/system.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/raster_modes.h"
#include "walkthrough/render/ray_trace_frame.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"
#include "walkthrough/variant.h"

namespace quvarin {

namespace {

constexpr int kIconId = 103;
constexpr int kOuterWidth = 488;
constexpr int kOuterHeight = 324;

// Four draws of the standard generator per slot; draws are 15 bits wide, so the products of
// two fit in 32 bits.
void SeedRenderThreads() {
    auto draw = [] { return common::StdRand(); };
    // Only the first g_uNumCPUs slots are seeded; the rest keep their zero start values.
    for (uint32_t i = 0; i < g_uNumCPUs; ++i) {
        g_Rand2Seeds[i].o = draw() * draw();
        g_Rand2Seeds[i].s = draw() * draw();
    }
}

int RunMainLoop() {
    for (;;) {
        // Messages come before frames; while paused, GetMessage waits for the next message instead
        // of spinning.
        if (plat::PeekMessagePresent() || g_bPaused) {
            plat::Message m;
            // GetMessage returns 0 on quit; the 5 ms timer period begun in WinMain is ended before
            // the loop returns exit code 0.
            if (plat::GetMessage(m) == 0) {
                plat::EndTimerPeriod(5);
                return 0;
            }
            plat::DispatchMessage(m);
            continue;
        }
        ComputeFrame();
    }
}

}  // namespace

void ComputeFrame() {
    FrameTiming();
    MovePerson();
    RecordOrReplayMovement();
    // Timing, movement and recording or replay still run while paused; only scene building and
    // rendering stop.
    if (g_bPaused) return;
    qvResetScene();
    UpdateScene();
    if (g_uLightMode == ID_LIGHT_RAYTRACE) {
        // Without accumulation each ray-traced frame starts again at one sample per pixel; with
        // it, g_uSpp grows by one on each frame that ends with the interlace phase at 0.
        if (kAccumulates && !g_bAccumulate) g_uSpp = 1;
        RayTraceFrame();
        if (kAccumulates && g_iInterlacePhase == 0) g_uSpp += 1;
    } else {
        RasterizeScene();
    }
    g_uRedraw = 2;
    if (g_bHasClientArea) DrawFrame();
}

int WinMain() {
    plat::FailWritesPastFileSizeLimit();  // a full disk ends a recording with its error box
    plat::Sleep(200);
    common::SeedStdRand(plat::TickCount());
    // The self-test runs on a copy of the fixed state, so the render threads' states are not
    // touched.
    Rand2State test = kRand2SelfTestState;
    CheckRand2([&test] { return rand2(test); });

    const plat::WindowClass wc = {kTitle, WndProc, kIconId, &g_Menu101};
    if (!plat::RegisterWindowClass(wc)) return 0;
    // Centres horizontally and lifts the window 30 pixels above centre, e.g. on 1920x1080: x =
    // (1920 - 488) / 2 = 716, y = (1080 - 324) / 2 - 30 = 348.
    const int x = (plat::ScreenWidth() - kOuterWidth) / 2;
    const int y = (plat::ScreenHeight() - kOuterHeight) / 2 - 30;
    if (!plat::CreateMainWindow(kTitle, kTitle, x, y, kOuterWidth, kOuterHeight)) return 0;
    plat::CreateScrollBarChild(g_hWnd);
    plat::ShowWindow(g_hWnd, plat::Show::Normal);

    // The cap keeps SeedRenderThreads inside g_Rand2Seeds.
    g_uNumCPUs = std::min(plat::ProcessorCount(), kMaxThreads);
    SeedRenderThreads();
    plat::FlushDenormalsToZero();
    plat::BeginTimerPeriod(5);
    plat::Sleep(350);
    return RunMainLoop();
}

}  // namespace quvarin
