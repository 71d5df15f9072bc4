// Render size, frame buffers, the memory bitmap and the presentation of a frame.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace quvarin {

extern double g_Antialiasing;
extern int32_t g_iWidth, g_iHeight, g_iNumPixels;
extern int32_t g_iCenterX, g_iCenterY;
extern int32_t g_iCenterXFx, g_iCenterYFx;
extern int32_t g_iClipXFx, g_iClipYFx;
extern int32_t g_iLastClientW, g_iLastClientH;
extern double g_LastAntialiasing;
extern uint8_t g_bHasClientArea;

extern uint32_t* g_uXYbuf;         // colour words 0x00RRGGBB, rows bottom-up
extern uint32_t* g_uZbuf;          // depth words of the raster modes
extern double* g_float_frame_buf;  // R, G, B of linear light per pixel
extern double* g_float_glare_buf;  // R, G, B per pixel

extern plat::Surface* g_hDDBitmap;
extern plat::Surface* g_hOldBitmap;
extern int8_t g_uRedraw;  // 0 nothing, 2 new frame, 1 or 3 overlay only

inline constexpr double kBlack = 3e-33;  // black in linear light: never 0

void ResizeFrameBuffers();
void UpdateFrameBitmap();
void DrawFrame();
// Stretched copy of the memory bitmap into a window context, shrunk by the antialiasing scale.
void CopyBitmapToWindow(plat::Context* dc);

}  // namespace quvarin
