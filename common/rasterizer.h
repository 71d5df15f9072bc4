// The fixed-point triangle-strip rasteriser of the raster Light modes, shared by both programs.
// Each strip triangle is filled as a fan of digital lines from the points of its edge V1 -> V2
// to its first vertex V0, in 32-bit fixed point with 14 fraction bits and a depth word per pixel.
#pragma once
#include <bit>
#include <cstdint>

#include "common/box_corners.h"  // VTX_* bits

namespace common {

// The frame that the rasteriser and the fog pass draw into. Screen offsets are pixels from the
// centre pixel, x to the right and y up; rows are stored bottom-up.
struct RasterTarget {
    uint32_t* pixels;              // colour words 0x00RRGGBB
    uint32_t* depth;               // depth words S / z: larger is nearer, 1 where empty
    int32_t width, height;
    int32_t centerX, centerY;      // the centre pixel
    int32_t centerXFx, centerYFx;  // the same in fixed point
    int32_t clipXFx, clipYFx;      // clip bounds: one pixel inside the centre's
};

// What a covered pixel receives.
enum class PixelWrite : uint8_t {
    None,      // nothing is drawn
    Emission,  // an eighth of the colour added, saturating; no depth test
    Distance,  // the colour darkened with distance, where nearer than the stored word
    Normal,    // the colour as it stands, where nearer than the stored word
};

// What differs between the two programs' rasterisers.
struct RasterProfile {
    double depthScale;  // S of the depth words S / z
    double nearZ;       // a triangle with a vertex nearer than this vanishes whole
};
inline constexpr RasterProfile kQuvarinRaster = {429496729.40000004, 1.000000011920929};
inline constexpr RasterProfile kTestWalkRaster = {429496736.0, 1.0000000149011612};

struct StripOptions {
    PixelWrite write;
    bool fog;       // triangles with every vertex beyond 800 m are dropped
    bool twoSided;  // no culling by winding
    RasterProfile profile;
};

// Rounds to the nearest integer, halves to even: the low word of v + 1.5 * 2^52. |v| < 2^31.
inline int32_t RoundHalfEven(double v) {
    return static_cast<int32_t>(std::bit_cast<uint64_t>(v + 6755399441055744.0));
}

// One triangle after projection: screen x, y offsets and depth z of V0, V1, V2; V0's colour
// word holds the colour and the winding bits.
struct ScreenTriangle {
    uint32_t word;
    double x[3], y[3], z[3];
};

// Drop tests, then the fan. Writes nothing outside the target's buffers, whatever the input.
void DrawScreenTriangle(const ScreenTriangle& t, const RasterTarget& target,
                        const StripOptions& options);

// Calls f(j) for every strip triangle (j - 2, j - 1, j) among records 0 .. count - 1: a record
// that starts a strip ends no triangle, nor does the next one. Reads no record past the count.
template <class Record, class F>
void ForEachStripTriangle(const Record* db, int count, F&& f) {
    for (int j = 2; j < count; ++j) {
        if (db[j].uColor & VTX_STRIP_START) {
            ++j;
            continue;
        }
        f(j);
    }
}

// Draws every strip triangle of a projected vertex database. Record: a uint32_t uColor and a
// pos with doubles x, y, z (screen x, screen y, depth).
template <class Record>
void DrawTriangleStrips(const Record* db, int count, const RasterTarget& target,
                        const StripOptions& options) {
    if (options.write == PixelWrite::None) return;
    ForEachStripTriangle(db, count, [&](int j) {
        const Record& a = db[j - 2];
        const Record& b = db[j - 1];
        const Record& c = db[j];
        const ScreenTriangle t = {a.uColor,
                                  {a.pos.x, b.pos.x, c.pos.x},
                                  {a.pos.y, b.pos.y, c.pos.y},
                                  {a.pos.z, b.pos.z, c.pos.z}};
        DrawScreenTriangle(t, target, options);
    });
}

}  // namespace common
