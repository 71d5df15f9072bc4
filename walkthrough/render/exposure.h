// Exposure of the linear frame: the automatic exposure and the high-quality finish.
#pragma once
#include <cstdint>

namespace quvarin {

// Sets g_Exposure to 1 / the largest channel mean over the complete blocks of `blockPixels`
// consecutive pixels of g_float_frame_buf.
void AutoExposure(int32_t blockPixels);

// When g_bHQExposure is set (and the build accumulates): rewrites all of g_uXYbuf from
// g_float_frame_buf with glare, through the square-root tone curve with a 2 x 2 ordered dither.
void HighQualityExposure();

// The colour word of an exposed linear colour at (column, row) of the high-quality finish.
uint32_t DitheredColourWord(const double* rgb, double exposure, int32_t column, int32_t row);

}  // namespace quvarin
