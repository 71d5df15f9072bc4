#include "walkthrough/render/ray_trace_frame.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "platform/platform.h"
#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/system.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/path_tracer.h"
#include "walkthrough/render/ray_queries.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"
#include "walkthrough/variant.h"

namespace quvarin {

int32_t g_iInterlacePhase = 0;
int g_iFirstLight = 1000000;
int g_iLastLight = -1;
uint64_t g_uRayQueries[kMaxThreads];
uint64_t g_uRenderCpuNs[kMaxThreads];

namespace {

constexpr uint32_t kPartialDisplayMs = 160;
constexpr double kJitterScale = 5.245211241345998e-07;  // 1.1 / (2^21 - 1)

// The main thread's wait for the render threads of a frame, and thread 0's requests for the
// window copy, which only the main thread may carry out. The main thread shows a render
// thread's fatal box while it waits. Never destroyed, so that threads still running when a
// fatal error exits the process find it intact.
struct FrameWait {
    std::mutex mutex;
    std::condition_variable_any toMain;
    std::condition_variable toThread0;
    uint32_t running = 0;
    bool copyQueued = false;
};
FrameWait& Wait() {
    static FrameWait* wait = new FrameWait;
    return *wait;
}

void ThreadEnded() {
    FrameWait& w = Wait();
    {
        std::lock_guard lock(w.mutex);
        w.running -= 1;
    }
    w.toMain.notify_one();
}

// Thread 0: returns when the main thread has carried out the queued window copy.
void AwaitWindowCopy() {
    FrameWait& w = Wait();
    std::unique_lock lock(w.mutex);
    w.copyQueued = true;
    w.toMain.notify_one();
    w.toThread0.wait(lock, [&] { return !w.copyQueued; });
}

// Waits until every render thread has ended, carrying out thread 0's window copies meanwhile.
void WaitForRenderThreads() {
    FrameWait& w = Wait();
    std::unique_lock lock(w.mutex);
    for (;;) {
        plat::WaitShowingBoxes(w.toMain, lock, [&] { return w.running == 0 || w.copyQueued; });
        if (!w.copyQueued) return;
        lock.unlock();
        plat::PresentPending();
        lock.lock();
        w.copyQueued = false;
        w.toThread0.notify_one();
    }
}

void RunRenderThread(void* param) {
    RenderThread(param);
    ThreadEnded();
}

// Thread 0 shows the partly rendered picture: whole pixel words go straight into the frame
// bitmap (top row first there), and the main thread copies it into the window.
void ShowPartialPicture() {
    int width = 0, height = 0;
    uint32_t* bitmap = plat::SurfacePixels(g_hDDBitmap, &width, &height);
    if (!bitmap || width != g_iWidth || height != g_iHeight) return;
    for (int32_t row = 0; row < g_iHeight; ++row) {
        uint32_t* out = bitmap + static_cast<size_t>(g_iHeight - 1 - row) * g_iWidth;
        const int32_t first = row * g_iWidth;
        for (int32_t x = 0; x < g_iWidth; ++x) out[x] = LoadPixelWord(first + x);
    }
    CopyBitmapToWindow(g_hDC);
    AwaitWindowCopy();
}

}  // namespace

void FindLights() {
    g_iFirstLight = 1000000;
    g_iLastLight = -1;
    for (int i = 0; i < g_sDBcount; ++i) {
        if ((g_sDB[i].uMaterial & (MAT_EMISSIVE | MAT_BOUNCE_EMIT)) == MAT_EMISSIVE) {
            g_iFirstLight = std::min(g_iFirstLight, i);
            g_iLastLight = std::max(g_iLastLight, i);
        }
    }
}

void MulMatrix33(double out[3][3], Matrix33 a) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = g_ViewMatrix[r][0] * a.m[0][c] + g_ViewMatrix[r][1] * a.m[1][c] +
                        g_ViewMatrix[r][2] * a.m[2][c];
}

