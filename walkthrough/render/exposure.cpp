/*
 * Turns the linear frame into colour words. AutoExposure picks a scale from the frame's brightest
 * block of pixels. HighQualityExposure passes every row through a square root, a 2 x 2 ordered
 * dither and a clamp into g_uXYbuf. DitheredColourWord does one pixel, the AVX2 and AVX-512
 * kernels do eight at a time, and DitheredColourRow picks between them.
 */
#include "walkthrough/render/exposure.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>

#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/glare.h"
#include "walkthrough/render/path_tracer.h"
#include "walkthrough/render/pixel_lanes.h"
#include "walkthrough/variant.h"

namespace quvarin {

namespace {

constexpr double kDitherStep = 1.0 / 1020;  // a quarter of one colour level

// The dither offset at (column, row), as a sum in this order.
double Dither(int32_t column, int32_t row) {
    // Odd columns add one step, and rows whose parity differs from the column's add two, so the 2
    // x 2 cell holds 0, 3, 2 and 1 steps: (1, 0) gives 1/1020 + 2/1020 = 3/1020.
    double dither = 0;
    if (column % 2 != 0) dither += kDitherStep;
    if (row % 2 != column % 2) dither += 2 * kDitherStep;
    return dither;
}

// DitheredColourWord of the eight pixels from `column` on, lane by lane the same steps.
QV_AVX2 void DitheredColourWords8Avx2(const double* rgb, double exposure, int32_t column,
                                      int32_t row, uint32_t* words) {
    const __m256d e = _mm256_set1_pd(exposure);
    // Columns two apart share a dither, so alternating column and column + 1 covers each group of
    // four pixels.
    const __m256d dither = _mm256_setr_pd(Dither(column, row), Dither(column + 1, row),
                                          Dither(column, row), Dither(column + 1, row));
    const __m256d one = _mm256_set1_pd(1), scale = _mm256_set1_pd(255);
    __m256d lo[3], hi[3];
    Channels4(rgb, lo);
    Channels4(rgb + 12, hi);
    __m256i word = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c) {
        const __m256 v = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_mul_pd(hi[c], e)),
                                         _mm256_cvtpd_ps(_mm256_mul_pd(lo[c], e)));
        // v times rsqrt(v) approximates the square root; lanes below FLT_MIN, zero included, are
        // forced to 0 because rsqrt(0) is infinite and 0 times infinity would give NaN.
        const __m256 root = _mm256_andnot_ps(_mm256_cmp_ps(v, _mm256_set1_ps(FLT_MIN), _CMP_LT_OQ),
                                             _mm256_mul_ps(v, _mm256_rsqrt_ps(v)));
        __m128i level[2];
        for (int half = 0; half < 2; ++half) {
            const __m128 r = half ? _mm256_extractf128_ps(root, 1) : _mm256_castps256_ps128(root);
            const __m256d d = _mm256_add_pd(_mm256_cvtps_pd(r), dither);
            const __m256d below = _mm256_cmp_pd(d, one, _CMP_LT_OQ);
            // Lanes not below 1, NaN among them, take 1, as the scalar clamp does.
            const __m256d clamped = _mm256_or_pd(_mm256_and_pd(below, d), _mm256_andnot_pd(below, one));
            level[half] = _mm256_cvttpd_epi32(_mm256_mul_pd(scale, clamped));
        }
        // Each channel shifts the earlier ones up a byte, so after red, green and blue a lane
        // reads 0x00RRGGBB; level[0] holds pixels 0 to 3.
        word = _mm256_or_si256(_mm256_slli_epi32(word, 8), _mm256_set_m128i(level[1], level[0]));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), word);
}

QV_AVX512 void DitheredColourWords8Avx512(const double* rgb, double exposure, int32_t column,
                                          int32_t row, uint32_t* words) {
    const __m512d e = _mm512_set1_pd(exposure);
    const double d0 = Dither(column, row), d1 = Dither(column + 1, row);
    const __m512d dither = _mm512_setr_pd(d0, d1, d0, d1, d0, d1, d0, d1);
    const __m512d one = _mm512_set1_pd(1), scale = _mm512_set1_pd(255);
    __m512d ch[3];
    Channels8(rgb, ch);
    __m256i word = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c) {
        const __m256 v = _mm512_maskz_cvtpd_ps(0xFF, _mm512_mul_pd(ch[c], e));
        const __m256 root = _mm256_andnot_ps(_mm256_cmp_ps(v, _mm256_set1_ps(FLT_MIN), _CMP_LT_OQ),
                                             _mm256_mul_ps(v, _mm256_rsqrt_ps(v)));
        const __m512d d = _mm512_add_pd(_mm512_maskz_cvtps_pd(0xFF, root), dither);
        const __m512d clamped =
            _mm512_mask_blend_pd(_mm512_cmp_pd_mask(d, one, _CMP_LT_OQ), one, d);
        word = _mm256_or_si256(_mm256_slli_epi32(word, 8),
                               _mm512_maskz_cvttpd_epi32(0xFF, _mm512_mul_pd(scale, clamped)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), word);
}

// The words of columns [x0, x1) of a row from their R, G, B values.
void DitheredColourRow(const double* rgb, int32_t x0, int32_t x1, int32_t row, double exposure,
                       uint32_t* words) {
    const int lanes = PixelLaneWidth();
    // A lane width of 8 selects AVX-512, any other non-zero width AVX2, and 0 leaves only the
    // scalar loop.
    auto words8 = lanes == 8 ? DitheredColourWords8Avx512 : DitheredColourWords8Avx2;
    int32_t col = x0;
    if (lanes != 0)
        for (; col + 8 <= x1; col += 8)
            words8(rgb + 3 * (col - x0), exposure, col, row, words + col);
    for (; col < x1; ++col)
        words[col] = DitheredColourWord(rgb + 3 * (col - x0), exposure, col, row);
}

}  // namespace

void AutoExposure(int32_t blockPixels) {
    // Starting from kBlack keeps m above zero, so the exposure stays finite on a black frame; a
    // trailing partial block is skipped. Example: block means (0.2, 0.5, 0.1) give m = 0.5 and
    // exposure 2.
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
        // The negated test also sends NaN to 1; a value of 1.0 becomes 255, and 0.5 truncates to
        // 127.
        if (!(v < 1.0)) v = 1.0;
        word = word << 8 | static_cast<uint32_t>(static_cast<int>(v * 255));
    }
    return word;
}

void HighQualityExposure() {
    if (!kAccumulates || !g_bHQExposure) return;
    const int32_t width = g_iWidth;
    const double exposure = g_Exposure;
    // ForLitRows hands over each row first as it stands, then again with glare added for rows
    // within glare reach, so the later words overwrite the first.
    ForLitRows(g_float_frame_buf, g_float_glare_buf, width, g_iHeight, exposure,
               [&](int32_t row, int32_t x0, int32_t x1, const double* colours) {
                   DitheredColourRow(colours, x0, x1, row, exposure,
                                     g_uXYbuf + static_cast<size_t>(row) * width);
               });
}

}  // namespace quvarin
