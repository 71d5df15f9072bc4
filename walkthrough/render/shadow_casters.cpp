#include "walkthrough/render/shadow_casters.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "walkthrough/render/ray_lanes.h"
#include "walkthrough/render/ray_queries.h"
#include "walkthrough/scene/scene_library.h"

namespace quvarin {

namespace {

inline double Dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3d Sub(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3d Cross(Vec3d a, Vec3d b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3d Normalized(Vec3d v) {
    const double len = std::sqrt(Dot(v, v));
    return {v.x / len, v.y / len, v.z / len};
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Casters are grouped with their neighbours (consecutive in database order). Every group and
// every caster has a bounding sphere (around its box's centre, out to its farthest point)
// padded well beyond rounding, by kMargin and by kRelativeMargin of the squared distances
// involved: a ray that passes the padded sphere, or has it wholly behind its origin (or beyond
// its lamp), or starts outside it moving away, meets nothing inside in any rounding, so
// skipping it gives the same answer as testing it.
constexpr int kMaxGroupMembers = 32;
constexpr double kMaxGroupExtent = 4.0;  // metres across the group's box
constexpr double kMargin = 1e-3;
constexpr double kRelativeMargin = 1e-9;
// A lamp ray ends at its lamp: a bound beyond that by this factor holds no hit that counts.
constexpr double kReachMargin = 1 + 1e-6;
// Except for a strip triangle seen nearly edge-on: a ray along d with |d . (e1 x e2)| below
// kEdgeOn |e1| |e2| may report a hit anywhere near the triangle's plane through rounding, so no
// bound skips it.
constexpr double kEdgeOn = 1e-6;

struct Bound {
    Vec3d centre;
    double radius;  // padded
};

// Bounding spheres side by side, tested two or eight at a time; the entries past the last never
// pass.
// Seen from the sun, a sphere is its centre projected onto g_SunU and g_SunV and the largest
// squared distance from that point at which a sun ray can still meet what it bounds (less the
// ray origin's part of the margin; infinite when sun rays must always test it).
template <int kCapacity>
struct BoundLanes {
    alignas(64) double x[kCapacity + 8];
    alignas(64) double y[kCapacity + 8];
    alignas(64) double z[kCapacity + 8];
    alignas(64) double radius[kCapacity + 8];
    alignas(64) double sunU[kCapacity + 8];
    alignas(64) double sunV[kCapacity + 8];
    alignas(64) double sunLimit[kCapacity + 8];
};

struct Group {
    int first, count;  // members [first, first + count)
};

template <int kCapacity>
struct Casters {
    int members[kCapacity];  // sphere indices or triangle ids j
    Group groups[kCapacity];
    int nMembers, nGroups;
    BoundLanes<kCapacity> groupBounds, memberBounds;
};
Casters<kSDBSize> g_Spheres;
Casters<kVDBSize> g_Triangles;
Vec3d g_SunU, g_SunV;  // unit directions across the sun direction and each other

// e1 x e2 and kEdgeOn |e1| |e2| of the triangle casters, by member index, side by side; the
// entries past the last are never edge-on.
struct FacingLanes {
    alignas(64) double x[kVDBSize + 8];
    alignas(64) double y[kVDBSize + 8];
    alignas(64) double z[kVDBSize + 8];
    alignas(64) double limit[kVDBSize + 8];
};
FacingLanes g_Facing;

// What the exact tests read of each caster, by member index, side by side for eight at a time:
// the entries past the last are only loaded, never used.
struct SphereTerms {
    alignas(64) double x[kSDBSize + 8];  // centre
    alignas(64) double y[kSDBSize + 8];
    alignas(64) double z[kSDBSize + 8];
    alignas(64) double r2[kSDBSize + 8];
    alignas(64) double id[kSDBSize + 8];
};
struct TriangleTerms {
    alignas(64) double e1x[kVDBSize + 8];
    alignas(64) double e1y[kVDBSize + 8];
    alignas(64) double e1z[kVDBSize + 8];
    alignas(64) double e2x[kVDBSize + 8];
    alignas(64) double e2y[kVDBSize + 8];
    alignas(64) double e2z[kVDBSize + 8];
    alignas(64) double bx[kVDBSize + 8];  // base vertex j
    alignas(64) double by[kVDBSize + 8];
    alignas(64) double bz[kVDBSize + 8];
    alignas(64) double nx[kVDBSize + 8];
    alignas(64) double ny[kVDBSize + 8];
    alignas(64) double nz[kVDBSize + 8];
    alignas(64) double oneSided[kVDBSize + 8];  // 1 when a winding bit culls the back
    alignas(64) double id[kVDBSize + 8];        // j
};
SphereTerms g_SphereTerms;
TriangleTerms g_TriangleTerms;

// Lanes of the shadow queries: 8 with AVX-512, else 0 for the two-lane bounds and plain tests.
int g_ShadowLanes = 0;

inline bool EdgeOn(int m, Vec3d d) {
    return !(std::abs(d.x * g_Facing.x[m] + d.y * g_Facing.y[m] + d.z * g_Facing.z[m]) >=
             g_Facing.limit[m]);
}

struct Box {
    Vec3d lo, hi;
    void Add(const Box& b) {
        lo = {std::min(lo.x, b.lo.x), std::min(lo.y, b.lo.y), std::min(lo.z, b.lo.z)};
        hi = {std::max(hi.x, b.hi.x), std::max(hi.y, b.hi.y), std::max(hi.z, b.hi.z)};
    }
    double Diagonal() const { return std::sqrt(Dot(Sub(hi, lo), Sub(hi, lo))); }
    Vec3d Centre() const {
        return {0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y), 0.5 * (lo.z + hi.z)};
    }
};

// The padded bound around centre of what lies within reach of it (reach rounded to nearest).
Bound Padded(Vec3d centre, double reach) { return {centre, reach * (1 + 1e-12) + kMargin}; }

template <int kCapacity>
void SetBound(BoundLanes<kCapacity>& b, int k, const Bound& s, bool sunEdgeOn) {
    const double r2 = s.radius * s.radius;
    b.x[k] = s.centre.x;
    b.y[k] = s.centre.y;
    b.z[k] = s.centre.z;
    b.radius[k] = s.radius;
    b.sunU[k] = Dot(s.centre, g_SunU);
    b.sunV[k] = Dot(s.centre, g_SunV);
    b.sunLimit[k] = sunEdgeOn ? kInf : r2 + kRelativeMargin * (Dot(s.centre, s.centre) + r2);
}

template <int kCapacity>
void EndBounds(BoundLanes<kCapacity>& b, int n) {
    for (int k = n; k < n + 8; ++k) {
        b.x[k] = b.y[k] = b.z[k] = b.sunU[k] = b.sunV[k] = 0;
        b.radius[k] = b.sunLimit[k] = -kInf;
    }
}

// Groups the members in order and sets the bounds; boxOf(member) gives the member's bounding
// box, reachOf(member, p) the largest distance from p to a point of the member, sunEdgeOn(m)
// whether sun rays must always test member m.
template <int kCapacity, class BoxOf, class ReachOf, class SunEdgeOn>
void BuildGroups(Casters<kCapacity>& c, BoxOf boxOf, ReachOf reachOf, SunEdgeOn sunEdgeOn) {
    c.nGroups = 0;
    int i = 0;
    while (i < c.nMembers) {
        Box box = boxOf(c.members[i]);
        bool anyEdgeOn = false;
        int n = 0;
        do {
            const Box own = boxOf(c.members[i + n]);
            Box grown = box;
            grown.Add(own);
            if (n > 0 && grown.Diagonal() > kMaxGroupExtent) break;
            box = grown;
            const bool edgeOn = sunEdgeOn(i + n);
            anyEdgeOn |= edgeOn;
            const Vec3d centre = own.Centre();
            SetBound(c.memberBounds, i + n, Padded(centre, reachOf(c.members[i + n], centre)),
                     edgeOn);
            ++n;
        } while (i + n < c.nMembers && n < kMaxGroupMembers);
        const Vec3d centre = box.Centre();
        double reach = 0;
        for (int m = i; m < i + n; ++m) reach = std::max(reach, reachOf(c.members[m], centre));
        SetBound(c.groupBounds, c.nGroups, Padded(centre, reach), anyEdgeOn);
        c.groups[c.nGroups++] = {i, n};
        i += n;
    }
    EndBounds(c.memberBounds, c.nMembers);
    EndBounds(c.groupBounds, c.nGroups);
}

inline int LowestBit(int bits) { return __builtin_ctz(static_cast<unsigned>(bits)); }

// Calls blocks(member) for the members, other than skip, that the ray may meet until one
// returns true. mayMeet(bounds, k) gives the bits of the bounds k and k + 1 that the ray may
// meet; with kEdgeOnMembers, edgeOn(m) gives the bits of the members m and m + 1 that are
// tested whatever their bounds.
template <bool kEdgeOnMembers, int kCapacity, class MayMeet, class EdgeOn, class Blocks>
bool AnyCasterBlocks(const Casters<kCapacity>& c, int skip, MayMeet mayMeet, EdgeOn edgeOn,
                     Blocks blocks) {
    auto test = [&](int m) {
        const int member = c.members[m];
        return member != skip && blocks(member);
    };
    for (int k = 0; k < c.nGroups; k += 2) {
        const int groupBits = mayMeet(c.groupBounds, k);
        for (int i = 0; i < 2 && k + i < c.nGroups; ++i) {
            const Group& g = c.groups[k + i];
            const bool meets = groupBits >> i & 1;
            if (!meets && !kEdgeOnMembers) continue;
            if (meets && g.count == 1) {
                if (test(g.first)) return true;
                continue;
            }
            const int end = g.first + g.count;
            for (int m = g.first & ~1; m < end; m += 2) {
                int bits = meets ? mayMeet(c.memberBounds, m) : 0;
                if constexpr (kEdgeOnMembers) bits |= edgeOn(m);
                if (m < g.first) bits &= 2;
                if (m + 1 >= end) bits &= 1;
                for (; bits; bits &= bits - 1)
                    if (test(m + LowestBit(bits))) return true;
            }
        }
    }
    return false;
}

// A ray in both lanes.
struct Ray2 {
    __m128d px, py, pz;  // origin
    __m128d dx, dy, dz;  // unit direction
};

inline Ray2 MakeRay2(Vec3d o, Vec3d d) {
    return {_mm_set1_pd(o.x), _mm_set1_pd(o.y), _mm_set1_pd(o.z),
            _mm_set1_pd(d.x), _mm_set1_pd(d.y), _mm_set1_pd(d.z)};
}

inline __m128d Dot(__m128d ax, __m128d ay, __m128d az, __m128d bx, __m128d by, __m128d bz) {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(ax, bx), _mm_mul_pd(ay, by)), _mm_mul_pd(az, bz));
}

// Where the bounds k and k + 1 lie along the ray: along = v . d and vv = v . v for
// v = centre - origin, and the bits of those that the ray from its origin on may meet going by
// that alone: not wholly behind the origin, and ahead of it or holding it (the ray from an
// origin outside a bound and moving away never comes closer).
template <int kCapacity>
inline __m128d Ahead(const BoundLanes<kCapacity>& b, int k, const Ray2& r, __m128d& along,
                     __m128d& vv, __m128d& inside) {
    const __m128d vx = _mm_sub_pd(_mm_load_pd(b.x + k), r.px);
    const __m128d vy = _mm_sub_pd(_mm_load_pd(b.y + k), r.py);
    const __m128d vz = _mm_sub_pd(_mm_load_pd(b.z + k), r.pz);
    const __m128d radius = _mm_load_pd(b.radius + k);
    along = Dot(vx, vy, vz, r.dx, r.dy, r.dz);
    vv = Dot(vx, vy, vz, vx, vy, vz);
    inside = _mm_add_pd(_mm_mul_pd(radius, radius), _mm_mul_pd(_mm_set1_pd(kRelativeMargin), vv));
    const __m128d notBehind = _mm_cmpge_pd(along, _mm_sub_pd(_mm_setzero_pd(), radius));
    const __m128d forward = _mm_cmpge_pd(along, _mm_setzero_pd());
    return _mm_and_pd(notBehind, _mm_or_pd(forward, _mm_cmple_pd(vv, inside)));
}

// A sun ray's origin as seen from the sun, in both lanes.
struct SunRay {
    __m128d u, v;
    __m128d margin;  // the origin's part of the relative margin
};

template <int kCapacity>
inline int SunMayMeet(const BoundLanes<kCapacity>& b, int k, const SunRay& r) {
    const __m128d du = _mm_sub_pd(r.u, _mm_load_pd(b.sunU + k));
    const __m128d dv = _mm_sub_pd(r.v, _mm_load_pd(b.sunV + k));
    const __m128d d2 = _mm_add_pd(_mm_mul_pd(du, du), _mm_mul_pd(dv, dv));
    return _mm_movemask_pd(_mm_cmple_pd(d2, _mm_add_pd(_mm_load_pd(b.sunLimit + k), r.margin)));
}

// A lamp ray, in both lanes.
struct LampRay {
    Ray2 ray;
    __m128d reach;  // distance to the lamp
};

template <int kCapacity>
inline int LampMayMeet(const BoundLanes<kCapacity>& b, int k, const LampRay& r) {
    __m128d along, vv, inside;
    const __m128d ahead = Ahead(b, k, r.ray, along, vv, inside);
    const __m128d radius = _mm_load_pd(b.radius + k);
    const __m128d before = _mm_cmple_pd(
        along, _mm_mul_pd(_mm_add_pd(r.reach, radius), _mm_set1_pd(kReachMargin)));
    const __m128d near = _mm_cmple_pd(_mm_sub_pd(vv, _mm_mul_pd(along, along)), inside);
    return _mm_movemask_pd(_mm_and_pd(_mm_and_pd(ahead, before), near));
}

inline int LampEdgeOn(int m, const LampRay& r) {
    const __m128d cosine = Dot(_mm_load_pd(g_Facing.x + m), _mm_load_pd(g_Facing.y + m),
                               _mm_load_pd(g_Facing.z + m), r.ray.dx, r.ray.dy, r.ray.dz);
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), cosine);
    return _mm_movemask_pd(_mm_cmpnge_pd(magnitude, _mm_load_pd(g_Facing.limit + m)));
}

