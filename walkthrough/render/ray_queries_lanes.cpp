// FindNearestHit four spheres or four triangles at a time with AVX2. Each lane performs the
// same double operations in the same order as the plain loop (no fused multiply-add), so the
// distances are bit for bit the same; ties go to the lower index as in the plain loop.
#include "walkthrough/render/ray_queries_lanes.h"

#include <immintrin.h>

#include "walkthrough/render/ray_queries.h"

namespace quvarin {

namespace {

struct alignas(32) SphereBlock {
    double ox[4], oy[4], oz[4], c0[4];  // camera terms
    double cx[4], cy[4], cz[4], r2[4];
    double id[4];                        // -1 in unused lanes
};

struct alignas(32) TriangleBlock {
    double e1x[4], e1y[4], e1z[4];
    double e2x[4], e2y[4], e2z[4];
    double bx[4], by[4], bz[4];  // base vertex j
    double nx[4], ny[4], nz[4];
    double oneSided[4];          // all bits set when a winding bit culls the back
    double id[4];                // j; -1 in unused lanes
};

constexpr int kMaxSphereBlocks = (kSDBSize + 3) / 4;
constexpr int kMaxTriangleBlocks = (kVDBSize + 3) / 4;

SphereBlock g_SphereLanes[kMaxSphereBlocks];
TriangleBlock g_TriangleLanes[kMaxTriangleBlocks];
int g_nSphereBlocks = 0;
int g_nTriangleBlocks = 0;
int g_LaneSDBcount = -1;  // database counts the blocks were built from
int g_LaneVDBcount = -1;
bool g_bLanesCurrent = false;

bool DetectAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool g_bHasAvx2 = DetectAvx2();

// Unused lanes never hit: c0 = +inf and r2 = -inf make disc -inf (or NaN); zero edges make
// det 0 and t NaN.
void ClearSphereLane(SphereBlock& b, int l) {
    b.ox[l] = b.oy[l] = b.oz[l] = 0;
    b.c0[l] = __builtin_inf();
    b.cx[l] = b.cy[l] = b.cz[l] = 0;
    b.r2[l] = -__builtin_inf();
    b.id[l] = -1;
}

void ClearTriangleLane(TriangleBlock& b, int l) {
    b.e1x[l] = b.e1y[l] = b.e1z[l] = 0;
    b.e2x[l] = b.e2y[l] = b.e2z[l] = 0;
    b.bx[l] = b.by[l] = b.bz[l] = 0;
    b.nx[l] = b.ny[l] = b.nz[l] = 0;
    b.oneSided[l] = 0;
    b.id[l] = -1;
}

double AllBits(bool on) {
    const uint64_t bits = on ? ~uint64_t{0} : 0;
    return __builtin_bit_cast(double, bits);
}

// Lane minimum: the smallest distance, at equal distances the lowest id.
void ReduceLanes(__m256d best, __m256d bestId, double& t, double& id)
    __attribute__((target("avx2")));
void ReduceLanes(__m256d best, __m256d bestId, double& t, double& id) {
    alignas(32) double bt[4], bi[4];
    _mm256_store_pd(bt, best);
    _mm256_store_pd(bi, bestId);
    t = bt[0];
    id = bi[0];
    for (int l = 1; l < 4; ++l) {
        if (bt[l] < t || (bt[l] == t && bi[l] < id)) {
            t = bt[l];
            id = bi[l];
        }
    }
}

__attribute__((target("avx2"))) void NearestHitAvx2(int prevId, uint8_t prevKind,
                                                     int useOrigin, Vec3d o, Vec3d d,
                                                     double& dist, int& id, uint8_t& kind) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d dx = _mm256_set1_pd(d.x), dy = _mm256_set1_pd(d.y), dz = _mm256_set1_pd(d.z);
    const __m256d ox = _mm256_set1_pd(o.x), oy = _mm256_set1_pd(o.y), oz = _mm256_set1_pd(o.z);

