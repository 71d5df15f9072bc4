// The high-quality exposure pass (glare and dithered tone curve) over a ray-traced view of the
// sun, with few glare sources (the sun alone) and with many (a bright exposure), on one thread
// and on eight: wall time and the processor time of all threads per pass.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bench/frame_setup.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/exposure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/ray_trace_frame.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"

namespace quvarin {
namespace {

// Renders the four interlace phases of a view towards the sun into the float frame.
void RenderSunView() {
    g_CamPos = {0, 1.7, 0};
    qvResetScene();
    UpdateScene();
    const Vec3d d = {g_SunPos.x - g_CamPos.x, g_SunPos.y - g_CamPos.y, g_SunPos.z - g_CamPos.z};
    g_Yaw = std::atan2(d.x, d.z);
    g_Pitch = -std::atan2(d.y, std::hypot(d.x, d.z)) + 0.2;  // the sun in the upper half
    g_bAccumulate = 1;
    g_iInterlacePhase = 4;
    for (int phase = 0; phase < 4; ++phase) {
        qvResetScene();
        UpdateScene();
        RayTraceFrame();
    }
    g_bAccumulate = 0;
}

// The exposure that makes the given share of pixels glare sources.
double ExposureForShare(const std::vector<double>& frame, double share) {
    std::vector<double> sums(frame.size() / 3);
    for (size_t i = 0; i < sums.size(); ++i)
        sums[i] = frame[3 * i] + frame[3 * i + 1] + frame[3 * i + 2];
    const size_t at = static_cast<size_t>((1 - share) * static_cast<double>(sums.size()));
    std::nth_element(sums.begin(), sums.begin() + static_cast<ptrdiff_t>(at), sums.end());
    return 5.001 / sums[at];
}

// Processor time of the whole process, in milliseconds.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

void HighQualityExposureFrames(benchmark::State& state) {
    const bench::RayTraceSetup setup(static_cast<int32_t>(state.range(0)),
                                     static_cast<int32_t>(state.range(1)));
    const std::vector<double>& frame = setup.frame;
    RenderSunView();
    std::vector<double> glare(frame.size());
    g_float_glare_buf = glare.data();
    const double share = static_cast<double>(state.range(2)) / 100;
    g_Exposure = share > 0 ? ExposureForShare(frame, share) : 1.0;
    size_t sources = 0;
    for (size_t i = 0; i < frame.size(); i += 3)
        sources +=
            (frame[i] * g_Exposure + frame[i + 1] * g_Exposure + frame[i + 2] * g_Exposure) > 5;
    g_uNumCPUs = static_cast<uint32_t>(state.range(3));
    g_bHQExposure = 1;
    HighQualityExposure();  // plans the transforms for this size
    double ms = 0, cpuMs = 0;
    for (auto _ : state) {
        const double cpuStart = ProcessCpuMs();
        const auto start = std::chrono::steady_clock::now();
        HighQualityExposure();
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
        cpuMs += ProcessCpuMs() - cpuStart;
    }
    state.counters["sources"] = static_cast<double>(sources);
    state.counters["wall_ms"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
    g_bHQExposure = 0;
    g_float_glare_buf = nullptr;
}

// Width, height, percentage of pixels that are glare sources (0: the sun at exposure 1),
// threads.
BENCHMARK(HighQualityExposureFrames)
    ->ArgsProduct({{472}, {266}, {0, 30}, {1, 8}})
    ->ArgsProduct({{1920}, {1080}, {0, 30}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quvarin
