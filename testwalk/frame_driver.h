// One frame of the test walk-through: pacing and title statistics, then movement, rendering,
// upload, overlay and presentation.
#pragma once
#include <cstdint>

namespace testwalk {

extern int32_t g_FrameTimeMs;  // milliseconds between the last two frames, at most 100
extern uint32_t g_uLastFrameTime;
extern uint32_t g_uTitleTime;
extern uint32_t g_uStartTime;
extern uint32_t g_uFramesSinceTitle;
extern uint32_t g_uTotalFrames;
extern double g_LastFps;        // rate of the previous two-second window; negative: none yet
extern uint32_t g_uLastSecond;
extern uint8_t g_bNewSecond;    // 1 in the first frame of each wall-clock second

// Paces the frame, measures the frame time and writes the title statistics every 2 s.
void FrameTiming();
// Moves the viewer, renders, uploads, draws the overlay and presents.
void DoFrame();

// The title statistics line for these figures and the build's interlace factor.
void FormatTitle(char (&out)[200], double shown, double longRate, uint32_t seconds);

// The full frame's rendering between movement and upload: both worlds and the four Light
// modes. Only the deliverables that have the raster world define it.
void RenderFullFrame();

}  // namespace testwalk