// ---- eight lanes with AVX-512 ---------------------------------------------------------------

// The lanes of the members [m, m + 8) below end.
inline __mmask8 MembersBelow(int m, int end) {
    return end - m >= 8 ? 0xFF : static_cast<__mmask8>((1u << (end - m)) - 1);
}

// Up to this many sphere casters are all tested, eight at a time without bounds or branches:
// faster than the bounds, which cost about as much and whose outcome varies from ray to ray.
constexpr int kAllSpheres = 32;

// Whether a caster other than skip blocks the ray: query.MayMeet(bounds, k) gives the bits of
// the group bounds [k, k + 8) that the ray may meet; query.Blocks(casters, m, lanes) tests those
// lanes of the members [m, m + 8) exactly. The members of a group that the ray may meet are all
// tested (a member's own bound costs about as much as its test); with kEdgeOnMembers, those of the
// other groups whose bits query.EdgeOn(m) gives too.
template <bool kEdgeOnMembers, int kCapacity, class Query>
QV_AVX512_INLINE bool AnyCasterBlocks8(const Casters<kCapacity>& c, const double* ids, double skip,
                                       const Query& query) {
    const __m512d skipId = _mm512_set1_pd(skip);
    if (kCapacity == kSDBSize && c.nMembers <= kAllSpheres) {
        bool any = false;
        for (int m = 0; m < c.nMembers; m += 8) {
            const __mmask8 lanes = MembersBelow(m, c.nMembers) &
                                   ~_mm512_cmp_pd_mask(_mm512_loadu_pd(ids + m), skipId, _CMP_EQ_OQ);
            any |= query.Blocks(c, m, lanes);
        }
        return any;
    }
    for (int k = 0; k < c.nGroups; k += 8) {
        const int groupBits = query.MayMeet(c.groupBounds, k);
        // Every group of the eight with edge-on members, else those that the ray may meet.
        int visit = kEdgeOnMembers ? (1 << std::min(8, c.nGroups - k)) - 1 : groupBits;
        for (; visit; visit &= visit - 1) {
            const int i = k + LowestBit(visit);
            const Group& g = c.groups[i];
            const bool meets = groupBits >> (i - k) & 1;
            const int last = g.first + g.count;
            for (int m = g.first; m < last; m += 8) {
                __mmask8 lanes = MembersBelow(m, last);
                if (!meets) lanes &= query.EdgeOn(m);
                lanes &= ~_mm512_cmp_pd_mask(_mm512_loadu_pd(ids + m), skipId, _CMP_EQ_OQ);
                if (lanes && query.Blocks(c, m, lanes)) return true;
            }
        }
    }
    return false;
}

