// Start-up helpers, frame pacing, title statistics and frame buffers on the headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "tests/address_limit.h"
#include "tests/test_support.h"
#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/system.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/glare.h"

namespace quvarin {
namespace {

namespace hl = plat::headless;

// From state {0, 0} the multiply adds nothing, so the first draw leaves o at the added constant
// 2531011; the six expected values pin the whole output sequence from that state.
TEST(Rand2, FirstDrawsFromZeroState) {
    Rand2State st = {0, 0};
    const uint32_t expected[] = {1235, 247025, 1728203, 77988, 1331945, 377514};
    for (uint32_t e : expected) EXPECT_EQ(rand2(st), e);
    Rand2State first = {0, 0};
    rand2(first);
    EXPECT_EQ(first.s, 7u);
    EXPECT_EQ(first.o, 2531011u);
}

// With o at 1, a single draw does not carry o past zero, so the secondary word s must still hold
// 100.
TEST(Rand2, SecondaryWordChangesOnlyWhenMainWordPassesZero) {
    Rand2State st = {1, 100};
    rand2(st);
    EXPECT_EQ(st.s, 100u);
}

TEST(Rand2, SelfTest) {
    Rand2State st = kRand2SelfTestState;
    EXPECT_TRUE(Rand2SelfTest([&st] { return rand2(st); }));

    struct Case {
        const char* name;
        // A plain function pointer, so only captureless lambdas fit here; the stateful case below
        // keeps its state in a static variable instead.
        uint32_t (*draw)();
    };
    // Each generator must fail the self-test: one stuck at zero, one returning 2^21, and one
    // alternating between zero and 2^21 - 1.
    const Case failing[] = {
        {"never leaves zero", [] { return 0u; }},
        {"above one", [] { return 1u << 21; }},
        {"no middle window", [] {
             // This counter is static, so it lives across every call in the process. The draws
             // alternate between the two extremes and never land between them.
             static uint32_t i = 0;
             return (i++ % 2) ? 0u : (1u << 21) - 1;
         }},
    };
    for (const Case& c : failing) EXPECT_FALSE(Rand2SelfTest(c.draw)) << c.name;
}

// The child resets the headless backend and then runs CheckRand2 with a generator that never
// leaves zero. The process must end with the given message.
TEST(Rand2Death, FailedSelfTestIsFatal) {
    EXPECT_FATAL(
        {
            hl::Reset();
            CheckRand2([] { return 0u; });
        },
        "L3353 rand2() check failure.");
}

// The printed text must be exactly the string passed to SystemError.
TEST(SystemErrorDeath, ShowsCodeAndTextThenExitsWithOne) {
    EXPECT_FATAL(
        {
            hl::Reset();
            SystemError("L2249 CreateThread()");
        },
        "L2249 CreateThread()");
}

// One bright pixel amid a row this wide spreads over a radius of width / 8. At 80000 wide the
// transform's kernel grid takes 1.6 GB; at 20000 wide the few-source kernel takes 191 MB, and
// the transform's kernel grid 100 MB, its spectrum 50 MB more and its rows 301 MB once the
// grid is given back. Each room lets the allocations before the named one succeed.
TEST(SystemErrorDeath, AFailedGlareAllocationShowsNoMemory) {
    // Each case names the allocation expected to fail. It gives a glare function with the shared
    // signature, a picture width, and the megabytes the child may map beyond what it already uses.
    struct Case {
        const char* name;
        void (*glare)(const double*, double*, int32_t, int32_t, double);
        int32_t width;
        // Shifted left by 20 to turn megabytes into bytes, so 256 becomes 268435456.
        size_t roomMb;
    };
    const Case cases[] = {
        {"transform grid", AddGlareConvolved, 80000, 256},
        {"few-source kernel", AddGlare, 20000, 64},
        {"transform grid", AddGlareConvolved, 20000, 64},
        {"transform spectrum", AddGlareConvolved, 20000, 128},
        {"transform rows", AddGlareConvolved, 20000, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.width << " wide");
        // A single row of width pixels with three doubles each, so 20000 wide holds 60000 doubles.
        std::vector<double> frame(3 * static_cast<size_t>(c.width), 0.0), glare(frame.size(), 0.0);
        // Sets the red channel of the middle pixel, which is index 3 * (width / 2), to 100. That
        // makes it the one bright source.
        frame[3 * static_cast<size_t>(c.width / 2)] = 100;
        // The address-space limit is set inside the child, so only the dying process loses memory.
        // The expected outcome is ENOMEM and the glare message.
        EXPECT_FATAL_CODE(
            {
                hl::Reset();
                test_limits::LimitAddressSpace(c.roomMb << 20);
                c.glare(frame.data(), glare.data(), c.width, 1, 1);
            },
            ENOMEM, "No memory for the glare transform.");
    }
}

// A created main window with its buffers, as start-up leaves it.
class WindowFixture : public testing::Test {
protected:
    void SetUp() override { testing_support::OpenMainWindow(); }
    // Applies a client size through the window's own Size handling.
    void Resize(int w, int h) {
        // The new size reaches the window procedure only when the queued messages are dispatched,
        // so the drain must follow.
        hl::ResizeClient(w, h);
        DrainMessages();
    }
    void DrainMessages() {
        while (plat::PeekMessagePresent()) {
            plat::Message m;
            // A zero from GetMessage would end the loop as a quit, so the test fails here instead.
            ASSERT_NE(plat::GetMessage(m), 0);
            plat::DispatchMessage(m);
        }
    }
};

TEST_F(WindowFixture, CreationAppliesStartCommands) {
    EXPECT_EQ(g_hWnd, hl::MainWindow());
    EXPECT_EQ(g_uLightMode, uint32_t{ID_LIGHT_RAYTRACE});
    EXPECT_EQ(g_uMaxFps, 62u);
    EXPECT_EQ(g_Antialiasing, 1.0);
    EXPECT_EQ(g_bCompass, 0);
    for (uint32_t id : {ID_AA_NONE, ID_FPS_60, ID_LIGHT_RAYTRACE, ID_COMPASS_OFF})
        EXPECT_TRUE(hl::MenuChecked(id)) << id;
    for (uint32_t id : {ID_AA_2X2, ID_FPS_NOLIMIT, ID_LIGHT_EMISSION, ID_COMPASS_ON})
        EXPECT_FALSE(hl::MenuChecked(id)) << id;
    EXPECT_EQ(g_iWidth, 472);
    EXPECT_EQ(g_iHeight, 266);
    EXPECT_EQ(g_bmi.header.size, 40u);
    EXPECT_EQ(g_bmi.header.bitCount, 32);
    EXPECT_EQ(g_bmi.header.planes, 1);
}

// The centre is half the render side minus one. For example, 944 gives 471 and 5 gives 1. A
// one-pixel side gives -1.
TEST_F(WindowFixture, RenderSizeAndCentresFollowClientAndScale) {
    struct Case {
        int w, h;
        double scale;
        int width, height, cx, cy;
    };
    const Case cases[] = {
        {472, 266, 1, 472, 266, 235, 132}, {472, 266, 2, 944, 532, 471, 265},
        {472, 266, 4, 1888, 1064, 943, 531}, {5, 3, 1, 5, 3, 1, 0},
        {473, 267, 1, 473, 267, 235, 132},  {473, 267, 4, 1892, 1068, 945, 533},
        {1, 1, 1, 1, 1, -1, -1},
        // Large enough that several threads fill the floating-point frame, with a remainder.
        {1001, 701, 1, 1001, 701, 499, 349}, {1000, 700, 2, 2000, 1400, 999, 699},
    };
    for (const Case& c : cases) {
        g_Antialiasing = c.scale;
        Resize(c.w, c.h);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.scale);
        EXPECT_EQ(g_iWidth, c.width);
        EXPECT_EQ(g_iHeight, c.height);
        EXPECT_EQ(g_iNumPixels, c.width * c.height);
        EXPECT_EQ(g_iCenterX, c.cx);
        EXPECT_EQ(g_iCenterY, c.cy);
        // Both values are fixed point with 16384 to a unit. The clip line sits one unit below the
        // vertical centre.
        EXPECT_EQ(g_iCenterXFx, c.cx * 16384);
        EXPECT_EQ(g_iClipYFx, c.cy * 16384 - 16384);
        EXPECT_EQ(g_bmi.header.width, c.width);
        EXPECT_EQ(g_bmi.header.height, c.height);
        // Each of the four buffers must start on a 256-byte boundary.
        for (void* p : {static_cast<void*>(g_uXYbuf), static_cast<void*>(g_uZbuf),
                        static_cast<void*>(g_float_frame_buf),
                        static_cast<void*>(g_float_glare_buf)})
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
        // After a rebuild the pixel words are zero, and every channel of the floating-point frame
        // holds 3e-33.
        EXPECT_TRUE(std::all_of(g_uXYbuf, g_uXYbuf + g_iNumPixels, [](uint32_t v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(g_float_frame_buf, g_float_frame_buf + 3 * g_iNumPixels,
                                [](double v) { return v == 3e-33; }));
    }
    // Fill threads that do not start leave their parts to the main thread.
    hl::FailThreadStarts(true);
    // With every fill thread failing to start, the main thread must still fill the whole 1001 x
    // 702 frame.
    Resize(1001, 702);
    hl::FailThreadStarts(false);
    EXPECT_TRUE(std::all_of(g_float_frame_buf, g_float_frame_buf + 3 * g_iNumPixels,
                            [](double v) { return v == 3e-33; }));
}

using WindowFixtureDeathTest = WindowFixture;

// At scale 256 the render sides are 256 times the client sides. 256 x 256 gives 2^32 pixels, 256 x
// 128 gives 2^31, and 255 x 129 gives 65536 * 32895, just above 2^31.
TEST_F(WindowFixtureDeathTest, PixelCountBeyond32BitsIsAnAllocationFailure) {
    // A scale the menu does not offer reaches such render sizes from a small client picture.
    struct Case {
        int w, h;  // render size 256 times this
    };
    const Case cases[] = {{256, 256}, {256, 128}, {255, 129}};  // 2^32, 2^31, just above 2^31
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_FATAL_CODE(
            {
                g_Antialiasing = 256;
                Resize(c.w, c.h);
            },
            ENOMEM, "L2780 No memory for g_uXYbuf.");
    }
}

// The 4x4 command moves the menu check and rebuilds at four times 472 wide. Before the next frame
// it writes the waiting line at (10, 50).
TEST_F(WindowFixture, RebuildWritesWaitingTextAndHalftoneForScaledRenders) {
    const size_t before = hl::Texts().size();
    plat::SendMessage(g_hWnd, plat::Msg::Command, ID_AA_4X4, 0);
    EXPECT_TRUE(hl::MenuChecked(ID_AA_4X4));
    EXPECT_FALSE(hl::MenuChecked(ID_AA_NONE));
    ASSERT_EQ(hl::Texts().size(), before + 1);
    EXPECT_EQ(hl::Texts().back().text, "Waiting for the next frame...");
    EXPECT_EQ(hl::Texts().back().x, 10);
    EXPECT_EQ(hl::Texts().back().y, 50);
    EXPECT_EQ(g_iWidth, 1888);
}

// Minimising clears the client-area flag but frees nothing. Restoring sets the flag again with the
// same buffer and the same 472 width.
TEST_F(WindowFixture, MinimiseKeepsBuffersAndRestoreRebuildsNothing) {
    uint32_t* const pixels = g_uXYbuf;
    hl::Minimize();
    DrainMessages();
    EXPECT_EQ(g_bHasClientArea, 0);
    EXPECT_EQ(g_uXYbuf, pixels);
    hl::Restore();
    DrainMessages();
    EXPECT_EQ(g_bHasClientArea, 1);
    EXPECT_EQ(g_uXYbuf, pixels);
    EXPECT_EQ(g_iWidth, 472);
}

// A resize during accumulation only beeps. The width stays 472 and the buffer stays the same.
TEST_F(WindowFixture, ResizeWhileAccumulatingBeepsAndKeepsBuffers) {
    uint32_t* const pixels = g_uXYbuf;
    const unsigned beeps = hl::MessageBeeps();
    g_bAccumulate = 1;
    Resize(600, 300);
    EXPECT_EQ(hl::MessageBeeps(), beeps + 1);
    EXPECT_EQ(g_iWidth, 472);
    EXPECT_EQ(g_uXYbuf, pixels);
    // The scale command still moves its check while the buffers keep the old scale.
    plat::SendMessage(g_hWnd, plat::Msg::Command, ID_AA_2X2, 0);
    EXPECT_EQ(g_Antialiasing, 2.0);
    EXPECT_TRUE(hl::MenuChecked(ID_AA_2X2));
    EXPECT_EQ(g_iWidth, 472);
    g_bAccumulate = 0;
    Resize(600, 300);
    // Once accumulation stops, the same 600-wide resize applies the stored scale of 2, giving
    // 1200.
    EXPECT_EQ(g_iWidth, 1200);
}

// At 2x2 the 944 x 532 render is averaged into 472 x 266. Rows are stored bottom first, while the
// window's pixels are top first.
TEST_F(WindowFixture, FrameIsShrunkIntoTheWindowByAveraging) {
    // Columns alternate black and blue; the bottom render row (row 0) is red throughout.
    plat::SendMessage(g_hWnd, plat::Msg::Command, ID_AA_2X2, 0);
    // Odd pixels get blue 0xFE and even pixels black, so the columns alternate.
    for (int32_t p = 0; p < g_iNumPixels; ++p) g_uXYbuf[p] = (p % 2) ? 0x000000FEu : 0;
    // Overwrites render row 0, the bottom row, with red.
    std::fill_n(g_uXYbuf, g_iWidth, 0x00FE0000u);
    const unsigned presents = hl::Presents();
    // A nonzero g_uRedraw asks for a draw. DrawFrame presents exactly once and clears it.
    g_uRedraw = 2;
    DrawFrame();
    EXPECT_EQ(g_uRedraw, 0);
    EXPECT_EQ(hl::Presents(), presents + 1);
    int w = 0, h = 0;
    const std::vector<uint32_t> shown = hl::WindowPixels(&w, &h);
    ASSERT_EQ(w, 472);
    ASSERT_EQ(h, 266);
    // Blue is (0 + 0xFE) / 2 = 0x7F.
    EXPECT_EQ(shown[0], 0x0000007Fu);                      // top left: mean of black and blue
    // Bottom left: two red pixels over one black and one blue, rounded.
    EXPECT_EQ(shown[static_cast<size_t>(265) * 472], 0x007F0040u);
}

// Frame pacing on the headless clock, after a first frame at a clock edge.
class TimingFixture : public WindowFixture {
protected:
    // The timing globals are cleared, and the clock moves one millisecond at each hook call during
    // the first FrameTiming. That lets it wait for a clock edge, which it finds at 1003. The hook
    // is then removed, so later frames see only the time that Frame adds.
    void SetUp() override {
        WindowFixture::SetUp();
        g_uLastFrameTime = g_uStartTime = g_uTitleTime = 0;
        g_uFramesSinceTitle = g_uTotalFrames = 0;
        g_LastFps = -1.0;
        g_AnimTime = 0;
        g_bInactive = 0;
        hl::SetTick(1000);
        hl::SetTickHook([] { hl::AdvanceTick(1); });
        FrameTiming();
        hl::SetTickHook(nullptr);
    }
    // One frame that took `ms` of work before its timing step.
    double Frame(uint32_t ms) {
        hl::AdvanceTick(ms);
        FrameTiming();
        return g_FrameTimeMs;
    }
};

TEST_F(TimingFixture, FirstFrameStartsAtAClockEdgeWithZeroTime) {
    EXPECT_EQ(g_FrameTimeMs, 0.0);
    EXPECT_EQ(g_uLastFrameTime, 1003u);
    EXPECT_EQ(g_uStartTime, 1003u);
    EXPECT_EQ(g_uTotalFrames, 1u);
}

// With a limit of 62 the period is 16 ms, so 5 ms of work sleeps 11. A limit of 31 gives 32 ms,
// sleeping 27. 0x40000000 never sleeps. 250 ms of work counts as only 100. Animation time advances
// by the frame time in seconds.
TEST_F(TimingFixture, PacingByLimit) {
    struct Case {
        uint32_t maxFps, work;
        double frameTime;
        uint32_t slept;
    };
    const Case cases[] = {
        {62, 5, 16, 11}, {62, 16, 16, 0}, {62, 20, 20, 0}, {31, 5, 32, 27},
        {0x40000000, 5, 5, 0}, {0x40000000, 0, 0, 0}, {62, 250, 100, 0},
    };
    for (const Case& c : cases) {
        g_uMaxFps = c.maxFps;
        const uint32_t slept = hl::SleptMs();
        const double anim = g_AnimTime;
        EXPECT_EQ(Frame(c.work), c.frameTime) << c.maxFps << " " << c.work;
        EXPECT_EQ(hl::SleptMs() - slept, c.slept) << c.maxFps << " " << c.work;
        EXPECT_NEAR(g_AnimTime - anim, c.frameTime * 0.001, 1e-12);
    }
}

// The clock runs on during the sleep, yet the frame time is still the planned 16 ms rather than
// the measured time.
TEST_F(TimingFixture, AfterSleepingThePlannedTimeIsTaken) {
    g_uMaxFps = 62;
    hl::SetTickHook([] { hl::AdvanceTick(3); });  // the clock runs on while the program works
    Frame(0);
    hl::SetTickHook(nullptr);
    EXPECT_EQ(g_FrameTimeMs, 16.0);
}

// Two hundred 10 ms frames bring no title. The 201st, past 2000 ms, writes the first one, and 101
// frames of 20 ms write the second.
TEST_F(TimingFixture, TitleStatisticsOverTwoWindows) {
    g_uMaxFps = 0x40000000;
    const size_t titles = hl::Titles().size();
    for (int i = 0; i < 200; ++i) Frame(10);
    EXPECT_EQ(hl::Titles().size(), titles);
    Frame(10);
    ASSERT_EQ(hl::Titles().size(), titles + 1);
    EXPECT_EQ(hl::Titles().back(),
              "Zarnuk's Quvarin: 100.00 fps  100.000 long  2 sec.  25.00 full fps (i 4)");
    for (int i = 0; i < 101; ++i) Frame(20);
    ASSERT_EQ(hl::Titles().size(), titles + 2);
    EXPECT_EQ(hl::Titles().back(),
              "Zarnuk's Quvarin: 75.00 fps  74.938 long  4 sec.  18.75 full fps (i 4)");
}

// During accumulation every frame time is 0 and animation time stays still. Thirty 100 ms frames
// still produce one title.
TEST_F(TimingFixture, AccumulationFreezesFrameTimeButNotTitles) {
    g_uMaxFps = 0x40000000;
    g_bAccumulate = 1;
    const size_t titles = hl::Titles().size();
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(Frame(100), 0.0);
    }
    EXPECT_EQ(g_AnimTime, 0.0);
    EXPECT_EQ(hl::Titles().size(), titles + 1);
    g_bAccumulate = 0;
}

}  // namespace
}  // namespace quvarin
