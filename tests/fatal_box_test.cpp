// A fatal error on another thread than the main one while the main thread waits for that
// thread: the main thread shows the box, then the process ends with code 1.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "tests/test_support.h"
#include "walkthrough/app/system.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/ray_trace_frame.h"
#include "walkthrough/render/row_bands.h"

namespace quvarin {
namespace {

namespace hl = plat::headless;

constexpr const char* kText = "Out of memory on a worker.";
// A box that never shows leaves both threads waiting: the alarm ends the process instead.
constexpr unsigned kTimeLimitSeconds = 60;

std::thread::id g_mainThread;
bool OnMain() { return std::this_thread::get_id() == g_mainThread; }

[[noreturn]] void FailHere() { SystemError(kText, ENOMEM); }

// Band 0 or 1 on the calling thread waits until the worker holds the other band, which fails.
void FailOnBandWorker() {
    static std::atomic<bool> workerBusy{false};
    RunBands(2, 1,
             [](void*, int32_t) {
                 if (OnMain()) {
                     workerBusy.wait(false);
                     return;
                 }
                 workerBusy.store(true);
                 workerBusy.notify_all();
                 FailHere();
             },
             nullptr);
}

// One render thread fails at its first clock reading; the others finish their pixels.
void FailOnRenderThread() {
    static std::atomic<bool> failed{false};
    hl::SetTickHook([] {
        if (!OnMain() && !failed.exchange(true)) FailHere();
    });
    static std::vector<uint32_t> words;
    static std::vector<double> frame;
    g_iWidth = 64;
    g_iHeight = 16;
    g_iNumPixels = g_iWidth * g_iHeight;
    g_iCenterX = g_iWidth / 2 - 1;
    g_iCenterY = g_iHeight / 2 - 1;
    words.assign(static_cast<size_t>(g_iNumPixels + g_iWidth) + 1024, 0);
    frame.assign(3 * static_cast<size_t>(g_iNumPixels), kBlack);
    g_uXYbuf = words.data();
    g_float_frame_buf = frame.data();
    g_uLightMode = ID_LIGHT_RAYTRACE;
    g_FrameTimeMs = 0;
    g_uNumCPUs = 4;
    RayTraceFrame();
}

void FailOnJoinedThread() {
    plat::Thread* t = plat::StartThread([](void*) { FailHere(); }, nullptr);
    plat::JoinThread(t);
}

// The main thread takes messages while the thread fails.
void FailWhileTakingMessages() {
    plat::StartThread([](void*) { FailHere(); }, nullptr);
    for (;;) plat::PeekMessagePresent();
}

TEST(FatalBoxFromAnotherThreadDeath, MainThreadShowsItThenTheProcessEndsWithOne) {
    const struct {
        const char* wait;
        void (*run)();
    } cases[] = {
        {"the caller of RunBands waits for its bands", FailOnBandWorker},
        {"the main thread waits for the render threads", FailOnRenderThread},
        {"the main thread joins the thread", FailOnJoinedThread},
        {"the main thread takes messages", FailWhileTakingMessages},
    };
    const std::string shown = testing_support::BoxRegex(kText, ENOMEM) +
                              " caption \"Zarnuk's Quvarin\" icon error\n"
                              "open on the main thread\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        EXPECT_EXIT(
            {
                alarm(kTimeLimitSeconds);
                hl::Reset();
                g_mainThread = std::this_thread::get_id();
                hl::PrintBoxes(true);
                hl::SetBoxHook([] {
                    if (OnMain()) std::fprintf(stderr, "open on the main thread\n");
                });
                c.run();
                std::fprintf(stderr, "the main thread went on\n");
                std::_Exit(2);
            },
            testing::ExitedWithCode(1), shown);
    }
}

}  // namespace
}  // namespace quvarin
