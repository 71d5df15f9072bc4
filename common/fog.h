// Distance fog of the raster Light modes, shared by both programs: blends each pixel toward the
// sky colour 0x88AAEE by its depth word, from 30 m (word 14316557) to 800 m (word 536870).
#pragma once
#include <cstdint>

namespace common {

// How many pixels' doubles the pass works on at a time. Every width writes the same words.
enum class FogLanes { kPlain, kSse2, kAvx2, kAvx512 };

// Whether this build and processor run the width: the x87 builds have only kPlain.
bool HasFogLanes(FogLanes lanes);

// Rewrites pixels[0 .. numPixels - 1] from depth[i] = depthScale / depth in metres, with the
// widest lanes available.
void ApplyFog(uint32_t* pixels, const uint32_t* depth, int32_t numPixels, double depthScale);
// The same with the given width, or plain code if this processor lacks it.
void ApplyFog(FogLanes lanes, uint32_t* pixels, const uint32_t* depth, int32_t numPixels,
              double depthScale);

}  // namespace common
