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

// Casters are grouped with their neighbours (consecutive in database order). Every group and
// every caster has a bounding sphere padded well beyond rounding, by kMargin and by
// kRelativeMargin of the squared distances from the origin: a ray that passes the padded
// sphere, or has it wholly behind its origin, meets nothing inside in any rounding, so skipping
// it gives the same answer as testing it.
constexpr int kMaxGroupMembers = 32;
constexpr double kMaxGroupExtent = 4.0;  // metres across the group's box
constexpr double kMargin = 1e-3;
constexpr double kRelativeMargin = 1e-9;
// Except for a strip triangle seen nearly edge-on: a ray along d with |d . (e1 x e2)| below
// kEdgeOn |e1| |e2| may report a hit anywhere near the triangle's plane through rounding, so no
// bound skips it.
constexpr double kEdgeOn = 1e-6;

struct Bound {
    Vec3d centre;
    double radius;  // padded
};

struct Group {
    Bound bound;
    int first, count;  // members [first, first + count)
};

// Bounding spheres as seen from the sun: their centres projected onto g_SunU and g_SunV, and
// the largest squared distance from that point at which a sun ray can still meet what they
// bound (less the ray origin's part of the margin). Pairs of them are tested at once; the
// entries past the last never pass.
template <int kCapacity>
struct SunDiscs {
    alignas(16) double u[kCapacity + 2];
    alignas(16) double v[kCapacity + 2];
    alignas(16) double limit[kCapacity + 2];
};

template <int kCapacity>
struct Casters {
    int members[kCapacity];  // sphere indices or triangle ids j
    Group groups[kCapacity];
    int nMembers, nGroups;
    SunDiscs<kCapacity> groupDiscs, memberDiscs;
};
Casters<kSDBSize> g_Spheres;
Casters<kVDBSize> g_Triangles;

struct Facing {
    Vec3d cross;   // e1 x e2
    double limit;  // kEdgeOn |e1| |e2|
};
Facing g_TriangleFacing[kVDBSize];  // by member index of g_Triangles

inline bool EdgeOn(const Facing& f, Vec3d d) { return !(std::abs(Dot(d, f.cross)) >= f.limit); }
Vec3d g_SunU, g_SunV;  // unit directions across the sun direction and each other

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
void SetDisc(SunDiscs<kCapacity>& d, int k, const Bound& b, bool alwaysMeets) {
    const double r2 = b.radius * b.radius;
    d.u[k] = Dot(b.centre, g_SunU);
    d.v[k] = Dot(b.centre, g_SunV);
    d.limit[k] = alwaysMeets ? std::numeric_limits<double>::infinity()
                             : r2 + kRelativeMargin * (Dot(b.centre, b.centre) + r2);
}

template <int kCapacity>
void EndDiscs(SunDiscs<kCapacity>& d, int n) {
    for (int k = n; k < n + 2; ++k) {
        d.u[k] = d.v[k] = 0;
        d.limit[k] = -std::numeric_limits<double>::infinity();
    }
}

// Groups the members in order and sets the discs; boxOf(member) gives the member's bounding
// box, edgeOn(m) whether sun rays must always test member m.
template <int kCapacity, class BoxOf, class IsEdgeOn>
void BuildGroups(Casters<kCapacity>& c, BoxOf boxOf, IsEdgeOn edgeOn) {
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
            const bool memberEdgeOn = edgeOn(i + n);
            anyEdgeOn |= memberEdgeOn;
            SetDisc(c.memberDiscs, i + n, own.Padded(), memberEdgeOn);
            ++n;
        } while (i + n < c.nMembers && n < kMaxGroupMembers);
        c.groups[c.nGroups] = {box.Padded(), i, n};
        SetDisc(c.groupDiscs, c.nGroups, c.groups[c.nGroups].bound, anyEdgeOn);
        c.nGroups += 1;
        i += n;
    }
    EndDiscs(c.memberDiscs, c.nMembers);
    EndDiscs(c.groupDiscs, c.nGroups);
}

// A sun ray's origin as seen from the sun, in both lanes.
struct SunPoint {
    __m128d u, v;
    __m128d margin;  // the origin's part of the relative margin
};

// Bit i set: the sun ray may meet what disc k + i bounds.
template <int kCapacity>
inline int MayMeetPair(const SunDiscs<kCapacity>& d, int k, const SunPoint& p) {
    const __m128d du = _mm_sub_pd(p.u, _mm_load_pd(d.u + k));
    const __m128d dv = _mm_sub_pd(p.v, _mm_load_pd(d.v + k));
    const __m128d d2 = _mm_add_pd(_mm_mul_pd(du, du), _mm_mul_pd(dv, dv));
    return _mm_movemask_pd(_mm_cmple_pd(d2, _mm_add_pd(_mm_load_pd(d.limit + k), p.margin)));
}

