// A small raster frame with guard words around its buffers, and a vertex record of the earlier
// program's layout, for the tests of the shared rasteriser and fog pass.
#pragma once
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "common/rasterizer.h"
#include "common/vec3d.h"

namespace quvarin::testing_support {

using common::RasterTarget;
using common::Vec3d;
using common::VTX_STRIP_START;

// Colour word and position only: 32 bytes, as the earlier program stores a vertex.
struct SmallRecord {
    uint32_t uColor;
    Vec3d pos;
};
static_assert(sizeof(SmallRecord) == 32);

using Offset = std::pair<int, int>;  // pixels from the centre pixel, x right, y up

class GuardedFrame {
public:
    static constexpr uint32_t kGuard = 0xDEADBEEF;
    static constexpr int kGuardWords = 4096;

    GuardedFrame(int32_t width, int32_t height)
        : pixelStore_(Size(width, height), kGuard), depthStore_(Size(width, height), kGuard) {
        target.width = width;
        target.height = height;
        target.centerX = width / 2 - 1;
        target.centerY = height / 2 - 1;
        target.centerXFx = target.centerX << 14;
        target.centerYFx = target.centerY << 14;
        target.clipXFx = target.centerXFx - 16384;
        target.clipYFx = target.centerYFx - 16384;
        target.pixels = pixelStore_.data() + kGuardWords;
        target.depth = depthStore_.data() + kGuardWords;
        Clear();
    }

    // Pixels 0 and depth words 1, as a raster frame starts.
    void Clear() {
        for (int i = 0; i < NumPixels(); ++i) {
            target.pixels[i] = 0;
            target.depth[i] = 1;
        }
    }
    int32_t NumPixels() const { return target.width * target.height; }
    uint32_t& Pixel(Offset o) { return target.pixels[Index(o)]; }
    uint32_t& Depth(Offset o) { return target.depth[Index(o)]; }

    // Offsets of the pixels that are no longer 0.
    std::set<Offset> Written() const {
        std::set<Offset> s;
        for (int i = 0; i < NumPixels(); ++i)
            if (target.pixels[i] != 0)
                s.insert({i % target.width - target.centerX, i / target.width - target.centerY});
        return s;
    }
    bool GuardsIntact() const {
        for (const auto* store : {&pixelStore_, &depthStore_}) {
            for (int i = 0; i < kGuardWords; ++i)
                if ((*store)[i] != kGuard || store->rbegin()[i] != kGuard) return false;
        }
        return true;
    }

    RasterTarget target = {};

private:
    static size_t Size(int32_t w, int32_t h) { return static_cast<size_t>(w) * h + 2 * kGuardWords; }
    int Index(Offset o) const {
        return (target.centerY + o.second) * target.width + target.centerX + o.first;
    }
    std::vector<uint32_t> pixelStore_, depthStore_;
};

// One strip of records: the first carries the strip start and the given bits and colour.
inline std::vector<SmallRecord> Strip(uint32_t word, std::initializer_list<Vec3d> points) {
    std::vector<SmallRecord> v;
    for (const Vec3d& p : points) v.push_back({v.empty() ? word | VTX_STRIP_START : word, p});
    return v;
}

}  // namespace quvarin::testing_support
