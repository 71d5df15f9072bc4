// One ray-traced frame (one interlace phase, a render thread per processor) of the start view,
// with and without accumulation, in the lighting build that the program is linked with.
// Besides the wall time per frame it reports the render threads' processor time per frame (their
// mean and the largest), which other work on the machine hardly moves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "bench/frame_setup.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/system.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/ray_trace_frame.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"
#include "walkthrough/variant.h"

namespace quvarin {
namespace {

// Where the frames are seen from.
struct View {
    Vec3d pos;
    double pitch, yaw;
    uint8_t flashlight;
};

void RayTraceFrames(benchmark::State& state, const View& view) {
    const bench::RayTraceSetup setup(static_cast<int32_t>(state.range(0)),
                                     static_cast<int32_t>(state.range(1)));
    g_bAccumulate = static_cast<uint8_t>(state.range(2));
    g_CamPos = view.pos;
    g_Pitch = view.pitch;
    g_Yaw = view.yaw;
    g_bFlashlight = view.flashlight;
    qvResetScene();
    UpdateScene();

    uint64_t queries = 0;
    double ms = 0, cpuMeanMs = 0, cpuMaxMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        RayTraceFrame();
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
        uint64_t cpuSum = 0, cpuMax = 0;
        for (uint32_t i = 0; i < g_uNumCPUs; ++i) {
            queries += g_uRayQueries[i];
            cpuSum += g_uRenderCpuNs[i];
            cpuMax = std::max(cpuMax, g_uRenderCpuNs[i]);
        }
        cpuMeanMs += static_cast<double>(cpuSum) * 1e-6 / g_uNumCPUs;
        cpuMaxMs += static_cast<double>(cpuMax) * 1e-6;
        if (g_bAccumulate && g_iInterlacePhase == 0) g_uSpp += 1;
    }
    state.counters["threads"] = g_uNumCPUs;
    state.counters["ms_per_frame"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
    state.counters["cpu_mean_ms"] = benchmark::Counter(cpuMeanMs, benchmark::Counter::kAvgIterations);
    state.counters["cpu_max_ms"] = benchmark::Counter(cpuMaxMs, benchmark::Counter::kAvgIterations);
    state.counters["Mqueries_per_frame"] =
        benchmark::Counter(static_cast<double>(queries) * 1e-6, benchmark::Counter::kAvgIterations);
    state.counters["Mqueries_per_s"] =
        benchmark::Counter(static_cast<double>(queries) * 1e-6, benchmark::Counter::kIsRate);
    g_bAccumulate = 0;
    g_bFlashlight = 0;
}

// The start view.
void BM_RayTraceFrame(benchmark::State& state) { RayTraceFrames(state, {{0, 1.7, 0}, 0, 0, 0}); }

// Door 0 close by with the flashlight on: lamp shadow rays at every surface.
void BM_RayTraceFrameFlashlight(benchmark::State& state) {
    RayTraceFrames(state, {{7.5, 1.0, -1.6}, 0.1, 1.57, 1});
}

// Both sizes, with accumulation where the build accumulates.
void SizesAndAccumulation(benchmark::internal::Benchmark* b) {
    for (int64_t width : {472, 1920}) {
        const int64_t height = width == 472 ? 266 : 1080;
        b->Args({width, height, 0});
        if constexpr (kAccumulates) b->Args({width, height, 1});
    }
}

BENCHMARK(BM_RayTraceFrame)
    ->ArgNames({"width", "height", "accumulate"})
    ->Apply(SizesAndAccumulation)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_RayTraceFrameFlashlight)
    ->ArgNames({"width", "height", "accumulate"})
    ->Args({472, 266, 0})
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quvarin
