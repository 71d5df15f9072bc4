// Frame set-up shared by the benchmarks of the later program: the render size and buffers as
// ResizeFrameBuffers lays them out, and the start settings of a ray-traced frame.
#pragma once
#include <algorithm>
#include <thread>
#include <vector>

#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/system.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/ray_trace_frame.h"
#include "walkthrough/scene/daylight.h"

namespace quvarin::bench {

// The render size and its centre pixel.
inline void SetRenderSize(int32_t width, int32_t height) {
    g_iWidth = width;
    g_iHeight = height;
    g_iNumPixels = width * height;
    g_iCenterX = width / 2 - 1;
    g_iCenterY = height / 2 - 1;
}

// The pixel words and the float frame of a ray-traced render, the frame's buffers while this
// lives, and Ray trace as the program starts it, a render thread per processor: fixed seeds,
// exposure 1, no accumulation, interlace phase 0, the start time of day, no roll. The camera
// and the scene are the benchmark's.
struct RayTraceSetup {
    std::vector<uint32_t> words;
    std::vector<double> frame;

    RayTraceSetup(int32_t width, int32_t height)
        : words(static_cast<size_t>(width) * height + width + 1024, 0),
          frame(3 * static_cast<size_t>(width) * height, kBlack) {
        SetRenderSize(width, height);
        g_uXYbuf = words.data();
        g_float_frame_buf = frame.data();

        g_uNumCPUs = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
        for (uint32_t i = 0; i < kMaxThreads; ++i) g_Rand2Seeds[i] = {1000u + 7919u * i, 17u + i};
        g_uLightMode = ID_LIGHT_RAYTRACE;
        g_bAccumulate = 0;
        g_uSpp = 1;
        g_Exposure = 1;
        g_FrameTimeMs = 0;
        g_iInterlacePhase = 0;
        g_TimeOfTheDay = 0.62;
        g_Roll = 0;
        g_Fov = InitFov();
    }
    ~RayTraceSetup() {
        g_uXYbuf = nullptr;
        g_float_frame_buf = nullptr;
    }
    RayTraceSetup(const RayTraceSetup&) = delete;
    RayTraceSetup& operator=(const RayTraceSetup&) = delete;
};

}  // namespace quvarin::bench
