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

// The clock moves on while the program works: a paced frame reads it once and sleeps the rest
// of the period; an unpaced one reads it again after the first reading.
TEST_F(Timing, PacedFramesDoNotReadTheClockAfterTheSleep) {
    static int readings = 0;
    hl::SetTickHook([] {
        ++readings;
        hl::AdvanceTick(1);
    });
    struct Case {
        uint32_t maxFps, period;
    };
    for (const Case& c : {Case{62, 16}, Case{67, 14}, Case{35, 28}}) {
        g_uMaxFps = c.maxFps;
        const uint32_t last = g_uLastFrameTime, slept = hl::SleptMs();
        hl::AdvanceTick(3);
        readings = 0;
        FrameTiming();
        EXPECT_EQ(readings, 1) << c.maxFps;
        EXPECT_EQ(hl::SleptMs() - slept, c.period - 4) << c.maxFps;  // read at last + 4
        EXPECT_EQ(g_FrameTimeMs, static_cast<int32_t>(c.period)) << c.maxFps;
        EXPECT_EQ(g_uLastFrameTime, last + c.period) << c.maxFps;
    }
    g_uMaxFps = 10000000;
    const uint32_t last = g_uLastFrameTime;
    hl::AdvanceTick(3);
    readings = 0;
    FrameTiming();
    EXPECT_EQ(readings, 2);
    EXPECT_EQ(g_FrameTimeMs, 5);
    EXPECT_EQ(g_uLastFrameTime, last + 5);
    hl::SetTickHook(nullptr);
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

// Each title shows the mean of this window's rate and the previous window's, the rate over the
// whole run and the whole seconds run.
TEST_F(Timing, TitlesAverageEachWindowWithThePreviousOne) {
    g_uMaxFps = 10000000;
    struct Case {
        uint32_t stepMs;  // frame time during this window
        double shown, longRate;
        unsigned seconds;
    };
    // Windows of 200 frames in 2010 ms, 101 in 2020 ms and 51 in 2040 ms: 99.50, 50 and 25 fps.
    const Case cases[] = {{10, 99.50, 99.502, 2}, {20, 74.75, 74.690, 4}, {40, 37.50, 57.990, 6}};
    for (const Case& c : cases) {
        const size_t titles = hl::Titles().size();
        while (hl::Titles().size() == titles) {
            hl::AdvanceTick(c.stepMs);
            FrameTiming();
        }
        const std::string t = hl::Titles().back();
        double shown = 0, longRate = 0;
        unsigned seconds = 0;
        ASSERT_EQ(std::sscanf(t.c_str(), "Zarnuk 3D test: %lf fps   %lf fps long   %u seconds run",
                              &shown, &longRate, &seconds),
                  3)
            << t;
        EXPECT_NEAR(shown, c.shown, 0.001) << t;
        EXPECT_NEAR(longRate, c.longRate, 0.0001) << t;
        EXPECT_EQ(seconds, c.seconds) << t;
    }
}

}  // namespace
}  // namespace testwalk
