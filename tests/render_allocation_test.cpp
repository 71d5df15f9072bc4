// A ray-traced frame allocates nothing on its render threads, thread 0's partial display of the
// picture included, also on the first frame after the buffers are rebuilt. This program counts
// the allocations that threads other than the main one make.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform/headless/headless.h"
#include "tests/test_support.h"
#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/system.h"
#include "walkthrough/render/ray_trace_frame.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<unsigned> g_offMainAllocations{0};
std::thread::id g_mainThread;

void Count() {
    if (g_counting.load(std::memory_order_relaxed) && std::this_thread::get_id() != g_mainThread)
        g_offMainAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void* operator new(std::size_t n) {
    Count();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t n, std::align_val_t a) {
    Count();
    const size_t align = static_cast<size_t>(a);
    if (void* p = std::aligned_alloc(align, (std::max<size_t>(n, 1) + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}

namespace quvarin {
namespace {

namespace hl = plat::headless;

TEST(RenderThreads, AllocateNothingWhileThreadZeroShowsEveryPass) {
    testing_support::OpenMainWindow();
    for (uint32_t i = 0; i < kMaxThreads; ++i) g_Rand2Seeds[i] = {1000u + 7919u * i, 17u + i};
    g_uNumCPUs = 4;
    g_bHQExposure = 0;
    g_FrameTimeMs = 16;
    g_CamPos = {0, 1.7, 0};
    g_Pitch = g_Yaw = g_Roll = 0;
    qvResetScene();
    UpdateScene();
    hl::SetTickHook([] { hl::AdvanceTick(200); });
    g_mainThread = std::this_thread::get_id();

    // At the start-up size, then after a rebuild at four times the pixels.
    for (uint32_t antialiasing : {ID_AA_NONE, ID_AA_2X2}) {
        plat::SendMessage(g_hWnd, plat::Msg::Command, antialiasing, 0);
        const unsigned shown = hl::Presents();
        g_offMainAllocations = 0;
        g_counting = true;
        RayTraceFrame();
        RayTraceFrame();
        g_counting = false;
        EXPECT_EQ(hl::Presents() - shown, 2u * 7) << antialiasing;
        EXPECT_EQ(g_offMainAllocations.load(), 0u) << antialiasing;
    }
    hl::SetTickHook(nullptr);
}

}  // namespace
}  // namespace quvarin
