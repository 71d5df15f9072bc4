#include "walkthrough/render/exposure.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>

#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/glare.h"
#include "walkthrough/render/path_tracer.h"
#include "walkthrough/render/ray_lanes.h"
#include "walkthrough/variant.h"

namespace quvarin {

namespace {

constexpr double kDitherStep = 1.0 / 1020;  // a quarter of one colour level

// The dither offset at (column, row), as a sum in this order.
double Dither(int32_t column, int32_t row) {
    double dither = 0;
    if (column % 2 != 0) dither += kDitherStep;
    if (row % 2 != column % 2) dither += 2 * kDitherStep;
    return dither;
}

const bool g_bToneLanes = CpuHasAvx2();

// Channel c of four pixels of R, G, B values.
QV_AVX2_INLINE __m256d Channel4(const double* rgb, int c) {
    return _mm256_setr_pd(rgb[c], rgb[3 + c], rgb[6 + c], rgb[9 + c]);
}

// DitheredColourWord of the eight pixels from an even column on, lane by lane the same steps.
QV_AVX2 void DitheredColourWords8(const double* rgb, double exposure, int32_t column,
                                  int32_t row, uint32_t* words) {
    const __m256d e = _mm256_set1_pd(exposure);
    const __m256d dither = _mm256_setr_pd(Dither(column, row), Dither(column + 1, row),
                                          Dither(column, row), Dither(column + 1, row));
    const __m256d one = _mm256_set1_pd(1), scale = _mm256_set1_pd(255);
    __m256i word = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c) {
        const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(Channel4(rgb, c), e));
        const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(Channel4(rgb + 12, c), e));
        const __m256 v = _mm256_set_m128(hi, lo);
        const __m256 root = _mm256_andnot_ps(_mm256_cmp_ps(v, _mm256_set1_ps(FLT_MIN), _CMP_LT_OQ),
                                             _mm256_mul_ps(v, _mm256_rsqrt_ps(v)));
        __m128i level[2];
        for (int half = 0; half < 2; ++half) {
            const __m128 r = half ? _mm256_extractf128_ps(root, 1) : _mm256_castps256_ps128(root);
            const __m256d d = _mm256_add_pd(_mm256_cvtps_pd(r), dither);
            const __m256d below = _mm256_cmp_pd(d, one, _CMP_LT_OQ);
            const __m256d clamped = _mm256_or_pd(_mm256_and_pd(below, d), _mm256_andnot_pd(below, one));
            level[half] = _mm256_cvttpd_epi32(_mm256_mul_pd(scale, clamped));
        }
        word = _mm256_or_si256(_mm256_slli_epi32(word, 8), _mm256_set_m128i(level[1], level[0]));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), word);
}

// The words of columns [x0, x1) of a row from their R, G, B values.
void DitheredColourRow(const double* rgb, int32_t x0, int32_t x1, int32_t row, double exposure,
                       uint32_t* words) {
    int32_t col = x0;
    if (g_bToneLanes)
        for (; col + 8 <= x1; col += 8)
            DitheredColourWords8(rgb + 3 * (col - x0), exposure, col, row, words + col);
    for (; col < x1; ++col)
        words[col] = DitheredColourWord(rgb + 3 * (col - x0), exposure, col, row);
}

}  // namespace

void AutoExposure(int32_t blockPixels) {
    double m = kBlack;
    const double inv = 1.0 / blockPixels;
    for (int32_t b = 0; b <= g_iNumPixels - blockPixels; b += blockPixels) {
        double sum[3] = {0, 0, 0};
        const double* p = g_float_frame_buf + 3 * static_cast<size_t>(b);
        for (int32_t i = 0; i < blockPixels; ++i)
            for (int c = 0; c < 3; ++c) sum[c] += p[3 * i + c];
        for (double s : sum) m = std::max(m, s * inv);
    }
    g_Exposure = 1 / m;
}

uint32_t DitheredColourWord(const double* rgb, double exposure, int32_t column, int32_t row) {
    const double dither = Dither(column, row);
    uint32_t word = 0;
    for (int c = 0; c < 3; ++c) {
        double v = ToneSqrt(rgb[c] * exposure) + dither;
        if (!(v < 1.0)) v = 1.0;
        word = word << 8 | static_cast<uint32_t>(static_cast<int>(v * 255));
    }
    return word;
}

void HighQualityExposure() {
    if (!kAccumulates || !g_bHQExposure) return;
    const int32_t width = g_iWidth;
    const double exposure = g_Exposure;
    ForLitRows(g_float_frame_buf, g_float_glare_buf, width, g_iHeight, exposure,
               [&](int32_t row, int32_t x0, int32_t x1, const double* colours) {
                   DitheredColourRow(colours, x0, x1, row, exposure,
                                     g_uXYbuf + static_cast<size_t>(row) * width);
               });
}

}  // namespace quvarin
