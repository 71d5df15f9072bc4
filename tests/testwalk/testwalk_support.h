// Helpers of the test walk-through's tests and benchmark: the start state and a headless window.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/window_routines.h"
#include "platform/headless/headless.h"
#include "testwalk/daylight.h"
#include "testwalk/frame_buffers.h"
#include "testwalk/frame_driver.h"
#include "testwalk/person.h"
#include "testwalk/settings.h"
#include "testwalk/sphere_world.h"
#include "testwalk/system.h"
#include "testwalk/variant.h"
#include "testwalk/window.h"
#include "testwalk/window_procedure.h"

namespace testwalk::testing_support {

// The world, the viewer and the settings as the program starts them.
inline void SetStartState() {
    std::copy(std::begin(kStartSpheres), std::end(kStartSpheres), std::begin(g_Spheres));
    g_TimeOfTheDay = 0.6;
    g_SunPos = {150, 150, -150};
    g_WavePhase = 0;
    g_iInterlacePhase = 0;
    g_FrameTimeMs = 0;
    g_CamPos = {0, 1.2999999523162842, 0};
    g_Pitch = g_Yaw = 0;
    g_Fov = 0;
    g_Velocity[0] = g_Velocity[1] = 0;
    g_MouseSmooth[0] = g_MouseSmooth[1] = 0;
    g_Keys = {};
    g_bMouseCaptured = 0;
    g_rcMouse = {};
    g_bInactive = 0;
    g_bFlashlight = g_bCompass = g_bInfo = g_bPaused = 0;
    g_uMaxFps = 62;
    g_Antialiasing = kVariant.startFactor;
}

// A fresh headless backend with the main window open at this client size, its contexts, frame
// buffers and floating-point precision made as start-up makes them.
inline void OpenWindow(int clientW = 786, int clientH = 392, unsigned processors = 8) {
    plat::headless::Reset();
    plat::headless::SetProcessorCount(processors);
    g_hDDBitmap = nullptr;
    g_bFullscreen = 0;
    static const plat::WindowClass wc = {kTitle, WndProc, 103, &g_Menu101};
    if (!plat::RegisterWindowClass(wc) || !plat::CreateMainWindow(kTitle, kTitle, 0, 0, 802, 450)) {
        std::fprintf(stderr, "cannot open the headless window\n");
        std::abort();
    }
    common::InitDC({g_hWnd, g_hDC, g_hMemDC, g_bmi});
    if (clientW != 786 || clientH != 392) plat::headless::ResizeClient(clientW, clientH);
    ResizeFrameBuffers();
    g_uNumCPUs = std::min(processors, kMaxThreads);
    UseDoublePrecision();
}

// Dispatches every queued message.
inline void Pump() {
    plat::Message m;
    while (plat::PeekMessagePresent() && plat::GetMessage(m)) plat::DispatchMessage(m);
}

}  // namespace testwalk::testing_support