// A ray in every lane.
struct Ray8 {
    __m512d ox, oy, oz, dx, dy, dz;
};

QV_AVX512_INLINE Ray8 MakeRay8(Vec3d o, Vec3d d) {
    return {_mm512_set1_pd(o.x), _mm512_set1_pd(o.y), _mm512_set1_pd(o.z),
            _mm512_set1_pd(d.x), _mm512_set1_pd(d.y), _mm512_set1_pd(d.z)};
}

// The lanes of the spheres [m, m + 8) that SphereBlocksRay finds blocking, and for the others
// v = o - centre, b = v . d and disc = b b - (v . v - radius2) as IntersectSphere computes them.
QV_AVX512_INLINE void SphereTerms8(int m, const Ray8& r, __m512d& b, __m512d& disc) {
    const SphereTerms& s = g_SphereTerms;
    const __m512d vx = _mm512_sub_pd(r.ox, _mm512_loadu_pd(s.x + m));
    const __m512d vy = _mm512_sub_pd(r.oy, _mm512_loadu_pd(s.y + m));
    const __m512d vz = _mm512_sub_pd(r.oz, _mm512_loadu_pd(s.z + m));
    const __m512d c = _mm512_sub_pd(Dot8(vx, vy, vz, vx, vy, vz), _mm512_loadu_pd(s.r2 + m));
    b = Dot8(vx, vy, vz, r.dx, r.dy, r.dz);
    disc = _mm512_sub_pd(_mm512_mul_pd(b, b), c);
}

