/*
 * Blends distant pixels toward a fixed fog colour by depth word: pixels nearer than the near word
 * keep their colour, those beyond the far word take the fog colour, and those between mix linearly
 * with the distance depthScale / w.
 */
#include "walkthrough/render/fog.h"

#include "walkthrough/render/rasterizer.h"

namespace quvarin {

namespace {

constexpr uint32_t kNearWord = 14316557;  // 30 m
constexpr uint32_t kFarWord = 536870;     // 800 m
constexpr uint32_t kFogColor = 0x88AAEE;
constexpr double kPerMetre = 0.0012987012987012987;  // 1 / 770, the blend span

}  // namespace

void ApplyFog(uint32_t* pixels, const uint32_t* depth, int32_t numPixels, double depthScale) {
    for (int32_t i = 0; i < numPixels; ++i) {
        const uint32_t w = depth[i];
        if (w > kNearWord) continue;
        if (w < kFarWord) {
            pixels[i] = kFogColor;
            continue;
        }
        // At 30 m t is 0, and at 800 m it is 1.
        const double t = (depthScale / w - 30) * kPerMetre;
        // Odd-indexed pixels add 0.5 before rounding, dithering neighbours.
        const double d = (i & 1) ? 0.5 : 0;
        const uint32_t p = pixels[i];
        auto blend = [&](uint32_t channel, double fog) {
            return static_cast<uint32_t>(RoundHalfEven(channel * (1 - t) + fog * t + d));
        };
        pixels[i] = blend(p >> 16 & 255, 136) << 16 | blend(p >> 8 & 255, 170) << 8 |
                    blend(p & 255, 238);
    }
}

}  // namespace quvarin
