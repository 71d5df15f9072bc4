// Flat shading of the Normal Light mode, shared by both programs: the colour of every one-sided
// strip triangle is scaled by the angle between its normal and the direction to the sun.
#pragma once
#include <cmath>
#include <cstdint>

#include "common/rasterizer.h"

namespace common {

// The factor runs from 0.1 (facing away) to 0.99 (facing the sun); single-precision values.
inline constexpr double kSunShadeScale = 0.4450000040233135;
inline constexpr double kSunShadeOffset = 0.5450000055134296;

// The word of V0 with its colour bytes shaded; the top byte stays. A word without a winding
// bit is returned unchanged. A triangle with no normal or no sun direction (zero area, V0 at
// the sun, positions out of range) takes the edge-on factor. Vec: doubles x, y, z.
template <class Vec>
uint32_t ShadeTowardSun(uint32_t word, const Vec& v0, const Vec& v1, const Vec& v2,
                        const Vec& sun) {
    auto sub = [](const Vec& p, const Vec& q) { return Vec{p.x - q.x, p.y - q.y, p.z - q.z}; };
    auto unit = [](Vec v) {
        const double r = 1 / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Vec{v.x * r, v.y * r, v.z * r};
    };
    Vec a, b;
    if (word & VTX_WIND_EVEN) {
        a = sub(v2, v0);
        b = sub(v1, v0);
    } else if (word & VTX_WIND_ODD) {
        a = sub(v1, v0);
        b = sub(v2, v0);
    } else {
        return word;
    }
    const Vec n = unit({a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x});
    const Vec l = unit(sub(sun, v0));
    double s = (n.x * l.x + n.y * l.y + n.z * l.z) * kSunShadeScale + kSunShadeOffset;
    if (std::isnan(s)) s = kSunShadeOffset;
    auto shade = [s](uint32_t byte) { return static_cast<uint32_t>(byte * s); };
    return (word & ~VTX_COLOR_MASK) | shade(word >> 16 & 255) << 16 |
           shade(word >> 8 & 255) << 8 | shade(word & 255);
}

// Shades every one-sided strip triangle among records 0 .. count - 1 in V0's colour word.
// Record: a uint32_t uColor and a pos with doubles x, y, z (world position).
template <class Record, class Vec>
void ShadeStripsTowardSun(Record* db, int count, const Vec& sun) {
    ForEachStripTriangle(db, count, [&](int j) {
        Record& v0 = db[j - 2];
        v0.uColor = ShadeTowardSun(v0.uColor, v0.pos, db[j - 1].pos, db[j].pos, sun);
    });
}

}  // namespace common