// Ahead for the bounds [k, k + 8).
template <int kCapacity>
QV_AVX512_INLINE __mmask8 Ahead8(const BoundLanes<kCapacity>& b, int k, const Ray8& r,
                                 __m512d& along, __m512d& vv, __m512d& inside) {
    const __m512d vx = _mm512_sub_pd(_mm512_loadu_pd(b.x + k), r.ox);
    const __m512d vy = _mm512_sub_pd(_mm512_loadu_pd(b.y + k), r.oy);
    const __m512d vz = _mm512_sub_pd(_mm512_loadu_pd(b.z + k), r.oz);
    const __m512d radius = _mm512_loadu_pd(b.radius + k);
    along = Dot8(vx, vy, vz, r.dx, r.dy, r.dz);
    vv = Dot8(vx, vy, vz, vx, vy, vz);
    inside = _mm512_add_pd(_mm512_mul_pd(radius, radius),
                           _mm512_mul_pd(_mm512_set1_pd(kRelativeMargin), vv));
    const __mmask8 notBehind = _mm512_cmp_pd_mask(along, Negated(radius), _CMP_GE_OQ);
    const __mmask8 forward = _mm512_cmp_pd_mask(along, _mm512_setzero_pd(), _CMP_GE_OQ);
    return notBehind & (forward | _mm512_cmp_pd_mask(vv, inside, _CMP_LE_OQ));
}

