// Consecutive R, G, B pixels of a double frame taken apart into one register per channel, for
// the passes over whole frames (the glare sources' scan and the tone curve).
#pragma once
#include <immintrin.h>

#include "walkthrough/render/ray_lanes.h"

namespace quvarin {

// Lanes these passes take pixels in: 8 with AVX-512, 4 with AVX2, 0 for the plain loops.
int PixelLaneWidth();

// Tests only: while true, the passes take the plain loops / at most four lanes.
extern bool g_bForcePlainPixelLanes;
extern bool g_bForceAvx2PixelLanes;

// Channels of the four pixels at p (12 doubles), pixel i in lane i.
QV_AVX2_INLINE void Channels4(const double* p, __m256d ch[3]) {
    const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4), c = _mm256_loadu_pd(p + 8);
    // a = r0 g0 b0 r1, b = g1 b1 r2 g2, c = b2 r3 g3 b3
    ch[0] = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(a, b, 0b0100), c, 0b0010),
                                  _MM_SHUFFLE(1, 2, 3, 0));
    ch[1] = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(a, b, 0b1001), c, 0b0100),
                                  _MM_SHUFFLE(2, 3, 0, 1));
    ch[2] = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(a, b, 0b0010), c, 0b1001),
                                  _MM_SHUFFLE(3, 0, 1, 2));
}

// Channels of the eight pixels at p (24 doubles), pixel i in lane i.
QV_AVX512_INLINE void Channels8(const double* p, __m512d ch[3]) {
    const __m512d a = _mm512_loadu_pd(p), b = _mm512_loadu_pd(p + 8), c = _mm512_loadu_pd(p + 16);
    // Channel k of pixels 0-4 from a and b (value 3 i + k), then of pixels 5-7 from c.
    for (int k = 0; k < 3; ++k) {
        const __m512i fromAB = _mm512_setr_epi64(k, 3 + k, 6 + k, 9 + k, 12 + k, 15 + k, 0, 0);
        const __m512d ab = _mm512_permutex2var_pd(a, fromAB, b);
        const __m512i fromC = k == 0 ? _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 8 + 2, 8 + 5)
                                     : _mm512_setr_epi64(0, 1, 2, 3, 4, 8 + k - 1, 8 + k + 2,
                                                         8 + k + 5);
        ch[k] = _mm512_permutex2var_pd(ab, fromC, c);
    }
}

}  // namespace quvarin
