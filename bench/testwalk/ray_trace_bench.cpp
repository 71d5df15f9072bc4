// One Ray trace frame of the test walk-through on all cores, built once per deliverable:
// the start view at the widest field of view. A frame traces every Nth pixel; a picture is
// N frames, every pixel once.
#include <benchmark/benchmark.h>

#include <thread>

#include "tests/testwalk/testwalk_support.h"

namespace testwalk {
namespace {

void RayTrace(benchmark::State& state) {
    testing_support::OpenWindow(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                std::thread::hardware_concurrency());
    testing_support::SetStartState();
    g_Fov = FovMax();
    for (auto _ : state) RayTraceFrame();
    state.counters["pictures_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / kVariant.interlace, benchmark::Counter::kIsRate);
    state.SetLabel(kVariant.name);
}
BENCHMARK(RayTrace)->Args({786, 392})->Args({1920, 1080})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace testwalk