QV_AVX512_INLINE Triangles8 LoadTriangles8(int m) {
    const TriangleTerms& t = g_TriangleTerms;
    return {_mm512_loadu_pd(t.e1x + m), _mm512_loadu_pd(t.e1y + m), _mm512_loadu_pd(t.e1z + m),
            _mm512_loadu_pd(t.e2x + m), _mm512_loadu_pd(t.e2y + m), _mm512_loadu_pd(t.e2z + m),
            _mm512_loadu_pd(t.bx + m),  _mm512_loadu_pd(t.by + m),  _mm512_loadu_pd(t.bz + m),
            _mm512_loadu_pd(t.nx + m),  _mm512_loadu_pd(t.ny + m),  _mm512_loadu_pd(t.nz + m),
            _mm512_cmp_pd_mask(_mm512_loadu_pd(t.oneSided + m), _mm512_setzero_pd(), _CMP_NEQ_UQ)};
}

// A sun ray: its origin as seen from the sun.
struct SunQuery8 {
    Ray8 r;
    __m512d u, v;
    __m512d margin;  // the origin's part of the relative margin

    template <int kCapacity>
    QV_AVX512_INLINE int MayMeet(const BoundLanes<kCapacity>& b, int k) const {
        const __m512d du = _mm512_sub_pd(u, _mm512_loadu_pd(b.sunU + k));
        const __m512d dv = _mm512_sub_pd(v, _mm512_loadu_pd(b.sunV + k));
        const __m512d d2 = _mm512_add_pd(_mm512_mul_pd(du, du), _mm512_mul_pd(dv, dv));
        return _mm512_cmp_pd_mask(d2, _mm512_add_pd(_mm512_loadu_pd(b.sunLimit + k), margin),
                                  _CMP_LE_OQ);
    }
    QV_AVX512_INLINE int EdgeOn(int) const { return 0; }
    // SphereBlocksRay: disc >= 0 and disc > b b, or > -(b b) when b < 0.
    QV_AVX512_INLINE bool Blocks(const Casters<kSDBSize>&, int m, __mmask8 lanes) const {
        __m512d b, disc;
        SphereTerms8(m, r, b, disc);
        const __m512d bb = _mm512_mul_pd(b, b);
        const __mmask8 ahead = _mm512_cmp_pd_mask(b, _mm512_setzero_pd(), _CMP_GE_OQ);
        const __m512d signedBB = _mm512_mask_blend_pd(ahead, Negated(bb), bb);
        return (lanes & _mm512_cmp_pd_mask(disc, _mm512_setzero_pd(), _CMP_GE_OQ) &
                _mm512_cmp_pd_mask(disc, signedBB, _CMP_GT_OQ)) != 0;
    }
    QV_AVX512_INLINE bool Blocks(const Casters<kVDBSize>&, int m, __mmask8 lanes) const {
        __m512d t;
        return (lanes & TriangleHits8(LoadTriangles8(m), r.ox, r.oy, r.oz, r.dx, r.dy, r.dz, t)) !=
               0;
    }
};

