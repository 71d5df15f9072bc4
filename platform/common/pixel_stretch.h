// Stretched copies between 32-bit pixel images: nearest neighbour and exact area averaging.
// Header-only so that both backends scale pictures identically.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The destination pixels [x0, x1) x [y0, y1) of a copy that fall inside the image; false
// when the copy writes nothing.
inline bool CopySpan(const ConstImage& src, const Image& dst, const StretchRects& r, int& x0,
                     int& x1, int& y0, int& y1) {
    if (r.dw <= 0 || r.dh <= 0 || r.sw <= 0 || r.sh <= 0 || src.width <= 0 || src.height <= 0)
        return false;
    VisibleSpan(r.dx, r.dw, dst.width, x0, x1);
    VisibleSpan(r.dy, r.dh, dst.height, y0, y1);
    return x0 != x1 && y0 != y1;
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

// Integer shrink by kx x ky with the whole source rectangle inside the image (kx * ky <= 256):
// per destination row, column sums of red and blue (16-bit lanes) and green over the box.
template <int KX>
inline void BoxShrinkRows(const ConstImage& src, Image& dst, const StretchRects& r, int kx, int ky,
                          int x0, int x1, int y0, int y1) {
    if constexpr (KX != 0) kx = KX;
    const uint32_t n = static_cast<uint32_t>(kx * ky);
    const Divider div(n);
    const size_t cols = static_cast<size_t>(x1 - x0);
    std::vector<uint32_t> rb(cols), g(cols);
    for (int y = y0; y < y1; ++y) {
        std::fill(rb.begin(), rb.end(), 0u);
        std::fill(g.begin(), g.end(), 0u);
        const uint32_t* row = src.px + (r.sy + static_cast<ptrdiff_t>(y) * ky) * src.stride + r.sx +
                              static_cast<ptrdiff_t>(x0) * kx;
        for (int j = 0; j < ky; ++j, row += src.stride) {
            const uint32_t* p = row;
            for (size_t x = 0; x < cols; ++x, p += kx) {
                uint32_t a = 0, b = 0;
                for (int i = 0; i < kx; ++i) {
                    a += p[i] & 0x00FF00FFu;
                    b += p[i] & 0x0000FF00u;
                }
                rb[x] += a;
                g[x] += b;
            }
        }
        uint32_t* out = dst.px + (r.dy + y) * dst.stride + r.dx + x0;
        for (size_t x = 0; x < cols; ++x) {
            const uint32_t red = div((rb[x] >> 16) + n / 2);
            const uint32_t blue = div((rb[x] & 0xFFFFu) + n / 2);
            const uint32_t green = div((g[x] >> 8) + n / 2);
            out[x] = (red << 16) | (green << 8) | blue;
        }
    }
}

#ifdef __SSE2__
// Adds KX source pixels per destination pixel of one source row into 16-bit channel sums
// (four lanes per destination pixel: blue, green, red, top byte).
template <int KX>
inline void AddRowSse2(const uint32_t* src, uint16_t* acc, size_t cols) {
    const __m128i zero = _mm_setzero_si128();
    size_t x = 0;
    for (; x + 2 <= cols; x += 2) {
        __m128i a, b;
        if constexpr (KX == 2) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 2));
            a = _mm_unpacklo_epi8(p, zero);
            b = _mm_unpackhi_epi8(p, zero);
        } else {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 4));
            const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 4 + 4));
            a = _mm_add_epi16(_mm_unpacklo_epi8(p, zero), _mm_unpackhi_epi8(p, zero));
            b = _mm_add_epi16(_mm_unpacklo_epi8(q, zero), _mm_unpackhi_epi8(q, zero));
        }
        a = _mm_add_epi16(a, _mm_srli_si128(a, 8));
        b = _mm_add_epi16(b, _mm_srli_si128(b, 8));
        auto* out = reinterpret_cast<__m128i*>(acc + x * 4);
        _mm_storeu_si128(out, _mm_add_epi16(_mm_loadu_si128(out), _mm_unpacklo_epi64(a, b)));
    }
    for (; x < cols; ++x)
        for (int i = 0; i < KX; ++i)
            for (int c = 0; c < 4; ++c) acc[x * 4 + c] += (src[x * KX + i] >> (8 * c)) & 0xFF;
}

// The box filter for 2 or 4 columns per pixel and a power-of-two box (rounding is a shift).
template <int KX>
inline void BoxShrinkSse2(const ConstImage& src, Image& dst, const StretchRects& r, int ky,
                          int shift, int x0, int x1, int y0, int y1) {
    const size_t cols = static_cast<size_t>(x1 - x0);
    std::vector<uint16_t> acc(cols * 4 + 8);
    const __m128i half = _mm_set1_epi16(static_cast<short>(1 << (shift - 1)));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i keep = _mm_set1_epi32(0x00FFFFFF);
    for (int y = y0; y < y1; ++y) {
        std::fill(acc.begin(), acc.end(), uint16_t{0});
        const uint32_t* row = src.px + (r.sy + static_cast<ptrdiff_t>(y) * ky) * src.stride + r.sx +
                              static_cast<ptrdiff_t>(x0) * KX;
        for (int j = 0; j < ky; ++j, row += src.stride) AddRowSse2<KX>(row, acc.data(), cols);
        uint32_t* out = dst.px + (r.dy + y) * dst.stride + r.dx + x0;
        size_t x = 0;
        for (; x + 2 <= cols; x += 2) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&acc[x * 4]));
            v = _mm_srl_epi16(_mm_add_epi16(v, half), count);
            v = _mm_and_si128(_mm_packus_epi16(v, v), keep);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), v);
        }
        for (; x < cols; ++x) {
            uint32_t p = 0;
            for (int c = 0; c < 3; ++c)
                p |= static_cast<uint32_t>((acc[x * 4 + c] + (1 << (shift - 1))) >> shift) << (8 * c);
            out[x] = p;
        }
    }
}
#endif

inline void BoxShrink(const ConstImage& src, Image& dst, const StretchRects& r, int kx, int ky,
                      int x0, int x1, int y0, int y1) {
#ifdef __SSE2__
    const int n = kx * ky;
    if ((n & (n - 1)) == 0 && n <= 256) {
        int shift = 0;
        while ((1 << shift) < n) ++shift;
        if (kx == 2) return BoxShrinkSse2<2>(src, dst, r, ky, shift, x0, x1, y0, y1);
        if (kx == 4) return BoxShrinkSse2<4>(src, dst, r, ky, shift, x0, x1, y0, y1);
    }
#endif
    switch (kx) {
        case 2: return BoxShrinkRows<2>(src, dst, r, kx, ky, x0, x1, y0, y1);
        case 4: return BoxShrinkRows<4>(src, dst, r, kx, ky, x0, x1, y0, y1);
        default: return BoxShrinkRows<0>(src, dst, r, kx, ky, x0, x1, y0, y1);
    }
}

}  // namespace detail

// Nearest neighbour: destination pixel i takes the source pixel under its centre.
inline void StretchNearest(const ConstImage& src, Image& dst, const StretchRects& r) {
    int x0, x1, y0, y1;
    if (!detail::CopySpan(src, dst, r, x0, x1, y0, y1)) return;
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
    int x0, x1, y0, y1;
    if (!detail::CopySpan(src, dst, r, x0, x1, y0, y1)) return;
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
