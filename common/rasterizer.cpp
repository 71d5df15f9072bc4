#include "common/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace common {

namespace {

constexpr int32_t kOne = 16384;  // one pixel in fixed point
constexpr double kFar = 800;
constexpr uint32_t kDistanceBase = 14316557;  // depth word at 30 m
constexpr int32_t kDistanceSpan = 500000;     // depth words per brightness step

// Fixed-point coordinates and their differences stay within this, so that no sum or step of
// the set-up and the lines leaves 32 bits; triangles reaching beyond are dropped.
constexpr double kFixedLimit = 2147418112.0;  // 2^31 - 2^16

// A fixed-point position with its depth word.
struct FixedPoint {
    int32_t x, y, w;
};

// A line end in the line's own axes: a along its major axis, b along the minor one.
struct LineEnd {
    int32_t a, b, w;
};

int32_t Narrow(int64_t v) { return static_cast<int32_t>(v); }

// Draws one digital line from p to the apex, both in major/minor axes, clipped to |a| <= clipA
// and |b| <= clipB. put(a, b, w) writes one pixel.
template <class Put>
void DrawLine(LineEnd p, LineEnd apex, int32_t clipA, int32_t clipB, Put put) {
    int32_t da = apex.a - p.a, db = apex.b - p.b, dw = apex.w - p.w;
    LineEnd l0 = p, l1 = apex;
    if (da < 0) {
        std::swap(l0, l1);
        da = -da;
        db = -db;
        dw = -dw;
    }
    const int32_t n = (da + kOne) >> 14;
    const int32_t db1 = db >= 0 ? db + kOne : db - kOne;  // the slope as if one pixel longer
    const int32_t bstep = db1 / n;
    const int32_t wstep = dw / n;
    const int64_t span = int64_t{da} + kOne;

    // The minor axis: cut the ends to the band |b| <= clipB.
    if (db >= 0) {
        if (l1.b < -clipB) return;
        if (l1.b > clipB) {
            if (bstep == 0) return;
            l1.a = Narrow(l1.a + (int64_t{l1.b} - clipB) * -kOne / bstep);
        }
        if (l0.b > clipB) return;
        if (l0.b < -clipB) {
            if (bstep == 0) return;
            const int64_t q = (int64_t{-clipB} - l0.b) * span / db1;
            l0.a = Narrow(l0.a + q);
            l0.w = Narrow(l0.w + (q >> 14) * wstep);
            l0.b = -clipB;
        }
    } else {
        if (l1.b > clipB) return;
        if (l1.b < -clipB) {
            if (bstep == 0) return;
            l1.a = Narrow(l1.a + (int64_t{-clipB} - l1.b) * -kOne / -int64_t{bstep});
        }
        if (l0.b < -clipB) return;
        if (l0.b > clipB) {
            if (bstep == 0) return;
            const int64_t q = (int64_t{l0.b} - clipB) * span / -int64_t{db1};
            l0.a = Narrow(l0.a + q);
            l0.w = Narrow(l0.w + (q >> 14) * wstep);
            l0.b = clipB;
        }
    }
    // The major axis: whole pixels off the near end, the far end cut.
    if (l1.a > clipA) l1.a = clipA;
    if (l0.a < -clipA) {
        const int64_t k = (int64_t{-clipA} - l0.a) >> 14;
        l0.b = Narrow(l0.b + k * bstep);
        l0.w = Narrow(l0.w + k * wstep);
        l0.a = -clipA;
    }
    // Wrapping 32-bit steps, as the fixed-point words run.
    uint32_t b = static_cast<uint32_t>(l0.b), w = static_cast<uint32_t>(l0.w);
    for (int32_t a = l0.a; a <= l1.a; a += kOne) {
        put(a, b, w);
        b += static_cast<uint32_t>(bstep);
        w += static_cast<uint32_t>(wstep);
    }
}

// The fan of one triangle: lines from V1 and every whole-pixel step after it along the edge
// V1 -> V2 (short of V2) to the apex V0. write(index, w) writes one pixel.
template <class Write>
void DrawFan(FixedPoint apex, FixedPoint v1, FixedPoint v2, const RasterTarget& t, Write write) {
    const uint32_t width = static_cast<uint32_t>(t.width);
    const uint32_t height = static_cast<uint32_t>(t.height);
    const uint32_t cx = static_cast<uint32_t>(t.centerXFx), cy = static_cast<uint32_t>(t.centerYFx);
    auto put = [&](uint32_t x, uint32_t y, uint32_t w) {
        const uint32_t row = (cy + y) >> 14, column = (cx + x) >> 14;
        if (row < height && column < width) write(row * width + column, w);
    };
    auto line = [&](FixedPoint p) {
        const int32_t dx = apex.x - p.x, dy = apex.y - p.y;
        if (std::abs(dx) >= std::abs(dy)) {
            DrawLine({p.x, p.y, p.w}, {apex.x, apex.y, apex.w}, t.clipXFx, t.clipYFx,
                     [&](int32_t a, uint32_t b, uint32_t w) { put(static_cast<uint32_t>(a), b, w); });
        } else {
            DrawLine({p.y, p.x, p.w}, {apex.y, apex.x, apex.w}, t.clipYFx, t.clipXFx,
                     [&](int32_t a, uint32_t b, uint32_t w) { put(b, static_cast<uint32_t>(a), w); });
        }
    };

    const int32_t dX = v2.x - v1.x, dY = v2.y - v1.y, dW = v2.w - v1.w;
    const bool xMajor = std::abs(dX) > std::abs(dY);
    const int32_t n = (xMajor ? std::abs(dX) : std::abs(dY)) >> 14;
    FixedPoint step = {0, 0, 0};
    if (xMajor) step.x = dX >= 0 ? kOne : -kOne;
    else step.y = dY >= 0 ? kOne : -kOne;
    if (n > 0) {  // else the edge is shorter than a pixel and the walk ends after one line
        if (xMajor) step.y = dY / n;
        else step.x = dX / n;
        step.w = dW / n;
    }
    const int32_t end = xMajor ? v2.x : v2.y;
    const int32_t majorStep = xMajor ? step.x : step.y;
    FixedPoint p = v1;
    for (;;) {
        line(p);
        p = {p.x + step.x, p.y + step.y, p.w + step.w};
        const int32_t major = xMajor ? p.x : p.y;
        if (majorStep > 0 ? major >= end : major <= end) return;
    }
}

// The pixel writes of the three modes.
struct EmissionWrite {
    uint32_t* pixels;
    uint32_t r, g, b;  // eighths of the colour's channels
    void operator()(uint32_t i, uint32_t) const {
        const uint32_t p = pixels[i];
        pixels[i] = std::min(255u, (p >> 16 & 255) + r) << 16 |
                    std::min(255u, (p >> 8 & 255) + g) << 8 | std::min(255u, (p & 255) + b);
    }
};

struct DistanceWrite {
    uint32_t* pixels;
    uint32_t* depth;
    uint32_t r, g, b;
    void operator()(uint32_t i, uint32_t w) const {
        if (w <= depth[i]) return;
        depth[i] = w;
        const int64_t level = (int64_t{w} - kDistanceBase) / kDistanceSpan;
        const uint32_t k = static_cast<uint32_t>(std::clamp<int64_t>(level, 30, 255));
        pixels[i] = (r * k / 255) << 16 | (g * k / 255) << 8 | (b * k / 255);
    }
};

struct NormalWrite {
    uint32_t* pixels;
    uint32_t* depth;
    uint32_t color;
    void operator()(uint32_t i, uint32_t w) const {
        if (w <= depth[i]) return;
        pixels[i] = color;
        depth[i] = w;
    }
};

bool AllAbove(const double v[3], double limit) {
    return v[0] > limit && v[1] > limit && v[2] > limit;
}
bool AllBelow(const double v[3], double limit) {
    return v[0] < limit && v[1] < limit && v[2] < limit;
}

// The fixed-point coordinates, times 16384, fit the line arithmetic (NaN does not).
bool FitsFixedPoint(const double f[3]) {
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(f[i]) <= kFixedLimit)) return false;
    return std::fabs(f[0] - f[1]) <= kFixedLimit && std::fabs(f[0] - f[2]) <= kFixedLimit &&
           std::fabs(f[1] - f[2]) <= kFixedLimit;
}

}  // namespace

