// The per-frame work allocates nothing once the first frame of a scene has sized what it needs:
// building the scene, the frame terms and lane copy, the shading terms with the shadow casters,
// and the shading of paths. Every allocation of this program goes through the counting
// operators below, which can also be made to fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "walkthrough/render/path_tracer.h"
#include "walkthrough/render/ray_queries.h"
#include "tests/start_world.h"

namespace {
std::atomic<long> g_Allocations{0};
std::atomic<bool> g_bRefuse{false};  // every allocation fails while set

void* Allocate(std::size_t n, std::size_t align) {
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (g_bRefuse.load(std::memory_order_relaxed)) return nullptr;
    if (n == 0) n = 1;
    void* p = align > alignof(std::max_align_t)
                  ? std::aligned_alloc(align, (n + align - 1) / align * align)
                  : std::malloc(n);
    return p;
}
void* AllocateOrThrow(std::size_t n, std::size_t align) {
    void* p = Allocate(n, align);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
    return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace quvarin {
namespace {

// One frame's main-thread preparation and a fan of paths from the eye, on this thread.
void Frame(double yaw) {
    testing_support::BuildWorld({0, 1.7, 0}, yaw, 0.1);
    PrepareShadingTerms();
    PathTracerState st;
    BeginPathTracer(st, {12345u, 678u});
    for (int k = 0; k < 2000; ++k) {
        const double a = yaw + 0.0031 * k, b = 0.2 * std::sin(0.7 * k);
        TracePrimaryRay(st, {std::sin(a) * std::cos(b), std::sin(b), std::cos(a) * std::cos(b)});
    }
}

TEST(FrameAllocations, FramesAfterTheFirstAllocateNothing) {
    testing_support::SetStartState();
    g_bFlashlight = 1;
    // The first frame of the scene may size the lane copy; none after it allocates.
    Frame(0);
    const long before = g_Allocations.load();
    for (int f = 1; f < 4; ++f) Frame(0.8 * f);
    EXPECT_EQ(g_Allocations.load() - before, 0);
    g_bFlashlight = 0;
}

TEST(FrameAllocations, WithoutRoomForTheLaneCopyThePlainLoopAnswers) {
    testing_support::SetStartState();
    for (int k = 0; k < 300; ++k) qvCreateBox(k, 0, 2, 0.5, 0.5, 0.5);  // larger than any before
    g_EyePos = {10.2, 0.2, -3};
    g_bRefuse = true;
    PrepareFrameTerms();
    g_bRefuse = false;
    double dist;
    int id;
    uint8_t kind;
    EXPECT_FALSE(FindNearestHitLanes(-1, HIT_NONE, 0, g_EyePos, {0, 0, 1}, dist, id, kind));
    EXPECT_EQ(g_NearestHitSearch, &FindNearestHitReference);
    FindNearestHit(-1, HIT_NONE, 0, g_EyePos, {0, 0, 1}, dist, id, kind);
    EXPECT_EQ(dist, 5);
    EXPECT_EQ(kind, HIT_TRIANGLE);
    // With memory again the next frame builds the lanes.
    PrepareFrameTerms();
    EXPECT_EQ(FindNearestHitLanes(-1, HIT_NONE, 0, g_EyePos, {0, 0, 1}, dist, id, kind),
              __builtin_cpu_supports("avx2") != 0);
}

}  // namespace
}  // namespace quvarin
