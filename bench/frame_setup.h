// Frame set-up shared by the benchmarks: the render size and buffers as ResizeFrameBuffers lays
// them out (either program, over its own globals), and the start settings of the later
// program's ray-traced frame.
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

namespace frame_setup {

// A program's frame globals: the render size, its centre pixel, the raster's 18.14 centres and
// clip bounds, and the pixel and depth words.
struct Globals {
    int32_t &width, &height, &numPixels, &centerX, &centerY;
    int32_t &centerXFx, &centerYFx, &clipXFx, &clipYFx;
    uint32_t *&pixels, *&depth;
};

inline void SetRenderSize(const Globals& g, int32_t width, int32_t height) {
    g.width = width;
    g.height = height;
    g.numPixels = width * height;
    g.centerX = width / 2 - 1;
    g.centerY = height / 2 - 1;
    g.centerXFx = g.centerX << 14;
    g.centerYFx = g.centerY << 14;
    g.clipXFx = g.centerXFx - 16384;
    g.clipYFx = g.centerYFx - 16384;
}

// The pixel words (a spare row and 1024 words past the picture) and depth words of a raster
// render at that size, the program's buffers while this lives.
struct RasterFrame {
    const Globals globals;
    std::vector<uint32_t> pixels, depth;

    RasterFrame(const Globals& g, int32_t width, int32_t height)
        : globals(g),
          pixels(static_cast<size_t>(width) * height + width + 1024, 0),
          depth(static_cast<size_t>(width) * height, 1) {
        SetRenderSize(g, width, height);
        g.pixels = pixels.data();
        g.depth = depth.data();
    }
    ~RasterFrame() { globals.pixels = globals.depth = nullptr; }
    RasterFrame(const RasterFrame&) = delete;
    RasterFrame& operator=(const RasterFrame&) = delete;
};

// A render thread per processor, as the programs start.
inline uint32_t RenderThreads(uint32_t max) {
    return std::clamp(std::thread::hardware_concurrency(), 1u, max);
}

}  // namespace frame_setup

namespace quvarin::bench {

inline frame_setup::Globals FrameGlobals() {
    return {g_iWidth,    g_iHeight,   g_iNumPixels, g_iCenterX, g_iCenterY, g_iCenterXFx,
            g_iCenterYFx, g_iClipXFx, g_iClipYFx,  g_uXYbuf,   g_uZbuf};
}

inline void SetRenderSize(int32_t width, int32_t height) {
    frame_setup::SetRenderSize(FrameGlobals(), width, height);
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

        g_uNumCPUs = frame_setup::RenderThreads(kMaxThreads);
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