// A lamp ray: hits count below the distance to the lamp, t t < q.
struct LampQuery8 {
    Ray8 r;
    __m512d reach;  // sqrt(q)
    __m512d q;

    template <int kCapacity>
    QV_AVX512_INLINE int MayMeet(const BoundLanes<kCapacity>& b, int k) const {
        __m512d along, vv, inside;
        const __mmask8 ahead = Ahead8(b, k, r, along, vv, inside);
        const __m512d radius = _mm512_loadu_pd(b.radius + k);
        const __mmask8 before = _mm512_cmp_pd_mask(
            along, _mm512_mul_pd(_mm512_add_pd(reach, radius), _mm512_set1_pd(kReachMargin)),
            _CMP_LE_OQ);
        const __mmask8 near =
            _mm512_cmp_pd_mask(_mm512_sub_pd(vv, _mm512_mul_pd(along, along)), inside, _CMP_LE_OQ);
        return ahead & before & near;
    }
    QV_AVX512_INLINE int EdgeOn(int m) const {
        const __m512d cosine =
            Dot8(_mm512_loadu_pd(g_Facing.x + m), _mm512_loadu_pd(g_Facing.y + m),
                 _mm512_loadu_pd(g_Facing.z + m), r.dx, r.dy, r.dz);
        return _mm512_cmp_pd_mask(_mm512_abs_pd(cosine), _mm512_loadu_pd(g_Facing.limit + m),
                                  _CMP_NGE_UQ);
    }
    QV_AVX512_INLINE __mmask8 Within(__m512d t) const {
        return _mm512_cmp_pd_mask(_mm512_mul_pd(t, t), q, _CMP_LT_OQ);
    }
    QV_AVX512_INLINE bool Blocks(const Casters<kSDBSize>&, int m, __mmask8 lanes) const {
        __m512d b, disc, t;
        SphereTerms8(m, r, b, disc);
        // Without a real root (disc < 0 or NaN) no lane hits: the square root can wait.
        lanes &= _mm512_cmp_pd_mask(disc, _mm512_setzero_pd(), _CMP_GE_OQ);
        return lanes && (lanes & SphereRoots8(b, disc, t) & Within(t)) != 0;
    }
    QV_AVX512_INLINE bool Blocks(const Casters<kVDBSize>&, int m, __mmask8 lanes) const {
        __m512d t;
        const __mmask8 hits =
            TriangleHits8(LoadTriangles8(m), r.ox, r.oy, r.oz, r.dx, r.dy, r.dz, t);
        return (lanes & hits & Within(t)) != 0;
    }
};

