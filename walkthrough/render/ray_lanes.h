// Lane forms of the ray queries of ray_queries.h, eight lanes with AVX-512, and the processor
// check that guards them.
//
// Exactness: every lane performs the same double operations in the same order as the plain
// routine (no fused multiply-add), so each lane's answer is bit for bit the plain one's.
#pragma once
#include <immintrin.h>

#include <cstdint>

#define QV_AVX2 __attribute__((target("avx2")))
#define QV_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#define QV_AVX512 __attribute__((target("avx2,avx512f")))
#define QV_AVX512_INLINE __attribute__((target("avx2,avx512f"), always_inline)) inline

namespace quvarin {

// What this processor offers.
bool CpuHasAvx2();
bool CpuHasAvx512();  // and AVX2

QV_AVX512_INLINE __m512d Negated(__m512d v) {
    return _mm512_castsi512_pd(
        _mm512_xor_si512(_mm512_castpd_si512(v), _mm512_set1_epi64(INT64_MIN)));
}

// a . b as the plain Dot: (ax bx + ay by) + az bz.
QV_AVX512_INLINE __m512d Dot8(__m512d ax, __m512d ay, __m512d az, __m512d bx, __m512d by,
                              __m512d bz) {
    return _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(ax, bx), _mm512_mul_pd(ay, by)),
                         _mm512_mul_pd(az, bz));
}

// The end of IntersectSphere from b = v . d and disc = b b - c: the lanes that hit at a positive
// distance, with that distance in t (the near root if positive, else the far one).
QV_AVX512_INLINE __mmask8 SphereRoots8(__m512d b, __m512d disc, __m512d& t) {
    const __m512d zero = _mm512_setzero_pd();
    const __m512d root = _mm512_maskz_sqrt_pd(0xFF, disc);
    const __m512d tNear = _mm512_sub_pd(Negated(b), root);
    const __m512d tFar = _mm512_sub_pd(root, b);
    const __mmask8 mNear = _mm512_cmp_pd_mask(tNear, zero, _CMP_GT_OQ);
    const __mmask8 mFar = _mm512_cmp_pd_mask(tFar, zero, _CMP_GT_OQ);
    t = _mm512_mask_blend_pd(mNear, tFar, tNear);
    return mNear | mFar;
}

// Eight strip triangles as IntersectTriangle reads them.
struct Triangles8 {
    __m512d e1x, e1y, e1z, e2x, e2y, e2z;
    __m512d bx, by, bz;  // base vertex j
    __m512d nx, ny, nz;
    __mmask8 oneSided;  // a winding bit culls the back
};

// IntersectTriangle of eight triangles and one ray from o along d: the lanes that hit at a
// positive distance, with that distance in t.
QV_AVX512_INLINE __mmask8 TriangleHits8(const Triangles8& r, __m512d ox, __m512d oy, __m512d oz,
                                        __m512d dx, __m512d dy, __m512d dz, __m512d& t) {
    const __m512d zero = _mm512_setzero_pd();
    const __m512d one = _mm512_set1_pd(1.0);
    // P = d x e2, det = e1 . P
    const __m512d px = _mm512_sub_pd(_mm512_mul_pd(dy, r.e2z), _mm512_mul_pd(dz, r.e2y));
    const __m512d py = _mm512_sub_pd(_mm512_mul_pd(dz, r.e2x), _mm512_mul_pd(dx, r.e2z));
    const __m512d pz = _mm512_sub_pd(_mm512_mul_pd(dx, r.e2y), _mm512_mul_pd(dy, r.e2x));
    const __m512d inv = _mm512_div_pd(one, Dot8(r.e1x, r.e1y, r.e1z, px, py, pz));
    // T = o - B, u = (T . P) inv
    const __m512d tx = _mm512_sub_pd(ox, r.bx);
    const __m512d ty = _mm512_sub_pd(oy, r.by);
    const __m512d tz = _mm512_sub_pd(oz, r.bz);
    const __m512d u = _mm512_mul_pd(Dot8(tx, ty, tz, px, py, pz), inv);
    // Q = T x e1, v = (d . Q) inv, t = (e2 . Q) inv
    const __m512d qx = _mm512_sub_pd(_mm512_mul_pd(ty, r.e1z), _mm512_mul_pd(tz, r.e1y));
    const __m512d qy = _mm512_sub_pd(_mm512_mul_pd(tz, r.e1x), _mm512_mul_pd(tx, r.e1z));
    const __m512d qz = _mm512_sub_pd(_mm512_mul_pd(tx, r.e1y), _mm512_mul_pd(ty, r.e1x));
    const __m512d v = _mm512_mul_pd(Dot8(dx, dy, dz, qx, qy, qz), inv);
    t = _mm512_mul_pd(Dot8(r.e2x, r.e2y, r.e2z, qx, qy, qz), inv);
    const __m512d dn = Dot8(dx, dy, dz, r.nx, r.ny, r.nz);
    __mmask8 reject = r.oneSided & _mm512_cmp_pd_mask(dn, zero, _CMP_GT_OQ);
    reject |= _mm512_cmp_pd_mask(u, zero, _CMP_LT_OQ);
    reject |= _mm512_cmp_pd_mask(u, one, _CMP_GT_OQ);
    reject |= _mm512_cmp_pd_mask(v, zero, _CMP_LT_OQ);
    reject |= _mm512_cmp_pd_mask(_mm512_add_pd(u, v), one, _CMP_GT_OQ);
    return ~reject & _mm512_cmp_pd_mask(t, zero, _CMP_GT_OQ);
}

}  // namespace quvarin