    // Spheres.
    __m256d best = _mm256_set1_pd(kMissDistance);
    __m256d bestId = _mm256_set1_pd(-1.0);
    const __m256d skipSphere = _mm256_set1_pd(prevKind == HIT_SPHERE ? prevId : -2.0);
    for (int k = 0; k < g_nSphereBlocks; ++k) {
        const SphereBlock& s = g_SphereLanes[k];
        __m256d vx, vy, vz, c;
        if (useOrigin == 0) {
            vx = _mm256_load_pd(s.ox);
            vy = _mm256_load_pd(s.oy);
            vz = _mm256_load_pd(s.oz);
            c = _mm256_load_pd(s.c0);
        } else {
            vx = _mm256_sub_pd(ox, _mm256_load_pd(s.cx));
            vy = _mm256_sub_pd(oy, _mm256_load_pd(s.cy));
            vz = _mm256_sub_pd(oz, _mm256_load_pd(s.cz));
            c = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(vx, vx), _mm256_mul_pd(vy, vy)),
                              _mm256_mul_pd(vz, vz));
            c = _mm256_sub_pd(c, _mm256_load_pd(s.r2));
        }
        const __m256d b = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(vx, dx), _mm256_mul_pd(vy, dy)), _mm256_mul_pd(vz, dz));
        const __m256d disc = _mm256_sub_pd(_mm256_mul_pd(b, b), c);
        if (_mm256_movemask_pd(_mm256_cmp_pd(disc, zero, _CMP_GE_OQ)) == 0) continue;
        const __m256d root = _mm256_sqrt_pd(disc);
        const __m256d tNear = _mm256_sub_pd(_mm256_xor_pd(b, signBit), root);
        const __m256d tFar = _mm256_sub_pd(root, b);
        const __m256d mNear = _mm256_cmp_pd(tNear, zero, _CMP_GT_OQ);
        const __m256d mFar = _mm256_cmp_pd(tFar, zero, _CMP_GT_OQ);
        const __m256d t = _mm256_blendv_pd(tFar, tNear, mNear);
        const __m256d ids = _mm256_load_pd(s.id);
        __m256d take = _mm256_and_pd(_mm256_or_pd(mNear, mFar), _mm256_cmp_pd(t, best, _CMP_LT_OQ));
        take = _mm256_andnot_pd(_mm256_cmp_pd(ids, skipSphere, _CMP_EQ_OQ), take);
        best = _mm256_blendv_pd(best, t, take);
        bestId = _mm256_blendv_pd(bestId, ids, take);
    }
    double sphereT, sphereId;
    ReduceLanes(best, bestId, sphereT, sphereId);

    // Triangles.
    best = _mm256_set1_pd(kMissDistance);
    bestId = _mm256_set1_pd(-1.0);
    const __m256d skipTriangle = _mm256_set1_pd(prevKind == HIT_TRIANGLE ? prevId : -2.0);
    for (int k = 0; k < g_nTriangleBlocks; ++k) {
        const TriangleBlock& r = g_TriangleLanes[k];
        const __m256d e1x = _mm256_load_pd(r.e1x), e1y = _mm256_load_pd(r.e1y),
                      e1z = _mm256_load_pd(r.e1z);
        const __m256d e2x = _mm256_load_pd(r.e2x), e2y = _mm256_load_pd(r.e2y),
                      e2z = _mm256_load_pd(r.e2z);
        // P = d x e2, det = e1 . P
        const __m256d px = _mm256_sub_pd(_mm256_mul_pd(dy, e2z), _mm256_mul_pd(dz, e2y));
        const __m256d py = _mm256_sub_pd(_mm256_mul_pd(dz, e2x), _mm256_mul_pd(dx, e2z));
        const __m256d pz = _mm256_sub_pd(_mm256_mul_pd(dx, e2y), _mm256_mul_pd(dy, e2x));
        const __m256d det = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(e1x, px), _mm256_mul_pd(e1y, py)), _mm256_mul_pd(e1z, pz));
        const __m256d inv = _mm256_div_pd(one, det);
        // T = o - B, u = (T . P) inv
        const __m256d tx = _mm256_sub_pd(ox, _mm256_load_pd(r.bx));
        const __m256d ty = _mm256_sub_pd(oy, _mm256_load_pd(r.by));
        const __m256d tz = _mm256_sub_pd(oz, _mm256_load_pd(r.bz));
        const __m256d u = _mm256_mul_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(tx, px), _mm256_mul_pd(ty, py)),
                          _mm256_mul_pd(tz, pz)),
            inv);
        // Q = T x e1, v = (d . Q) inv, t = (e2 . Q) inv
        const __m256d qx = _mm256_sub_pd(_mm256_mul_pd(ty, e1z), _mm256_mul_pd(tz, e1y));
        const __m256d qy = _mm256_sub_pd(_mm256_mul_pd(tz, e1x), _mm256_mul_pd(tx, e1z));
        const __m256d qz = _mm256_sub_pd(_mm256_mul_pd(tx, e1y), _mm256_mul_pd(ty, e1x));
        const __m256d v = _mm256_mul_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, qx), _mm256_mul_pd(dy, qy)),
                          _mm256_mul_pd(dz, qz)),
            inv);
        const __m256d t = _mm256_mul_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(e2x, qx), _mm256_mul_pd(e2y, qy)),
                          _mm256_mul_pd(e2z, qz)),
            inv);
        const __m256d dn = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(dx, _mm256_load_pd(r.nx)),
                          _mm256_mul_pd(dy, _mm256_load_pd(r.ny))),
            _mm256_mul_pd(dz, _mm256_load_pd(r.nz)));
        __m256d reject = _mm256_and_pd(_mm256_cmp_pd(dn, zero, _CMP_GT_OQ),
                                       _mm256_load_pd(r.oneSided));
        reject = _mm256_or_pd(reject, _mm256_cmp_pd(u, zero, _CMP_LT_OQ));
        reject = _mm256_or_pd(reject, _mm256_cmp_pd(u, one, _CMP_GT_OQ));
        reject = _mm256_or_pd(reject, _mm256_cmp_pd(v, zero, _CMP_LT_OQ));
        reject = _mm256_or_pd(reject, _mm256_cmp_pd(_mm256_add_pd(u, v), one, _CMP_GT_OQ));
        const __m256d ids = _mm256_load_pd(r.id);
        __m256d take = _mm256_and_pd(_mm256_cmp_pd(t, zero, _CMP_GT_OQ),
                                     _mm256_cmp_pd(t, best, _CMP_LT_OQ));
        take = _mm256_andnot_pd(reject, take);
        take = _mm256_andnot_pd(_mm256_cmp_pd(ids, skipTriangle, _CMP_EQ_OQ), take);
        best = _mm256_blendv_pd(best, t, take);
        bestId = _mm256_blendv_pd(bestId, ids, take);
    }
    double triangleT, triangleId;
    ReduceLanes(best, bestId, triangleT, triangleId);

    if (triangleT < sphereT) {
        dist = triangleT;
        id = static_cast<int>(triangleId);
        kind = HIT_TRIANGLE;
    } else {
        dist = sphereT;
        id = static_cast<int>(sphereId);
        kind = HIT_SPHERE;
    }
}

}  // namespace

