// Distance fog of the raster Light modes, shared by both programs: blends each pixel toward the
// sky colour 0x88AAEE by its depth word, from 30 m (word 14316557) to 800 m (word 536870).
#pragma once
#include <cstdint>

namespace common {

// Rewrites pixels[0 .. numPixels - 1] from depth[i] = depthScale / depth in metres.
void ApplyFog(uint32_t* pixels, const uint32_t* depth, int32_t numPixels, double depthScale);

}  // namespace common
