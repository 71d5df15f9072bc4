// Frames of the earlier program (the software deliverable's code): a raster frame of the box
// world in each Light mode, and the Ray trace frame at the start settings (supersampling 4).
#include <benchmark/benchmark.h>

#include "bench/frame_setup.h"
#include "common/std_rand.h"
#include "testwalk/frame_buffers.h"
#include "testwalk/frame_driver.h"
#include "testwalk/person.h"
#include "testwalk/raster_world.h"
#include "testwalk/settings.h"
#include "testwalk/sphere_world.h"
#include "testwalk/system.h"

namespace testwalk {
namespace {

struct View {
    Vec3d eye;
    double yaw, pitch;
};

void Frames(benchmark::State& state, uint32_t lightMode, const View& view) {
    const frame_setup::RasterFrame frame(
        {g_iWidth, g_iHeight, g_iNumPixels, g_iCenterX, g_iCenterY, g_iCenterXFx, g_iCenterYFx,
         g_iClipXFx, g_iClipYFx, g_uXYbuf, g_uZbuf},
        static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    g_uNumCPUs = frame_setup::RenderThreads(kMaxThreads);
    common::SeedStdRand(1);
    g_uLightMode = lightMode;
    g_bFog = lightMode == ID_LIGHT_DISTANCE || lightMode == ID_LIGHT_NORMAL;
    g_bTwoSided = !g_bFog;
    g_bCompass = 1;
    g_CamPos = view.eye;
    g_Yaw = view.yaw;
    g_Pitch = view.pitch;
    g_Fov = 70 * 3.141592653589793 / 180;
    g_FrameTimeMs = 16;
    for (auto _ : state) RenderFullFrame();
    state.counters["Mpixels"] = g_iNumPixels * 1e-6;
}

constexpr View kStart = {{0, 1.3, 0}, 0, 0};
constexpr View kLattice = {{-2, 1.1, 196}, -0.3, 0.2};  // 44 thousand records in view

void BM_Emission(benchmark::State& s) { Frames(s, ID_LIGHT_EMISSION, kStart); }
void BM_Distance(benchmark::State& s) { Frames(s, ID_LIGHT_DISTANCE, kStart); }
void BM_Normal(benchmark::State& s) { Frames(s, ID_LIGHT_NORMAL, kStart); }
void BM_NormalLattice(benchmark::State& s) { Frames(s, ID_LIGHT_NORMAL, kLattice); }
// The software deliverable as it starts: Ray trace at supersampling 4 of the 786 x 392 client.
void BM_RayTrace(benchmark::State& s) { Frames(s, ID_LIGHT_RAYTRACE, kStart); }

void RasterSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"width", "height"})->Args({786, 392})->Args({1920, 1080});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Emission)->Apply(RasterSizes);
BENCHMARK(BM_Distance)->Apply(RasterSizes);
BENCHMARK(BM_Normal)->Apply(RasterSizes);
BENCHMARK(BM_NormalLattice)->Apply(RasterSizes);
BENCHMARK(BM_RayTrace)
    ->ArgNames({"width", "height"})
    ->Args({3144, 1568})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace testwalk
