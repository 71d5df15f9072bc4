#include "common/fog.h"

#include "common/rasterizer.h"

namespace common {

namespace {

constexpr uint32_t kNearWord = 14316557;  // 30 m
constexpr uint32_t kFarWord = 536870;     // 800 m
constexpr uint32_t kFogColor = 0x88AAEE;
constexpr double kPerMetre = 0.0012987012987012987;  // 1 / 770, the blend span

inline void FogPixel(uint32_t* pixels, const uint32_t* depth, int32_t i, double depthScale) {
    const uint32_t w = depth[i];
    if (w > kNearWord) return;
    if (w < kFarWord) {
        pixels[i] = kFogColor;
        return;
    }
    const double t = (depthScale / w - 30) * kPerMetre;
    const double d = (i & 1) ? 0.5 : 0;
    const uint32_t p = pixels[i];
    auto blend = [&](uint32_t channel, double fog) {
        return static_cast<uint32_t>(RoundHalfEven(channel * (1 - t) + fog * t + d));
    };
    pixels[i] = blend(p >> 16 & 255, 136) << 16 | blend(p >> 8 & 255, 170) << 8 |
                blend(p & 255, 238);
}

}  // namespace

void ApplyFog(uint32_t* pixels, const uint32_t* depth, int32_t numPixels, double depthScale) {
    constexpr int32_t kRun = 8;
    int32_t i = 0;
    for (; i + kRun <= numPixels; i += kRun) {
        uint32_t any = 0;  // below the far word only if every word is
        for (int32_t k = 0; k < kRun; ++k) any |= depth[i + k];
        if (any < kFarWord) {
            for (int32_t k = 0; k < kRun; ++k) pixels[i + k] = kFogColor;
            continue;
        }
        for (int32_t k = 0; k < kRun; ++k) FogPixel(pixels, depth, i + k, depthScale);
    }
    for (; i < numPixels; ++i) FogPixel(pixels, depth, i, depthScale);
}

}  // namespace common