QV_AVX512 bool SunOccluded8(Vec3d P, Vec3d sunDir, double skipSphere, double skipTriangle) {
    const SunQuery8 query = {MakeRay8(P, sunDir), _mm512_set1_pd(Dot(P, g_SunU)),
                             _mm512_set1_pd(Dot(P, g_SunV)),
                             _mm512_set1_pd(kRelativeMargin * Dot(P, P))};
    return AnyCasterBlocks8<false>(g_Spheres, g_SphereTerms.id, skipSphere, query) ||
           AnyCasterBlocks8<false>(g_Triangles, g_TriangleTerms.id, skipTriangle, query);
}

QV_AVX512 bool LampOccluded8(Vec3d P, Vec3d l, double q, double skipSphere, double skipTriangle) {
    const LampQuery8 query = {MakeRay8(P, l), _mm512_set1_pd(std::sqrt(q)), _mm512_set1_pd(q)};
    return AnyCasterBlocks8<false>(g_Spheres, g_SphereTerms.id, skipSphere, query) ||
           AnyCasterBlocks8<true>(g_Triangles, g_TriangleTerms.id, skipTriangle, query);
}

}  // namespace

bool g_bForcePlainShadows = false;

int ShadowLaneWidth() { return g_ShadowLanes; }

void PrepareShadowCasters(Vec3d sunDir) {
    const Vec3d axis = std::abs(sunDir.x) < 0.6 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
    g_SunU = Normalized(Cross(axis, sunDir));
    g_SunV = Normalized(Cross(sunDir, g_SunU));

    int n = 0;
    for (int i = 0; i < g_sDBcount; ++i)
        if (!(g_sDB[i].uMaterial & MAT_NOSHADOW)) g_Spheres.members[n++] = i;
    g_Spheres.nMembers = n;
    for (int m = 0; m < n + 8; ++m) {
        const SphereRecord& s = g_sDB[m < n ? g_Spheres.members[m] : 0];
        SphereTerms& t = g_SphereTerms;
        t.x[m] = s.center.x;
        t.y[m] = s.center.y;
        t.z[m] = s.center.z;
        t.r2[m] = s.radius2;
        t.id[m] = m < n ? g_Spheres.members[m] : -1;
    }
    BuildGroups(
        g_Spheres,
        [](int i) {
            const SphereRecord& s = g_sDB[i];
            const double r = std::abs(s.radius);
            return Box{{s.center.x - r, s.center.y - r, s.center.z - r},
                       {s.center.x + r, s.center.y + r, s.center.z + r}};
        },
        [](int i, Vec3d p) {
            const Vec3d v = Sub(g_sDB[i].center, p);
            return std::sqrt(Dot(v, v)) + std::abs(g_sDB[i].radius);
        },
        [](int) { return false; });

    n = 0;
    ForEachTriangle([&n](int j) {
        if (!(g_vDB[j - 2].uMaterial & MAT_NOSHADOW)) g_Triangles.members[n++] = j;
    });
    g_Triangles.nMembers = n;
    for (int m = 0; m < n + 8; ++m) {
        if (m >= n) {
            g_Facing.x[m] = g_Facing.y[m] = g_Facing.z[m] = 0;
            g_Facing.limit[m] = -kInf;
            g_TriangleTerms.id[m] = -1;
            continue;
        }
        const int j = g_Triangles.members[m];
        const VDBRecord& r = g_vDB[j - 2];
        TriangleTerms& t = g_TriangleTerms;
        t.e1x[m] = r.e1.x;
        t.e1y[m] = r.e1.y;
        t.e1z[m] = r.e1.z;
        t.e2x[m] = r.e2.x;
        t.e2y[m] = r.e2.y;
        t.e2z[m] = r.e2.z;
        t.bx[m] = g_vDB[j].pos.x;
        t.by[m] = g_vDB[j].pos.y;
        t.bz[m] = g_vDB[j].pos.z;
        t.nx[m] = r.n.x;
        t.ny[m] = r.n.y;
        t.nz[m] = r.n.z;
        t.oneSided[m] = (r.uColor & (VTX_WIND_ODD | VTX_WIND_EVEN)) ? 1 : 0;
        t.id[m] = j;
        const Vec3d c = Cross(r.e1, r.e2);
        g_Facing.x[m] = c.x;
        g_Facing.y[m] = c.y;
        g_Facing.z[m] = c.z;
        g_Facing.limit[m] = kEdgeOn * std::sqrt(Dot(r.e1, r.e1)) * std::sqrt(Dot(r.e2, r.e2));
    }
    BuildGroups(
        g_Triangles,
        [](int j) {
            Box b = {g_vDB[j].pos, g_vDB[j].pos};
            for (int k : {j - 1, j - 2}) b.Add({g_vDB[k].pos, g_vDB[k].pos});
            return b;
        },
        [](int j, Vec3d p) {
            double reach = 0;
            for (int k = j - 2; k <= j; ++k) {
                const Vec3d v = Sub(g_vDB[k].pos, p);
                reach = std::max(reach, std::sqrt(Dot(v, v)));
            }
            return reach;
        },
        [sunDir](int m) { return EdgeOn(m, sunDir); });
    g_ShadowLanes = CpuHasAvx512() && !g_bForcePlainShadows ? 8 : 0;
}