inline int LowestBit(int bits) { return __builtin_ctz(static_cast<unsigned>(bits)); }

// Calls blocks(member) for the members, other than skip, that the sun ray may meet, until one
// returns true.
template <int kCapacity, class Blocks>
bool AnySunCasterBlocks(const Casters<kCapacity>& c, const SunPoint& p, int skip, Blocks blocks) {
    auto test = [&](int m) {
        const int member = c.members[m];
        return member != skip && blocks(member);
    };
    for (int k = 0; k < c.nGroups; k += 2) {
        for (int groups = MayMeetPair(c.groupDiscs, k, p); groups; groups &= groups - 1) {
            const Group& g = c.groups[k + LowestBit(groups)];
            if (g.count == 1) {
                if (test(g.first)) return true;
                continue;
            }
            const int end = g.first + g.count;
            for (int m = g.first & ~1; m < end; m += 2) {
                int members = MayMeetPair(c.memberDiscs, m, p);
                if (m < g.first) members &= 2;
                if (m + 1 >= end) members &= 1;
                for (; members; members &= members - 1)
                    if (test(m + LowestBit(members))) return true;
            }
        }
    }
    return false;
}

// False when the ray from P along dir can meet nothing inside the bound.
inline bool MayMeet(const Group& g, Vec3d P, Vec3d dir) {
    if (g.count == 1) return true;
    const Vec3d v = Sub(g.bound.centre, P);
    const double b = Dot(v, dir);
    if (b < -g.bound.radius) return false;
    const double vv = Dot(v, v);
    return vv - b * b <= g.bound.radius * g.bound.radius + kRelativeMargin * vv;
}

// Calls blocks(member) for the members, other than skip, that the ray may meet (those of the
// groups that it may meet, and those for which edgeOn(m) holds), until one returns true.
template <int kCapacity, class Blocks, class IsEdgeOn>
bool AnyCasterBlocks(const Casters<kCapacity>& c, Vec3d P, Vec3d dir, int skip, Blocks blocks,
                     IsEdgeOn edgeOn) {
    for (int k = 0; k < c.nGroups; ++k) {
        const Group& g = c.groups[k];
        const bool meets = MayMeet(g, P, dir);
        for (int m = g.first; m < g.first + g.count; ++m) {
            const int member = c.members[m];
            if ((meets || edgeOn(m)) && member != skip && blocks(member)) return true;
        }
    }
    return false;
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
    for (int m = 0; m < n; ++m) {
        const VDBRecord& r = g_vDB[g_Triangles.members[m] - 2];
        g_TriangleFacing[m] = {Cross(r.e1, r.e2),
                               kEdgeOn * std::sqrt(Dot(r.e1, r.e1)) * std::sqrt(Dot(r.e2, r.e2))};
    }
    BuildGroups(
        g_Triangles,
        [](int j) {
            Box b = {g_vDB[j].pos, g_vDB[j].pos};
            for (int k : {j - 1, j - 2}) b.Add({g_vDB[k].pos, g_vDB[k].pos});
            return b;
        },
        [sunDir](int m) { return EdgeOn(g_TriangleFacing[m], sunDir); });
}

bool SunOccluded(Vec3d P, Vec3d sunDir, uint8_t kind, int id) {
    const SunPoint p = {_mm_set1_pd(Dot(P, g_SunU)), _mm_set1_pd(Dot(P, g_SunV)),
                        _mm_set1_pd(kRelativeMargin * Dot(P, P))};
    if (AnySunCasterBlocks(g_Spheres, p, kind == HIT_SPHERE ? id : -1,
                           [&](int i) { return SphereBlocksRay(g_sDB[i], P, sunDir); }))
        return true;
    return AnySunCasterBlocks(g_Triangles, p, kind == HIT_TRIANGLE ? id : -1, [&](int j) {
        double u;
        return IntersectTriangle(g_vDB[j - 2], sunDir, P, u);
    });
}

bool LampOccluded(Vec3d P, Vec3d l, double q, uint8_t kind, int id) {
    if (AnyCasterBlocks(
            g_Spheres, P, l, kind == HIT_SPHERE ? id : -1,
            [&](int i) {
                double u;
                return IntersectSphere(g_sDB[i], 1, P, l, u) && u * u < q;
            },
            [](int) { return false; }))
        return true;
    return AnyCasterBlocks(
        g_Triangles, P, l, kind == HIT_TRIANGLE ? id : -1,
        [&](int j) {
            double u;
            return IntersectTriangle(g_vDB[j - 2], l, P, u) && u * u < q;
        },
        [&](int m) { return EdgeOn(g_TriangleFacing[m], l); });
}

}  // namespace quvarin
