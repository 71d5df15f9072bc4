// Stretched copies between 32-bit pixel images: nearest neighbour and exact area averaging.
// Header-only so that both backends scale pictures identically.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace plat::pixels {

// A picture of 0x00RRGGBB words, top row first; stride in words.
struct Image {
    uint32_t* px;
    int width, height;
    ptrdiff_t stride;
};
struct ConstImage {
    const uint32_t* px;
    int width, height;
    ptrdiff_t stride;
};

// Source and destination rectangles of one stretched copy.
struct StretchRects {
    int dx, dy, dw, dh;
    int sx, sy, sw, sh;
};

namespace detail {

inline int Clamp(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// The destination pixels [first, last) of one axis that fall inside the image.
inline void VisibleSpan(int d, int dn, int size, int& first, int& last) {
    first = std::max(0, -d);
    last = std::min(dn, size - d);
    if (last < first) last = first;
}

// One axis of an area-averaging copy: for destination pixel i, the source pixels and their
// overlap weights. Coordinates are scaled so that a source pixel is dn long and a
// destination pixel sn long; the weights of one destination pixel sum to sn.
struct AxisWeights {
    std::vector<uint32_t> start;  // first entry of pixel i; start[n] is the end
    std::vector<int> index;       // source coordinate, clamped to the image
    std::vector<uint32_t> weight;
};

inline AxisWeights MakeAxisWeights(int s, int sn, int dn, int first, int last, int size) {
    AxisWeights a;
    a.start.reserve(static_cast<size_t>(last - first) + 1);
    for (int i = first; i < last; ++i) {
        a.start.push_back(static_cast<uint32_t>(a.index.size()));
        const int64_t lo = static_cast<int64_t>(i) * sn, hi = lo + sn;
        for (int64_t j = lo / dn; j * dn < hi; ++j) {
            const int64_t w = std::min((j + 1) * dn, hi) - std::max(j * dn, lo);
            if (w <= 0) continue;
            a.index.push_back(Clamp(s + static_cast<int>(j), size - 1));
            a.weight.push_back(static_cast<uint32_t>(w));
        }
    }
    a.start.push_back(static_cast<uint32_t>(a.index.size()));
    return a;
}

// Exact floor(x / n) for x < 2^16 and 0 < n <= 2^16 by one multiplication.
struct Divider {
    uint64_t m;
    explicit Divider(uint32_t n) : m((uint64_t{1} << 32) / n + 1) {}
    uint32_t operator()(uint32_t x) const { return static_cast<uint32_t>((x * m) >> 32); }
};

// Integer shrink by kx x ky with the whole source rectangle inside the image (kx * ky <= 256).
inline void BoxShrink(const ConstImage& src, Image& dst, const StretchRects& r, int kx, int ky,
                      int x0, int x1, int y0, int y1) {
    const uint32_t n = static_cast<uint32_t>(kx * ky);
    const Divider div(n);
    for (int y = y0; y < y1; ++y) {
        const uint32_t* rows = src.px + (r.sy + static_cast<ptrdiff_t>(y) * ky) * src.stride;
        uint32_t* out = dst.px + (r.dy + y) * dst.stride + r.dx;
        for (int x = x0; x < x1; ++x) {
            const uint32_t* p = rows + r.sx + static_cast<ptrdiff_t>(x) * kx;
            uint32_t rb = 0, g = 0;  // red and blue in 16-bit lanes; green in bits 8 .. 23
            for (int j = 0; j < ky; ++j, p += src.stride)
                for (int i = 0; i < kx; ++i) {
                    rb += p[i] & 0x00FF00FFu;
                    g += p[i] & 0x0000FF00u;
                }
            const uint32_t red = div((rb >> 16) + n / 2);
            const uint32_t blue = div((rb & 0xFFFFu) + n / 2);
            const uint32_t green = div((g >> 8) + n / 2);
            out[x] = (red << 16) | (green << 8) | blue;
        }
    }
}

}  // namespace detail

// Nearest neighbour: destination pixel i takes the source pixel under its centre.
inline void StretchNearest(const ConstImage& src, Image& dst, const StretchRects& r) {
    if (r.dw <= 0 || r.dh <= 0 || r.sw <= 0 || r.sh <= 0 || src.width <= 0 || src.height <= 0)
        return;
    int x0, x1, y0, y1;
    detail::VisibleSpan(r.dx, r.dw, dst.width, x0, x1);
    detail::VisibleSpan(r.dy, r.dh, dst.height, y0, y1);
    if (x0 == x1 || y0 == y1) return;
    auto pick = [](int s, int sn, int dn, int i, int size) {
        const int64_t c = (2 * static_cast<int64_t>(i) + 1) * sn / (2 * static_cast<int64_t>(dn));
        return detail::Clamp(s + static_cast<int>(c), size - 1);
    };
    std::vector<int> cols(static_cast<size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x) cols[x - x0] = pick(r.sx, r.sw, r.dw, x, src.width);
    const bool straight = r.sw == r.dw && r.sx + x0 >= 0 && r.sx + x1 <= src.width;
    for (int y = y0; y < y1; ++y) {
        const uint32_t* row = src.px + pick(r.sy, r.sh, r.dh, y, src.height) * src.stride;
        uint32_t* out = dst.px + (r.dy + y) * dst.stride + r.dx;
        if (straight) {
            std::memcpy(out + x0, row + r.sx + x0, sizeof(uint32_t) * (x1 - x0));
            continue;
        }
        for (int x = x0; x < x1; ++x) out[x] = row[cols[x - x0]];
    }
}

// Area averaging: each destination pixel is the mean of the source area it covers, every
// source pixel weighted by its overlap, rounded to nearest. An integer shrink is a plain box
// filter; equal sizes copy the pixels unchanged.
inline void StretchAverage(const ConstImage& src, Image& dst, const StretchRects& r) {
    if (r.dw <= 0 || r.dh <= 0 || r.sw <= 0 || r.sh <= 0 || src.width <= 0 || src.height <= 0)
        return;
    int x0, x1, y0, y1;
    detail::VisibleSpan(r.dx, r.dw, dst.width, x0, x1);
    detail::VisibleSpan(r.dy, r.dh, dst.height, y0, y1);
    if (x0 == x1 || y0 == y1) return;
    const bool inside =
        r.sx >= 0 && r.sy >= 0 && r.sx + r.sw <= src.width && r.sy + r.sh <= src.height;
    if (inside && r.sw % r.dw == 0 && r.sh % r.dh == 0) {
        const int kx = r.sw / r.dw, ky = r.sh / r.dh;
        if (kx == 1 && ky == 1) return StretchNearest(src, dst, r);
        if (kx * ky <= 256) return detail::BoxShrink(src, dst, r, kx, ky, x0, x1, y0, y1);
    }
    const detail::AxisWeights ax = detail::MakeAxisWeights(r.sx, r.sw, r.dw, x0, x1, src.width);
    const detail::AxisWeights ay = detail::MakeAxisWeights(r.sy, r.sh, r.dh, y0, y1, src.height);
    const uint64_t total = static_cast<uint64_t>(r.sw) * static_cast<uint64_t>(r.sh);
    for (int y = y0; y < y1; ++y) {
        uint32_t* out = dst.px + (r.dy + y) * dst.stride + r.dx;
        const uint32_t yb = ay.start[y - y0], ye = ay.start[y - y0 + 1];
        for (int x = x0; x < x1; ++x) {
            const uint32_t xb = ax.start[x - x0], xe = ax.start[x - x0 + 1];
            uint64_t red = 0, green = 0, blue = 0;
            for (uint32_t j = yb; j < ye; ++j) {
                const uint32_t* row = src.px + ay.index[j] * src.stride;
                uint64_t rr = 0, gg = 0, bb = 0;
                for (uint32_t i = xb; i < xe; ++i) {
                    const uint32_t p = row[ax.index[i]];
                    const uint64_t w = ax.weight[i];
                    rr += ((p >> 16) & 0xFF) * w;
                    gg += ((p >> 8) & 0xFF) * w;
                    bb += (p & 0xFF) * w;
                }
                red += rr * ay.weight[j];
                green += gg * ay.weight[j];
                blue += bb * ay.weight[j];
            }
            out[x] = static_cast<uint32_t>(((red + total / 2) / total) << 16 |
                                           ((green + total / 2) / total) << 8 |
                                           ((blue + total / 2) / total));
        }
    }
}

}  // namespace plat::pixels
