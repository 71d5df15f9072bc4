// Frame pacing, the frame time and the title statistics.
#pragma once
#include <cstdint>

namespace quvarin {

extern double g_FrameTimeMs;  // 0 .. 100; 0 on the first frame and while accumulating
extern double g_AnimTime;     // seconds: sum of the frame times
extern uint32_t g_uLastFrameTime;
extern uint32_t g_uStartTime;
extern uint32_t g_uTitleTime;
extern uint32_t g_uFramesSinceTitle;
extern uint32_t g_uTotalFrames;
extern double g_LastFps;

void FrameTiming();

}  // namespace quvarin