bool SunOccluded(Vec3d P, Vec3d sunDir, uint8_t kind, int id) {
    if (g_ShadowLanes == 8)
        return SunOccluded8(P, sunDir, kind == HIT_SPHERE ? id : -2.0,
                            kind == HIT_TRIANGLE ? id : -2.0);
    const SunRay r = {_mm_set1_pd(Dot(P, g_SunU)), _mm_set1_pd(Dot(P, g_SunV)),
                      _mm_set1_pd(kRelativeMargin * Dot(P, P))};
    auto mayMeet = [&r](const auto& bounds, int k) { return SunMayMeet(bounds, k, r); };
    auto none = [](int) { return 0; };
    if (AnyCasterBlocks<false>(g_Spheres, kind == HIT_SPHERE ? id : -1, mayMeet, none,
                               [&](int i) { return SphereBlocksRay(g_sDB[i], P, sunDir); }))
        return true;
    return AnyCasterBlocks<false>(g_Triangles, kind == HIT_TRIANGLE ? id : -1, mayMeet, none,
                                  [&](int j) {
                                      double u;
                                      return IntersectTriangle(g_vDB[j - 2], sunDir, P, u);
                                  });
}

bool LampOccluded(Vec3d P, Vec3d l, double q, uint8_t kind, int id) {
    if (g_ShadowLanes == 8)
        return LampOccluded8(P, l, q, kind == HIT_SPHERE ? id : -2.0,
                             kind == HIT_TRIANGLE ? id : -2.0);
    const LampRay r = {MakeRay2(P, l), _mm_set1_pd(std::sqrt(q))};
    auto mayMeet = [&r](const auto& bounds, int k) { return LampMayMeet(bounds, k, r); };
    if (AnyCasterBlocks<false>(
            g_Spheres, kind == HIT_SPHERE ? id : -1, mayMeet, [](int) { return 0; },
            [&](int i) {
                double u;
                return IntersectSphere(g_sDB[i], 1, P, l, u) && u * u < q;
            }))
        return true;
    return AnyCasterBlocks<true>(
        g_Triangles, kind == HIT_TRIANGLE ? id : -1, mayMeet,
        [&r](int m) { return LampEdgeOn(m, r); },
        [&](int j) {
            double u;
            return IntersectTriangle(g_vDB[j - 2], l, P, u) && u * u < q;
        });
}

}  // namespace quvarin
