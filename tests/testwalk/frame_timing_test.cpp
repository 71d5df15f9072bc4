// Frame pacing: the period of each limit, the frame time, the long-stall limit, the new second.
#include <gtest/gtest.h>

#include "tests/testwalk/testwalk_support.h"

namespace testwalk {
namespace {

namespace hl = plat::headless;

class Timing : public testing::Test {
protected:
    void SetUp() override {
        testing_support::OpenWindow(40, 30, 1);
        testing_support::SetStartState();
        hl::SetTick(5000);
        FrameTiming();  // the first call of the process starts the clocks
        g_uLastFrameTime = g_uTitleTime = g_uStartTime = 5000;
        g_uFramesSinceTitle = g_uTotalFrames = 0;
        g_LastFps = -1;
        g_uLastSecond = 5;
        hl::SetTick(5000);
    }
};

TEST_F(Timing, PacedFramesTakeExactlyThePeriod) {
    struct Case {
        uint32_t maxFps, period;
    };
    for (const Case& c : {Case{62, 16}, Case{67, 14}, Case{35, 28}}) {
        g_uMaxFps = c.maxFps;
        const uint32_t last = g_uLastFrameTime;
        hl::AdvanceTick(3);
        FrameTiming();
        EXPECT_EQ(g_FrameTimeMs, static_cast<int32_t>(c.period)) << c.maxFps;
        EXPECT_EQ(g_uLastFrameTime, last + c.period);
    }
    g_uMaxFps = 10000000;  // no limit: no sleep, the clock's time
    const uint32_t slept = hl::SleptMs();
    hl::AdvanceTick(3);
    FrameTiming();
    EXPECT_EQ(hl::SleptMs(), slept);
    EXPECT_EQ(g_FrameTimeMs, 3);
}

TEST_F(Timing, AStallCountsAsOneHundredMilliseconds) {
    hl::AdvanceTick(5000);
    FrameTiming();
    EXPECT_EQ(g_FrameTimeMs, 100);
    g_bInactive = 1;  // an inactive window sleeps 100 ms first
    const uint32_t slept = hl::SleptMs();
    FrameTiming();
    EXPECT_GE(hl::SleptMs() - slept, 100u);
    EXPECT_EQ(g_FrameTimeMs, 100);
}

TEST_F(Timing, NewSecondForOneFrame) {
    g_uMaxFps = 10000000;
    hl::SetTick(6999);
    FrameTiming();
    hl::SetTick(7000);
    FrameTiming();
    EXPECT_EQ(g_bNewSecond, 1);
    hl::SetTick(7010);
    FrameTiming();
    EXPECT_EQ(g_bNewSecond, 0);
}

TEST_F(Timing, FirstTitleAveragesTheWindowWithItself) {
    g_uMaxFps = 10000000;
    const size_t titles = hl::Titles().size();
    for (int i = 0; i < 300; ++i) {
        hl::AdvanceTick(7);
        FrameTiming();
    }
    ASSERT_GT(hl::Titles().size(), titles);
    const std::string t = hl::Titles()[titles];
    double shown = 0, longRate = 0, full = 0;
    unsigned seconds = 0, n = 0;
    ASSERT_EQ(std::sscanf(t.c_str(),
                          "Zarnuk 3D test: %lf fps   %lf fps long   %u seconds run   %lf full fps (i %u)",
                          &shown, &longRate, &seconds, &full, &n),
              5)
        << t;
    EXPECT_NEAR(shown, 1000.0 / 7, 0.5);
    EXPECT_EQ(seconds, 2u);
    EXPECT_EQ(n, static_cast<unsigned>(kVariant.interlace));
    EXPECT_NEAR(full, shown / kVariant.interlace, 0.01);
}

}  // namespace
}  // namespace testwalk
