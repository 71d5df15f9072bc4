// Rebuilding the frame buffers at 4x4 antialiasing for large windows: allocation and the fills
// of the pixel buffer, the floating-point frame and the scaled frame bitmap.
#include <benchmark/benchmark.h>

#include "platform/headless/headless.h"
#include "tests/start_world.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"

namespace quvarin {
namespace {

void Drain() {
    plat::Message m;
    while (plat::PeekMessagePresent() && plat::GetMessage(m)) plat::DispatchMessage(m);
}

// Each iteration resizes the client by one row, which rebuilds everything.
void BM_ResizeFrameBuffers4x4(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    if (!testing_support::OpenStartWindow()) {
        state.SkipWithError("no window");
        return;
    }
    plat::SendMessage(g_hWnd, plat::Msg::Command, ID_AA_4X4, 0);
    int row = 0;
    for (auto _ : state) {
        plat::headless::ResizeClient(width, height - (row ^= 1));
        Drain();
        benchmark::DoNotOptimize(g_float_frame_buf[0]);
    }
    state.counters["render pixels"] = static_cast<double>(g_iNumPixels);
}
BENCHMARK(BM_ResizeFrameBuffers4x4)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace
}  // namespace quvarin
