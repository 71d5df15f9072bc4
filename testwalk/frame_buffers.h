// Render size, the pixel and depth buffers and the memory bitmap of the test walk-through.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace testwalk {

extern double g_Antialiasing;  // supersampling factor per axis: 1, 2 or 4
extern int32_t g_iWidth, g_iHeight, g_iNumPixels;
extern int32_t g_iCenterX, g_iCenterY;
extern int32_t g_iCenterXFx, g_iCenterYFx;  // centres in 18.14 fixed point
extern int32_t g_iClipXFx, g_iClipYFx;      // the rasteriser's clip bounds

extern uint32_t* g_uXYbuf;  // colour words 0x00RRGGBB, rows bottom-up, one spare row + 1024 words
extern uint32_t* g_uZbuf;   // depth words: 429496736 / depth in metres; larger is nearer

extern plat::Surface* g_hDDBitmap;  // the frame bitmap, selected into g_hMemDC

// Depth scale of the depth words.
inline constexpr double kDepthScale = 429496736.0;

// Makes the buffers and the bitmap anew for the client size and g_Antialiasing.
void ResizeFrameBuffers();
// Frees the pixel and depth buffers (at exit).
void FreeFrameBuffers();

}  // namespace testwalk