uint32_t RenderThread(void* param) {
    const uint64_t cpuStart = plat::ThreadCpuNanoseconds();
    const uint32_t i = static_cast<uint32_t>(*static_cast<int*>(param));
    PathTracerState st;
    BeginPathTracer(st, g_Rand2Seeds[i]);
    const uint32_t N = static_cast<uint32_t>(g_iNumPixels);
    const uint32_t n = g_uNumCPUs;
    const int32_t width = g_iWidth;
    const double s = g_PixelAngle;
    const auto& V = g_ViewMatrix;
    uint32_t tLast = plat::TickCount();

    for (uint32_t a = 0; a < kPasses; ++a) {
        const PixelRange range = ChunkRange(N, n, i, a);
        const auto end = static_cast<int32_t>(range.end);
        const int32_t start = static_cast<int32_t>(range.begin) + g_iInterlacePhase;
        int32_t column = start < end ? start % width : 0;
        int32_t row = start < end ? start / width : 0;
        // Runs of pixels whose primary rays are searched together, then shaded in order; the
        // pixels' words are written after the whole run is shaded.
        for (int32_t first = start; first < end; first += kPrimaryRun * kInterlace) {
            Vec3d dirs[kPrimaryRun];
            int32_t X[kPrimaryRun], Y[kPrimaryRun];
            int count = 0;
            for (int32_t p = first; count < kPrimaryRun && p < end; p += kInterlace, ++count) {
                PrefetchPixel(p);
                X[count] = column - g_iCenterX;
                Y[count] = row - g_iCenterY;
                const double xs = X[count] * s, ys = Y[count] * s;
                dirs[count] = {xs * V[0][0] + ys * V[1][0] + V[2][0],
                               xs * V[0][1] + ys * V[1][1] + V[2][1],
                               xs * V[0][2] + ys * V[1][2] + V[2][2]};
                for (column += kInterlace; column >= width; column -= width) ++row;
            }
            PrimaryHit hits[kPrimaryRun];
            FindPrimaryRayHits(count, dirs, hits);
            Vec3d samples[kPrimaryRun];
            for (int k = 0; k < count; ++k) TracePrimaryPath(st, hits[k], samples[k]);
            FinishPixels(count, first, kInterlace, X, Y, samples);
        }
        if (i == 0 && a < kPasses - 1 && g_FrameTimeMs != 0 && g_bHasClientArea && !g_bHQExposure) {
            if (plat::TickCount() - tLast > kPartialDisplayMs) ShowPartialPicture();
            tLast = plat::TickCount();
        }
    }
    g_Rand2Seeds[i] = st.rand;
    g_uRayQueries[i] = st.rayQueries;
    g_uRenderCpuNs[i] = plat::ThreadCpuNanoseconds() - cpuStart;
    return 0;
}

void RayTraceFrame() {
    double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::copy(&identity[0][0], &identity[0][0] + 9, &g_ViewMatrix[0][0]);
    if (kAccumulates && g_bAccumulate) {
        const uint32_t r1 = rand2(g_Rand2Seeds[0]);
        const uint32_t r2 = rand2(g_Rand2Seeds[0]);
        const double a1 = g_PixelAngle * (r1 * kJitterScale - 0.55);
        const double a2 = g_PixelAngle * (r2 * kJitterScale - 0.55);
        TurnColumns(g_ViewMatrix, 1, 2, std::cos(a1), std::sin(a1));
        TurnColumns(g_ViewMatrix, 2, 0, std::cos(a2), std::sin(a2));
    }
    Matrix33 cam;
    std::copy(&g_CamBasis[0][0], &g_CamBasis[0][0] + 9, &cam.m[0][0]);
    double view[3][3];
    MulMatrix33(view, cam);
    std::copy(&view[0][0], &view[0][0] + 9, &g_ViewMatrix[0][0]);

    FindLights();
    PrepareFrameTerms();
    PrepareShadingTerms();

    g_iInterlacePhase -= 1;
    if (g_iInterlacePhase < 0) g_iInterlacePhase = kInterlace - 1;

    const uint32_t n = g_uNumCPUs;
    plat::Thread* hThread[kMaxThreads];
    int index[kMaxThreads];
    Wait().running = n;
    for (uint32_t i = 0; i < n; ++i) {
        index[i] = static_cast<int>(i);
        hThread[i] = plat::StartThread(RunRenderThread, &index[i]);
        if (!hThread[i]) SystemError("L2249 CreateThread()");
    }
    WaitForRenderThreads();
    for (uint32_t i = 0; i < n; ++i)
        if (!plat::JoinThread(hThread[i])) SystemError("L2254 CloseHandle(hThread[i])");
}

}  // namespace quvarin
