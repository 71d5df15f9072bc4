#include "walkthrough/render/shadow_casters.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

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
// every caster has a bounding sphere padded well beyond rounding, by kMargin and by
// kRelativeMargin of the squared distances involved: a ray that passes the padded sphere, or
// has it wholly behind its origin (or beyond its lamp), meets nothing inside in any rounding,
// so skipping it gives the same answer as testing it.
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

// Bounding spheres side by side, tested two at a time; the entries past the last never pass.
// Seen from the sun, a sphere is its centre projected onto g_SunU and g_SunV and the largest
// squared distance from that point at which a sun ray can still meet what it bounds (less the
// ray origin's part of the margin; infinite when sun rays must always test it).
template <int kCapacity>
struct BoundLanes {
    alignas(16) double x[kCapacity + 2];
    alignas(16) double y[kCapacity + 2];
    alignas(16) double z[kCapacity + 2];
    alignas(16) double radius[kCapacity + 2];
    alignas(16) double sunU[kCapacity + 2];
    alignas(16) double sunV[kCapacity + 2];
    alignas(16) double sunLimit[kCapacity + 2];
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
    alignas(16) double x[kVDBSize + 2];
    alignas(16) double y[kVDBSize + 2];
    alignas(16) double z[kVDBSize + 2];
    alignas(16) double limit[kVDBSize + 2];
};
FacingLanes g_Facing;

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
    Bound Padded() const {
        const Vec3d centre = {0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y), 0.5 * (lo.z + hi.z)};
        return {centre, 0.5 * Diagonal() + kMargin};
    }
};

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
    for (int k = n; k < n + 2; ++k) {
        b.x[k] = b.y[k] = b.z[k] = b.sunU[k] = b.sunV[k] = 0;
        b.radius[k] = b.sunLimit[k] = -kInf;
    }
}

// Groups the members in order and sets the bounds; boxOf(member) gives the member's bounding
// box, sunEdgeOn(m) whether sun rays must always test member m.
template <int kCapacity, class BoxOf, class SunEdgeOn>
void BuildGroups(Casters<kCapacity>& c, BoxOf boxOf, SunEdgeOn sunEdgeOn) {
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
            SetBound(c.memberBounds, i + n, own.Padded(), edgeOn);
            ++n;
        } while (i + n < c.nMembers && n < kMaxGroupMembers);
        SetBound(c.groupBounds, c.nGroups, box.Padded(), anyEdgeOn);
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
    __m128d px, py, pz;  // origin
    __m128d dx, dy, dz;  // unit direction
    __m128d reach;       // distance to the lamp
};

inline __m128d Dot(__m128d ax, __m128d ay, __m128d az, __m128d bx, __m128d by, __m128d bz) {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(ax, bx), _mm_mul_pd(ay, by)), _mm_mul_pd(az, bz));
}

template <int kCapacity>
inline int LampMayMeet(const BoundLanes<kCapacity>& b, int k, const LampRay& r) {
    const __m128d vx = _mm_sub_pd(_mm_load_pd(b.x + k), r.px);
    const __m128d vy = _mm_sub_pd(_mm_load_pd(b.y + k), r.py);
    const __m128d vz = _mm_sub_pd(_mm_load_pd(b.z + k), r.pz);
    const __m128d radius = _mm_load_pd(b.radius + k);
    const __m128d along = Dot(vx, vy, vz, r.dx, r.dy, r.dz);
    const __m128d vv = Dot(vx, vy, vz, vx, vy, vz);
    const __m128d ahead = _mm_cmpge_pd(along, _mm_sub_pd(_mm_setzero_pd(), radius));
    const __m128d before = _mm_cmple_pd(
        along, _mm_mul_pd(_mm_add_pd(r.reach, radius), _mm_set1_pd(kReachMargin)));
    const __m128d near = _mm_cmple_pd(
        _mm_sub_pd(vv, _mm_mul_pd(along, along)),
        _mm_add_pd(_mm_mul_pd(radius, radius), _mm_mul_pd(_mm_set1_pd(kRelativeMargin), vv)));
    return _mm_movemask_pd(_mm_and_pd(_mm_and_pd(ahead, before), near));
}

inline int LampEdgeOn(int m, const LampRay& r) {
    const __m128d cosine = Dot(_mm_load_pd(g_Facing.x + m), _mm_load_pd(g_Facing.y + m),
                               _mm_load_pd(g_Facing.z + m), r.dx, r.dy, r.dz);
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), cosine);
    return _mm_movemask_pd(_mm_cmpnge_pd(magnitude, _mm_load_pd(g_Facing.limit + m)));
}

}  // namespace

void PrepareShadowCasters(Vec3d sunDir) {
    const Vec3d axis = std::abs(sunDir.x) < 0.6 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
    g_SunU = Normalized(Cross(axis, sunDir));
    g_SunV = Normalized(Cross(sunDir, g_SunU));

    int n = 0;
    for (int i = 0; i < g_sDBcount; ++i)
        if (!(g_sDB[i].uMaterial & MAT_NOSHADOW)) g_Spheres.members[n++] = i;
    g_Spheres.nMembers = n;
    BuildGroups(
        g_Spheres,
        [](int i) {
            const SphereRecord& s = g_sDB[i];
            const double r = std::abs(s.radius);
            return Box{{s.center.x - r, s.center.y - r, s.center.z - r},
                       {s.center.x + r, s.center.y + r, s.center.z + r}};
        },
        [](int) { return false; });

    n = 0;
    ForEachTriangle([&n](int j) {
        if (!(g_vDB[j - 2].uMaterial & MAT_NOSHADOW)) g_Triangles.members[n++] = j;
    });
    g_Triangles.nMembers = n;
    for (int m = 0; m < n + 2; ++m) {
        if (m >= n) {
            g_Facing.x[m] = g_Facing.y[m] = g_Facing.z[m] = 0;
            g_Facing.limit[m] = -kInf;
            continue;
        }
        const VDBRecord& r = g_vDB[g_Triangles.members[m] - 2];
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
        [sunDir](int m) { return EdgeOn(m, sunDir); });
}

bool SunOccluded(Vec3d P, Vec3d sunDir, uint8_t kind, int id) {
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
    const LampRay r = {_mm_set1_pd(P.x), _mm_set1_pd(P.y), _mm_set1_pd(P.z),
                       _mm_set1_pd(l.x), _mm_set1_pd(l.y), _mm_set1_pd(l.z),
                       _mm_set1_pd(std::sqrt(q))};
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
