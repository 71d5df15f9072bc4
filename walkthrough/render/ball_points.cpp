#include "walkthrough/render/ball_points.h"

#include "walkthrough/render/ray_lanes.h"

namespace quvarin {

bool g_bForcePlainBallPoints = false;

namespace {

constexpr int kTries = BallPoints::kTries;
constexpr double kScale = 9.527210963826639e-07;  // 1.998 / (2^21 - 1)
constexpr double kHalfSide = 0.999;               // of the cube the coordinates fall in
constexpr double kRadius2 = 0.998001;             // 0.999^2

// The block's tries one after another. A try is three draws, kept when the point lies in the
// ball; its point is stored either way, so that no branch depends on the draws.
void DrawPlain(BallPoints& bp) {
    Rand2State r = bp.drawn;
    int n = bp.count;
    for (int t = 0; t < kTries; ++t) {
        const double a = rand2(r) * kScale - kHalfSide;
        const double b = rand2(r) * kScale - kHalfSide;
        const double c = rand2(r) * kScale - kHalfSide;
        bp.a[n] = a;
        bp.b[n] = b;
        bp.c[n] = c;
        bp.afterO[n] = r.o;
        bp.afterS[n] = r.s;
        n += !(a * a + b * b + c * c > kRadius2);
    }
    bp.count = n;
    bp.drawn = r;
}

// The generator's o after k draws from o0 is mul[k] o0 + add[k] (mod 2^32); the tables hold the
// a, b and c draws of the block's tries: k = 3 t + 1, 3 t + 2, 3 t + 3.
struct Jumps {
    alignas(64) uint32_t mul[3][kTries];
    alignas(64) uint32_t add[3][kTries];
};

constexpr Jumps MakeJumps() {
    Jumps j{};
    uint32_t m = 1, a = 0;
    for (int k = 1; k <= 3 * kTries; ++k) {
        m *= 214013u;
        a = a * 214013u + 2531011u;
        j.mul[(k - 1) % 3][(k - 1) / 3] = m;
        j.add[(k - 1) % 3][(k - 1) / 3] = a;
    }
    return j;
}

constexpr Jumps kJumps = MakeJumps();

// The sixteen tries side by side. s changes only on a draw from o == 0; a block in which o
// meets 0 is left to the plain tries.
QV_AVX512 void DrawLanes(BallPoints& bp) {
    const uint32_t o0 = bp.drawn.o;
    const __m512i o = _mm512_set1_epi32(static_cast<int>(o0));
    __m512i after[3];
    __mmask16 zero = 0;
    for (int k = 0; k < 3; ++k) {
        after[k] = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_load_si512(kJumps.mul[k]), o),
                                    _mm512_load_si512(kJumps.add[k]));
        zero |= _mm512_cmpeq_epi32_mask(after[k], _mm512_setzero_si512());
    }
    if (o0 == 0 || zero) {
        DrawPlain(bp);
        return;
    }
    const uint32_t s = bp.drawn.s;
    const __m512i sv = _mm512_set1_epi32(static_cast<int>(s));
    const __m512d scale = _mm512_set1_pd(kScale);
    const __m512d halfSide = _mm512_set1_pd(kHalfSide);
    __m512d coord[3][2];  // [a, b, c][tries 0-7, 8-15]
    for (int k = 0; k < 3; ++k) {
        // (The masked forms keep this compiler from warning about its undefined sources.)
        const __m512i draws = _mm512_maskz_srli_epi32(0xFFFF, _mm512_add_epi32(sv, after[k]), 11);
        const __m256i half[2] = {_mm512_maskz_extracti64x4_epi64(0xF, draws, 0),
                                 _mm512_maskz_extracti64x4_epi64(0xF, draws, 1)};
        for (int h = 0; h < 2; ++h) {
            const __m512d x = _mm512_maskz_cvtepi32_pd(0xFF, half[h]);
            coord[k][h] = _mm512_sub_pd(_mm512_mul_pd(x, scale), halfSide);
        }
    }
    __mmask8 in[2];
    for (int h = 0; h < 2; ++h) {
        const __m512d r2 = _mm512_add_pd(
            _mm512_add_pd(_mm512_mul_pd(coord[0][h], coord[0][h]),
                          _mm512_mul_pd(coord[1][h], coord[1][h])),
            _mm512_mul_pd(coord[2][h], coord[2][h]));
        in[h] = _mm512_cmp_pd_mask(r2, _mm512_set1_pd(kRadius2), _CMP_NGT_UQ);
    }
    const int at = bp.count;
    const int low = __builtin_popcount(in[0]);
    double* dst[3] = {bp.a + at, bp.b + at, bp.c + at};
    for (int k = 0; k < 3; ++k) {
        _mm512_mask_compressstoreu_pd(dst[k], in[0], coord[k][0]);
        _mm512_mask_compressstoreu_pd(dst[k] + low, in[1], coord[k][1]);
    }
    const __mmask16 kept = static_cast<__mmask16>(in[0] | in[1] << 8);
    _mm512_mask_compressstoreu_epi32(bp.afterO + at, kept, after[2]);
    _mm512_storeu_si512(bp.afterS + at, sv);
    bp.count = at + __builtin_popcount(kept);
    bp.drawn = {kJumps.mul[2][kTries - 1] * o0 + kJumps.add[2][kTries - 1], s};
}

const bool g_bLanes = CpuHasAvx512();

}  // namespace

void StartBallPoints(BallPoints& bp, Rand2State seed) {
    bp.next = bp.count = 0;
    bp.handedOut = 0;
    bp.drawn = seed;
}

void DrawBallPoints(BallPoints& bp) {
    if (bp.count + kTries > BallPoints::kCapacity) {  // the points left move to the front
        const int left = bp.count - bp.next;
        for (int i = 0; i < left; ++i) {
            const int from = bp.next + i;
            bp.a[i] = bp.a[from];
            bp.b[i] = bp.b[from];
            bp.c[i] = bp.c[from];
            bp.afterO[i] = bp.afterO[from];
            bp.afterS[i] = bp.afterS[from];
        }
        bp.next = 0;
        bp.count = left;
    }
    if (g_bLanes && !g_bForcePlainBallPoints)
        DrawLanes(bp);
    else
        DrawPlain(bp);
}

}  // namespace quvarin
