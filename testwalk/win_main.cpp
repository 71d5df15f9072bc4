/*
 * Registers the window class and opens an 802×450 window centred 30 pixels above the screen's
 * middle. It then prepares the drawing contexts and frame buffers, sets the thread count and this
 * thread's floating-point modes, and runs the loop. Each pass first handles a pending message.
 * While paused it blocks in GetMessage, so no frames are made; otherwise it times and draws one
 * frame. A zero from GetMessage, after the quit posted on Destroy, ends the loop.
 */
#include "testwalk/win_main.h"

#include <algorithm>

#include "common/std_rand.h"
#include "common/window_routines.h"
#include "platform/platform.h"
#include "testwalk/frame_buffers.h"
#include "testwalk/frame_driver.h"
#include "testwalk/settings.h"
#include "testwalk/system.h"
#include "testwalk/window.h"
#include "testwalk/window_procedure.h"

namespace testwalk {

namespace {

constexpr int kIconId = 103;
constexpr int kOuterWidth = 802;
constexpr int kOuterHeight = 450;

int RunMainLoop() {
    for (;;) {
        if (plat::PeekMessagePresent() || g_bPaused) {
            plat::Message m;
            if (plat::GetMessage(m) == 0) return 0;
            plat::DispatchMessage(m);
            continue;
        }
        FrameTiming();
        DoFrame();
    }
}

}  // namespace

int WinMain() {
    const plat::WindowClass wc = {kTitle, WndProc, kIconId, &g_Menu101};
    if (!plat::RegisterWindowClass(wc)) return 0;
    const int x = (plat::ScreenWidth() - kOuterWidth) / 2;
    // On a 1920-wide screen, x = (1920 − 802) / 2 = 559.
    const int y = (plat::ScreenHeight() - kOuterHeight) / 2 - 30;
    g_hWnd = plat::CreateMainWindow(kTitle, kTitle, x, y, kOuterWidth, kOuterHeight);
    if (!g_hWnd) return 0;
    plat::CreateScrollBarChild(g_hWnd);
    common::SeedStdRand(plat::TickCount());
    common::InitDC({g_hWnd, g_hDC, g_hMemDC, g_bmi});
    plat::ShowWindow(g_hWnd, plat::Show::Normal);
    ResizeFrameBuffers();
    // Capped at kMaxThreads because RunRenderThreads keeps fixed arrays of that size.
    g_uNumCPUs = std::min(plat::ProcessorCount(), kMaxThreads);
    plat::FlushDenormalsToZero();
    UseDoublePrecision();  // the raster frames run on this thread
    plat::SetPriority(plat::Priority::AboveNormal);
    plat::Sleep(200);

    const int code = RunMainLoop();
    plat::ReleaseContext(g_hWnd, g_hDC);
    FreeFrameBuffers();
    return code;
}

}  // namespace testwalk