void DrawScreenTriangle(const ScreenTriangle& t, const RasterTarget& target,
                        const StripOptions& options) {
    const double cx = target.centerX, cy = target.centerY;
    if (AllAbove(t.x, cx) || AllBelow(t.x, -cx) || AllAbove(t.y, cy) || AllBelow(t.y, -cy))
        return;
    if (options.fog && AllAbove(t.z, kFar)) return;
    const double nearZ = options.profile.nearZ;
    if (!(t.z[0] >= nearZ && t.z[1] >= nearZ && t.z[2] >= nearZ)) return;  // NaN too
    if (!options.twoSided) {
        const double cross =
            (t.x[1] - t.x[0]) * (t.y[2] - t.y[1]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[1]);
        if (((t.word & VTX_WIND_EVEN) && cross <= 0) || ((t.word & VTX_WIND_ODD) && cross >= 0))
            return;
    }

    const double fx[3] = {t.x[0] * kOne, t.x[1] * kOne, t.x[2] * kOne};
    const double fy[3] = {t.y[0] * kOne, t.y[1] * kOne, t.y[2] * kOne};
    if (!FitsFixedPoint(fx) || !FitsFixedPoint(fy)) return;
    int32_t w[3];
    for (int i = 0; i < 3; ++i)  // z >= nearZ > 1, so each word is below S
        w[i] = static_cast<int32_t>(static_cast<uint32_t>(options.profile.depthScale / t.z[i]));
    const FixedPoint apex = {RoundHalfEven(fx[0]), RoundHalfEven(fy[0]), w[0]};
    const FixedPoint v1 = {static_cast<int32_t>(fx[1]), static_cast<int32_t>(fy[1]), w[1]};
    const FixedPoint v2 = {static_cast<int32_t>(fx[2]), static_cast<int32_t>(fy[2]), w[2]};

    const uint32_t c = t.word & VTX_COLOR_MASK;
    const uint32_t r = c >> 16, g = c >> 8 & 255, b = c & 255;
    switch (options.write) {
        case PixelWrite::Emission:
            DrawFan(apex, v1, v2, target, EmissionWrite{target.pixels, r >> 3, g >> 3, b >> 3});
            break;
        case PixelWrite::Distance:
            DrawFan(apex, v1, v2, target, DistanceWrite{target.pixels, target.depth, r, g, b});
            break;
        case PixelWrite::Normal:
            DrawFan(apex, v1, v2, target, NormalWrite{target.pixels, target.depth, c});
            break;
        case PixelWrite::None:
            break;
    }
}

}  // namespace common
