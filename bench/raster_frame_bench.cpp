// One raster frame of the start world in each raster Light mode: the buffers cleared, the
// scene built, projected and rasterised, and fogged in the Distance and Normal modes.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/frame_setup.h"
#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/raster_modes.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"

namespace quvarin {
namespace {

void BM_RasterFrame(benchmark::State& state) {
    const frame_setup::RasterFrame frame(bench::FrameGlobals(), static_cast<int32_t>(state.range(0)),
                                         static_cast<int32_t>(state.range(1)));
    const uint32_t mode = static_cast<uint32_t>(state.range(2));
    g_uLightMode = mode;
    g_bFog = mode != ID_LIGHT_EMISSION;
    g_bTwoSided = mode == ID_LIGHT_EMISSION;
    g_FrameTimeMs = 0;
    g_TimeOfTheDay = 0.62;
    g_bWorldInit = 1;
    g_bShowHead = 1;
    g_CamPos = {0, 1.7, 0};
    g_Pitch = g_Yaw = g_Roll = 0;
    for (auto _ : state) {
        qvResetScene();
        UpdateScene();
        RasterizeScene();
        benchmark::DoNotOptimize(g_uXYbuf);
    }
}

// The fog pass alone, over a depth buffer with every pixel in the blend band.
void BM_Fog(benchmark::State& state) {
    frame_setup::RasterFrame frame(bench::FrameGlobals(), static_cast<int32_t>(state.range(0)),
                                   static_cast<int32_t>(state.range(1)));
    for (size_t i = 0; i < frame.depth.size(); ++i)
        frame.depth[i] = 536870 + static_cast<uint32_t>(i % 13779687);
    for (auto _ : state) {
        ApplyFog();
        benchmark::DoNotOptimize(g_uXYbuf);
    }
}

BENCHMARK(BM_RasterFrame)
    ->ArgNames({"width", "height", "mode"})
    ->Args({472, 266, ID_LIGHT_EMISSION})
    ->Args({472, 266, ID_LIGHT_DISTANCE})
    ->Args({472, 266, ID_LIGHT_NORMAL})
    ->Args({1920, 1080, ID_LIGHT_EMISSION})
    ->Args({1920, 1080, ID_LIGHT_DISTANCE})
    ->Args({1920, 1080, ID_LIGHT_NORMAL})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Fog)
    ->ArgNames({"width", "height"})
    ->Args({472, 266})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quvarin