void BuildLanes() {
    const int nSpheres = g_sDBcount;
    g_nSphereBlocks = (nSpheres + 3) / 4;
    for (int i = 0; i < g_nSphereBlocks * 4; ++i) {
        SphereBlock& b = g_SphereLanes[i / 4];
        const int l = i % 4;
        if (i >= nSpheres) {
            ClearSphereLane(b, l);
            continue;
        }
        const SphereRecord& s = g_sDB[i];
        b.ox[l] = s.oc.x;
        b.oy[l] = s.oc.y;
        b.oz[l] = s.oc.z;
        b.c0[l] = s.c0;
        b.cx[l] = s.center.x;
        b.cy[l] = s.center.y;
        b.cz[l] = s.center.z;
        b.r2[l] = s.radius2;
        b.id[l] = i;
    }

    int n = 0;
    if (g_vDBcount > 2) {
        ForEachTriangle([&n](int j) {
            const VDBRecord& r = g_vDB[j - 2];
            const Vec3d base = g_vDB[j].pos;
            TriangleBlock& b = g_TriangleLanes[n / 4];
            const int l = n % 4;
            b.e1x[l] = r.e1.x;
            b.e1y[l] = r.e1.y;
            b.e1z[l] = r.e1.z;
            b.e2x[l] = r.e2.x;
            b.e2y[l] = r.e2.y;
            b.e2z[l] = r.e2.z;
            b.bx[l] = base.x;
            b.by[l] = base.y;
            b.bz[l] = base.z;
            b.nx[l] = r.n.x;
            b.ny[l] = r.n.y;
            b.nz[l] = r.n.z;
            b.oneSided[l] = AllBits(r.uColor & (VTX_WIND_ODD | VTX_WIND_EVEN));
            b.id[l] = j;
            ++n;
        });
    }
    g_nTriangleBlocks = (n + 3) / 4;
    for (int k = n; k < g_nTriangleBlocks * 4; ++k) ClearTriangleLane(g_TriangleLanes[k / 4], k % 4);

    g_LaneSDBcount = g_sDBcount;
    g_LaneVDBcount = g_vDBcount;
    g_bLanesCurrent = true;
}

void InvalidateLanes() { g_bLanesCurrent = false; }

bool FindNearestHitLanes(int prevId, uint8_t prevKind, int useOrigin, Vec3d o, Vec3d d,
                         double& dist, int& id, uint8_t& kind) {
    if (!g_bHasAvx2 || !g_bLanesCurrent || g_sDBcount != g_LaneSDBcount ||
        g_vDBcount != g_LaneVDBcount)
        return false;
    NearestHitAvx2(prevId, prevKind, useOrigin, o, d, dist, id, kind);
    return true;
}

}  // namespace quvarin
