// FindNearestHit four spheres or four triangles at a time with AVX2, or eight spheres at a time
// with AVX-512.
//
// Exactness: every lane performs the same double operations in the same order as the plain loop
// (no fused multiply-add), so each distance is bit for bit the plain loop's. The blocks may be
// visited in any order: the winner is the smallest distance below the miss distance and, among
// equal distances, the smallest key, where a sphere's key is its index and a triangle's is
// kSDBSize + j. That is exactly what the plain loop's strict-less scan in index order picks.
//
// Triangle groups: triangles are gathered into small nearby groups with a bounding sphere. A group
// is skipped only when no triangle of it can give a plain-loop hit; see CulledGroups for the
// bound.
#include "walkthrough/render/ray_queries_lanes.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <vector>

#include "walkthrough/render/ray_lanes.h"
#include "walkthrough/render/ray_queries.h"
#include "walkthrough/scene/world.h"

namespace quvarin {

namespace {

template <int kLanes>
struct alignas(8 * kLanes) SphereBlock {
    double ox[kLanes], oy[kLanes], oz[kLanes], c0[kLanes];  // camera terms
    double cx[kLanes], cy[kLanes], cz[kLanes], r2[kLanes];
    double id[kLanes];   // sphere index; -1 in unused lanes
    double key[kLanes];  // sphere index; +inf in unused lanes
};

struct alignas(32) TriangleBlock {
    double e1x[4], e1y[4], e1z[4];
    double e2x[4], e2y[4], e2z[4];
    double bx[4], by[4], bz[4];  // base vertex j
    double nx[4], ny[4], nz[4];
    double oneSided[4];  // all bits set when a winding bit culls the back
    double id[4];        // j; -1 in unused lanes
    double key[4];       // kSDBSize + j; +inf in unused lanes
};

constexpr int kMaxReps = 4;

// A run of triangle blocks near each other.
struct TriangleGroup {
    int firstBlock, blockCount;
    bool cullable;
    double cx, cy, cz;  // bounding sphere centre
    double radius;      // bounding sphere radius, rounded up
    double radius1;     // largest L1 distance from the centre to a vertex, rounded up
    double invEdgeMin;  // 1 / the smallest L1 edge length, rounded up
    double edgeMax;     // the largest L1 edge length, rounded up
    alignas(32) double rx[kMaxReps], ry[kMaxReps], rz[kMaxReps];  // normal directions
    alignas(32) double beta[kMaxReps];  // |d . r| must exceed |d|_1 * beta; -1 for unused
    int reps;                           // directions in use
};

// kLanes groups side by side, as the cull test reads them.
template <int kLanes>
struct alignas(8 * kLanes) GroupBlock {
    double cx[kLanes], cy[kLanes], cz[kLanes];
    double radius1[kLanes];  // largest L1 distance from the centre to a vertex, rounded up
    double reachA[kLanes];   // the grown radius is reachA + (|C - o|_1 + radius1) reachB
    double reachB[kLanes];
    double cullable[kLanes];  // all bits set when the bound applies
    // The cullable groups' normal directions packed kLanes to a row. Row k's compare mask lands
    // at bits kLanes * k of one word, in which group l's directions are the bits dirBits[l].
    double rx[kMaxReps][kLanes], ry[kMaxReps][kLanes], rz[kMaxReps][kLanes];
    double beta[kMaxReps][kLanes];  // -1 in unused lanes
    int64_t dirBits[kLanes];
    int firstBlock[kLanes], blockCount[kLanes];
    int rows;       // rows of directions in use
    unsigned used;  // a bit for each lane that holds a group
};

constexpr int kGroupTriangles = 16;

// The spheres in blocks of kLanes, nearest-looking first.
template <int kLanes>
struct SphereLanes {
    SphereBlock<kLanes> blocks[(kSDBSize + kLanes - 1) / kLanes];
    int count = 0;   // blocks in use
    int always = 0;  // leading blocks that nearly every ray reaches
};
SphereLanes<4> g_SphereLanes4;
SphereLanes<8> g_SphereLanes8;
// A group holds at least one triangle and starts a new block, so n triangles need at most n
// blocks and n groups. Sized by the largest scene so far: a scene of the same size allocates
// nothing.
std::vector<TriangleBlock> g_TriangleLanes;
std::vector<TriangleGroup> g_Groups;
std::vector<GroupBlock<4>> g_GroupLanes4;
std::vector<GroupBlock<8>> g_GroupLanes8;
int g_nGroups = 0;
int g_LaneSDBcount = -1;  // database counts the lanes were built from
int g_LaneVDBcount = -1;
bool g_bLanesCurrent = false;

const bool g_bHasAvx2 = CpuHasAvx2();
const bool g_bHasAvx512 = CpuHasAvx512();

constexpr double kInf = __builtin_inf();

// Unused lanes never hit: c0 = +inf and r2 = -inf make disc -inf (or NaN); zero edges make
// det 0 and t NaN. Their key is +inf as well.
template <int kLanes>
void ClearSphereLane(SphereBlock<kLanes>& b, int l) {
    b.ox[l] = b.oy[l] = b.oz[l] = 0;
    b.c0[l] = kInf;
    b.cx[l] = b.cy[l] = b.cz[l] = 0;
    b.r2[l] = -kInf;
    b.id[l] = -1;
    b.key[l] = kInf;
}

void ClearTriangleLane(TriangleBlock& b, int l) {
    b.e1x[l] = b.e1y[l] = b.e1z[l] = 0;
    b.e2x[l] = b.e2y[l] = b.e2z[l] = 0;
    b.bx[l] = b.by[l] = b.bz[l] = 0;
    b.nx[l] = b.ny[l] = b.nz[l] = 0;
    b.oneSided[l] = 0;
    b.id[l] = -1;
    b.key[l] = kInf;
}

double AllBits(bool on) { return __builtin_bit_cast(double, on ? ~uint64_t{0} : uint64_t{0}); }

double Norm1(Vec3d v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }

// ---- building the lanes ----------------------------------------------------------------------

// How likely a ray from the eye meets the sphere: enclosing spheres first, then by apparent size.
// Only the visiting order depends on it, never a result.
double SphereReach(const SphereRecord& s) {
    if (!(s.c0 > 0)) return 2;
    const double d2 = s.oc.x * s.oc.x + s.oc.y * s.oc.y + s.oc.z * s.oc.z;
    const double reach = s.radius2 / d2;
    return reach == reach ? reach : 0;
}

// The spheres order[0 .. n) into the blocks, in that order.
template <int kLanes>
void FillSphereLanes(SphereLanes<kLanes>& lanes, const int* order, const double* reach, int n) {
    lanes.count = (n + kLanes - 1) / kLanes;
    for (int k = 0; k < lanes.count * kLanes; ++k) {
        SphereBlock<kLanes>& b = lanes.blocks[k / kLanes];
        const int l = k % kLanes;
        if (k >= n) {
            ClearSphereLane(b, l);
            continue;
        }
        const int i = order[k];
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
        b.key[l] = i;
    }
    lanes.always = 0;
    for (int k = 0; k < n; ++k)
        if (reach[order[k]] >= 0.01) lanes.always = k / kLanes + 1;
}

void BuildSphereLanes() {
    static int order[kSDBSize];
    static double reach[kSDBSize];
    const int n = g_sDBcount;
    for (int i = 0; i < n; ++i) {
        order[i] = i;
        reach[i] = SphereReach(g_sDB[i]);
    }
    // Nearest-looking first, then by index: a total order, so an in-place sort is stable.
    std::sort(order, order + n, [](int a, int b) {
        return reach[a] > reach[b] || (reach[a] == reach[b] && a < b);
    });
    FillSphereLanes(g_SphereLanes4, order, reach, n);
    FillSphereLanes(g_SphereLanes8, order, reach, n);
}

// Per-triangle facts that the group bound needs.
struct TriangleShape {
    Vec3d lo, hi;   // bounding box
    Vec3d n;        // unit normal of fl(e1 x e2)
    double rho;     // |fl(e1 x e2)| / (|e1|_1 |e2|_1)
    double e1, e2;  // L1 lengths of the edges
    bool usable;    // finite, not a sliver
};

TriangleShape ShapeOf(int j) {
    const VDBRecord& r = g_vDB[j - 2];
    TriangleShape s;
    const Vec3d p[3] = {g_vDB[j - 2].pos, g_vDB[j - 1].pos, g_vDB[j].pos};
    s.lo = s.hi = p[0];
    for (const Vec3d& q : p) {
        s.lo = {std::min(s.lo.x, q.x), std::min(s.lo.y, q.y), std::min(s.lo.z, q.z)};
        s.hi = {std::max(s.hi.x, q.x), std::max(s.hi.y, q.y), std::max(s.hi.z, q.z)};
    }
    const Vec3d c = {r.e1.y * r.e2.z - r.e1.z * r.e2.y, r.e1.z * r.e2.x - r.e1.x * r.e2.z,
                     r.e1.x * r.e2.y - r.e1.y * r.e2.x};
    const double len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    s.n = {c.x / len, c.y / len, c.z / len};
    s.e1 = Norm1(r.e1);
    s.e2 = Norm1(r.e2);
    s.rho = len / (s.e1 * s.e2);
    const double span = Norm1({s.hi.x - s.lo.x, s.hi.y - s.lo.y, s.hi.z - s.lo.z});
    s.usable = std::isfinite(span) && std::isfinite(s.rho) && s.rho >= 1e-3 &&
               std::min(s.e1, s.e2) >= 1e-100 && std::max(s.e1, s.e2) <= 1e100 && span <= 1e100;
    return s;
}

double Diagonal(Vec3d lo, Vec3d hi) {
    const Vec3d d = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Index of the representative direction within about 1.4e-6 rad of +-n, or -1.
int FindRep(const TriangleGroup& g, int reps, Vec3d n) {
    for (int k = 0; k < reps; ++k) {
        const double dp = n.x * g.rx[k] + n.y * g.ry[k] + n.z * g.rz[k];
        if (std::fabs(std::fabs(dp) - 1) < 1e-12) return k;
    }
    return -1;
}

// Closes group g over the triangles ids[0 .. count) with their shapes.
void FinishGroup(TriangleGroup& g, const int* ids, const TriangleShape* shapes, int count) {
    Vec3d lo = shapes[0].lo, hi = shapes[0].hi;
    bool usable = true;
    double eMin = kInf, eMax = 0;
    for (int k = 0; k < count; ++k) {
        const TriangleShape& s = shapes[k];
        lo = {std::min(lo.x, s.lo.x), std::min(lo.y, s.lo.y), std::min(lo.z, s.lo.z)};
        hi = {std::max(hi.x, s.hi.x), std::max(hi.y, s.hi.y), std::max(hi.z, s.hi.z)};
        usable = usable && s.usable;
        eMin = std::min({eMin, s.e1, s.e2});
        eMax = std::max({eMax, s.e1, s.e2});
    }
    g.cx = (lo.x + hi.x) / 2;
    g.cy = (lo.y + hi.y) / 2;
    g.cz = (lo.z + hi.z) / 2;
    double r2 = 0, r1 = 0;
    for (int k = 0; k < count; ++k) {
        for (int v = ids[k] - 2; v <= ids[k]; ++v) {
            const Vec3d q = {g_vDB[v].pos.x - g.cx, g_vDB[v].pos.y - g.cy, g_vDB[v].pos.z - g.cz};
            r2 = std::max(r2, q.x * q.x + q.y * q.y + q.z * q.z);
            r1 = std::max(r1, Norm1(q));
        }
    }
    g.radius = std::sqrt(r2) * (1 + 1e-12);
    g.radius1 = r1 * (1 + 1e-12);
    g.invEdgeMin = 1 / eMin * (1 + 1e-12);
    g.edgeMax = eMax * (1 + 1e-12);

    // Representative normals and the margin each needs (see GroupCulled).
    int reps = 0;
    for (int k = 0; k < kMaxReps; ++k) {
        g.rx[k] = g.ry[k] = g.rz[k] = 0;
        g.beta[k] = -1;
    }
    for (int k = 0; k < count && usable; ++k) {
        const TriangleShape& s = shapes[k];
        int rep = FindRep(g, reps, s.n);
        if (rep < 0) {
            if (reps == kMaxReps) {
                usable = false;
                break;
            }
            rep = reps++;
            g.rx[rep] = s.n.x;
            g.ry[rep] = s.n.y;
            g.rz[rep] = s.n.z;
            g.beta[rep] = 0;
        }
        const double sign = s.n.x * g.rx[rep] + s.n.y * g.ry[rep] + s.n.z * g.rz[rep] < 0 ? -1 : 1;
        const Vec3d dn = {s.n.x - sign * g.rx[rep], s.n.y - sign * g.ry[rep],
                          s.n.z - sign * g.rz[rep]};
        const double alpha = std::sqrt(dn.x * dn.x + dn.y * dn.y + dn.z * dn.z);
        const double beta = (1.01e-6 / s.rho + 1.01 * alpha + 1e-14 / s.rho) * (1 + 1e-9);
        g.beta[rep] = std::max(g.beta[rep], beta);
    }
    g.reps = reps;
    g.cullable =
        usable && std::isfinite(g.radius) && g.radius <= 1e100 && std::isfinite(g.invEdgeMin);
}

void StoreTriangle(int slot, int j) {
    const VDBRecord& r = g_vDB[j - 2];
    const Vec3d base = g_vDB[j].pos;
    TriangleBlock& b = g_TriangleLanes[slot / 4];
    const int l = slot % 4;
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
    b.key[l] = kSDBSize + j;
}

// The groups side by side into blocks of kLanes.
template <int kLanes>
void FillGroupLanes(GroupBlock<kLanes>* blocks) {
    const int count = (g_nGroups + kLanes - 1) / kLanes;
    int slots = 0;  // directions packed into the block so far
    for (int gi = 0; gi < count * kLanes; ++gi) {
        GroupBlock<kLanes>& b = blocks[gi / kLanes];
        const int l = gi % kLanes;
        if (l == 0) {
            b.used = 0;
            b.rows = 0;
            slots = 0;
            for (int k = 0; k < kMaxReps * kLanes; ++k) {
                b.rx[k / kLanes][k % kLanes] = b.ry[k / kLanes][k % kLanes] =
                    b.rz[k / kLanes][k % kLanes] = 0;
                b.beta[k / kLanes][k % kLanes] = -1;
            }
        }
        const bool used = gi < g_nGroups;
        if (used) b.used |= 1u << l;
        const TriangleGroup& g = g_Groups[used ? gi : 0];
        b.cx[l] = g.cx;
        b.cy[l] = g.cy;
        b.cz[l] = g.cz;
        b.radius1[l] = g.radius1;
        b.reachA[l] = (g.radius + 1.2e-7 * g.edgeMax) * (1 + 1e-12);
        b.reachB[l] = (2e-16 + 1.2e-7 * g.edgeMax * g.invEdgeMin) * (1 + 3e-12);
        b.cullable[l] = AllBits(used && g.cullable);
        b.dirBits[l] = 0;
        if (used && g.cullable) {
            for (int k = 0; k < g.reps; ++k, ++slots) {
                b.rx[slots / kLanes][slots % kLanes] = g.rx[k];
                b.ry[slots / kLanes][slots % kLanes] = g.ry[k];
                b.rz[slots / kLanes][slots % kLanes] = g.rz[k];
                b.beta[slots / kLanes][slots % kLanes] = g.beta[k];
                b.dirBits[l] |= int64_t{1} << slots;
            }
            b.rows = (slots + kLanes - 1) / kLanes;
        }
        b.firstBlock[l] = used ? g.firstBlock : 0;
        b.blockCount[l] = used ? g.blockCount : 0;
    }
}

// Groups of up to 16 consecutive triangles that stay together in space and share at most four
// normal directions; each group starts a new block.
// Room for n triangles; false when the memory cannot be had.
bool ReserveTriangles(int n) {
    if (static_cast<int>(g_Groups.size()) >= n) return true;
    try {
        g_TriangleLanes.resize(n);
        g_Groups.resize(n);
        g_GroupLanes4.resize((n + 3) / 4);
        g_GroupLanes8.resize((n + 7) / 8);
        return true;
    } catch (const std::bad_alloc&) {
        g_TriangleLanes = {};
        g_Groups = {};
        g_GroupLanes4 = {};
        g_GroupLanes8 = {};
        return false;
    }
}

// False when there is no room for the lanes.
bool BuildTriangleLanes() {
    g_nGroups = 0;
    if (g_vDBcount <= 2) return true;
    if (!ReserveTriangles(g_vDBcount - 2)) return false;
    int ids[kGroupTriangles];
    TriangleShape shapes[kGroupTriangles];
    int count = 0, slot = 0;
    Vec3d lo{}, hi{};
    TriangleGroup probe;  // collects the representative directions while the group grows
    int reps = 0;

    auto close = [&]() {
        TriangleGroup& g = g_Groups[g_nGroups++];
        g.firstBlock = slot / 4;
        for (int k = 0; k < count; ++k) StoreTriangle(slot + k, ids[k]);
        const int end = (slot + count + 3) / 4 * 4;
        for (int k = slot + count; k < end; ++k) ClearTriangleLane(g_TriangleLanes[k / 4], k % 4);
        g.blockCount = end / 4 - g.firstBlock;
        FinishGroup(g, ids, shapes, count);
        slot = end;
        count = 0;
        reps = 0;
    };

    ForEachTriangle([&](int j) {
        const TriangleShape s = ShapeOf(j);
        if (count > 0) {
            const Vec3d ulo = {std::min(lo.x, s.lo.x), std::min(lo.y, s.lo.y),
                               std::min(lo.z, s.lo.z)};
            const Vec3d uhi = {std::max(hi.x, s.hi.x), std::max(hi.y, s.hi.y),
                               std::max(hi.z, s.hi.z)};
            const bool newRep = FindRep(probe, reps, s.n) < 0;
            const bool apart = !(Diagonal(ulo, uhi) <= 2 * Diagonal(lo, hi) + Diagonal(s.lo, s.hi));
            if (count == kGroupTriangles || (newRep && reps == kMaxReps) || apart) {
                close();
            } else {
                lo = ulo;
                hi = uhi;
            }
        }
        if (count == 0) {
            lo = s.lo;
            hi = s.hi;
        }
        if (FindRep(probe, reps, s.n) < 0 && reps < kMaxReps) {
            probe.rx[reps] = s.n.x;
            probe.ry[reps] = s.n.y;
            probe.rz[reps] = s.n.z;
            ++reps;
        }
        ids[count] = j;
        shapes[count] = s;
        ++count;
    });
    if (count > 0) close();

    FillGroupLanes(g_GroupLanes4.data());
    FillGroupLanes(g_GroupLanes8.data());
    return true;
}

// ---- the search --------------------------------------------------------------------------------

QV_AVX2_INLINE __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
QV_AVX2_INLINE __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
QV_AVX2_INLINE __m256d num(double v) { return _mm256_set1_pd(v); }

// Why a skipped group holds no hit. Write u = 2^-53, G = 4e-15 >= gamma_6, tau = 1e-6, and let
// T = fl(o - B) as the plain loop computes it. Each of det, a = T.P, b = d.Q, g = e2.Q is a
// product x . (y x z) evaluated as cross product then dot product, which errs by at most
// G |x|_1 |y|_1 |z|_1. The representative directions guarantee |det*| >= tau |e1|_1 |d|_1 |e2|_1
// for the exact det* of every triangle in the group. Then a plain-loop hit (u, v in the triangle,
// t > 0) implies, for the exact Cramer solution T = -t* d + u* e1 + v* e2:
//   u*, v* >= -L and u* + v* <= 1 + 2L with L = 1e-8 + 1e-8 |T|_1 / e_min,
//   t* >= -mu with mu = 1e-8 |T|_1 / |d|_1,
// so the point o + t* d lies within D = 2e-16 |T|_1 + 12 L e_max of the triangle (whose corners
// B + e1, B + e2 are the stored vertices to within u |e|), inside the bounding sphere grown by
// D: radius + D = reachA + |T|_1 reachB, with |T|_1 <= (|C - o|_1 + radius1)(1 + 1e-12). The
// group is skipped only when the ray from t = -mu on stays farther than that from the centre,
// tested with margins that cover the rounding of the test itself (|d| <= (|d|^2 + 1) / 2 and
// mu |d|^2 <= 1e-8 |T|_1 |d|_1). Non-finite input never skips.
QV_AVX2_INLINE int CulledGroups(const GroupBlock<4>& g, __m256d ox, __m256d oy, __m256d oz,
                                __m256d dx, __m256d dy, __m256d dz, __m256d dl1, __m256d pastW,
                                __m256d pastR, __m256d awayScale, __m256d awaySlack) {
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    int64_t dirsOk = 0;
    for (int k = 0; k < g.rows; ++k) {
        const __m256d dr =
            add(add(mul(dx, _mm256_load_pd(g.rx[k])), mul(dy, _mm256_load_pd(g.ry[k]))),
                mul(dz, _mm256_load_pd(g.rz[k])));
        dirsOk |= int64_t{_mm256_movemask_pd(_mm256_cmp_pd(
                      _mm256_and_pd(dr, absMask), mul(dl1, _mm256_load_pd(g.beta[k])), _CMP_GT_OQ))}
                  << (4 * k);
    }
    // The groups whose directions all passed.
    const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.dirBits));
    const __m256i passed =
        _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(dirsOk), own), own);
    __m256d ok = _mm256_and_pd(_mm256_load_pd(g.cullable), _mm256_castsi256_pd(passed));
    const __m256d wx = _mm256_sub_pd(_mm256_load_pd(g.cx), ox);
    const __m256d wy = _mm256_sub_pd(_mm256_load_pd(g.cy), oy);
    const __m256d wz = _mm256_sub_pd(_mm256_load_pd(g.cz), oz);
    const __m256d wd = add(add(mul(wx, dx), mul(wy, dy)), mul(wz, dz));
    const __m256d ww = add(add(mul(wx, wx), mul(wy, wy)), mul(wz, wz));
    const __m256d w1 = add(add(_mm256_and_pd(wx, absMask), _mm256_and_pd(wy, absMask)),
                           _mm256_and_pd(wz, absMask));
    const __m256d tPlain = add(w1, _mm256_load_pd(g.radius1));
    const __m256d reach = add(_mm256_load_pd(g.reachA), mul(tPlain, _mm256_load_pd(g.reachB)));
    // The ray from t = -mu on points away from the sphere, or its whole line passes it.
    const __m256d away =
        _mm256_cmp_pd(_mm256_xor_pd(wd, num(-0.0)),
                      add(mul(reach, awayScale), mul(tPlain, awaySlack)), _CMP_GT_OQ);
    // |w|^2 |d|^2 - (w.d)^2 > reach^2 |d|^2 (1 + 1e-10) + 1e-13 |w|^2 |d|^2, the slack folded
    // into pastW = |d|^2 (1 - 1e-13) and pastR = |d|^2 (1 + 1e-10).
    const __m256d past = _mm256_cmp_pd(_mm256_sub_pd(mul(ww, pastW), mul(wd, wd)),
                                       mul(mul(reach, reach), pastR), _CMP_GT_OQ);
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(w1, num(1e100), _CMP_LE_OQ));
    return _mm256_movemask_pd(_mm256_and_pd(ok, _mm256_or_pd(away, past)));
}

// The best hit so far in each lane: its distance and key. Unused and rejected lanes carry an
// infinite distance, which never beats a hit and is never reported.
struct LaneBest {
    __m256d t, key;
};

// Takes the lanes of t that are nearer, or as near with a smaller key.
QV_AVX2_INLINE void Keep(LaneBest& best, __m256d t, __m256d key) {
    const __m256d tie = _mm256_and_pd(_mm256_cmp_pd(t, best.t, _CMP_EQ_OQ),
                                      _mm256_cmp_pd(key, best.key, _CMP_LT_OQ));
    const __m256d better = _mm256_or_pd(_mm256_cmp_pd(t, best.t, _CMP_LT_OQ), tie);
    best.t = _mm256_blendv_pd(best.t, t, better);
    best.key = _mm256_blendv_pd(best.key, key, better);
}

// The smallest of the four lanes, in every lane.
QV_AVX2_INLINE __m256d LaneMin(__m256d v) {
    const __m256d halves = _mm256_min_pd(v, _mm256_permute2f128_pd(v, v, 1));
    return _mm256_min_pd(halves, _mm256_permute_pd(halves, 0b0101));
}

// A ray as the lanes read it.
struct LaneRay {
    __m256d ox, oy, oz, dx, dy, dz;
};

QV_AVX2_INLINE LaneRay MakeLaneRay(const Vec3d& o, const Vec3d& d) {
    return {_mm256_set1_pd(o.x), _mm256_set1_pd(o.y), _mm256_set1_pd(o.z),
            _mm256_set1_pd(d.x), _mm256_set1_pd(d.y), _mm256_set1_pd(d.z)};
}

QV_AVX2_INLINE void SearchSpheres4(LaneBest& best, int prevId, uint8_t prevKind, int useOrigin,
                                   const LaneRay& ray) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d inf = _mm256_set1_pd(kInf);
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d skipSphere = _mm256_set1_pd(prevKind == HIT_SPHERE ? prevId : -2.0);
    for (int k = 0; k < g_SphereLanes4.count; ++k) {
        const SphereBlock<4>& s = g_SphereLanes4.blocks[k];
        __m256d vx, vy, vz, c;
        if (useOrigin == 0) {
            vx = _mm256_load_pd(s.ox);
            vy = _mm256_load_pd(s.oy);
            vz = _mm256_load_pd(s.oz);
            c = _mm256_load_pd(s.c0);
        } else {
            vx = _mm256_sub_pd(ray.ox, _mm256_load_pd(s.cx));
            vy = _mm256_sub_pd(ray.oy, _mm256_load_pd(s.cy));
            vz = _mm256_sub_pd(ray.oz, _mm256_load_pd(s.cz));
            c = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(vx, vx), _mm256_mul_pd(vy, vy)),
                              _mm256_mul_pd(vz, vz));
            c = _mm256_sub_pd(c, _mm256_load_pd(s.r2));
        }
        const __m256d b =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(vx, ray.dx), _mm256_mul_pd(vy, ray.dy)),
                          _mm256_mul_pd(vz, ray.dz));
        const __m256d disc = _mm256_sub_pd(_mm256_mul_pd(b, b), c);
        if (k >= g_SphereLanes4.always &&
            _mm256_movemask_pd(_mm256_cmp_pd(disc, zero, _CMP_GE_OQ)) == 0)
            continue;
        const __m256d root = _mm256_sqrt_pd(disc);
        const __m256d tNear = _mm256_sub_pd(_mm256_xor_pd(b, signBit), root);
        const __m256d tFar = _mm256_sub_pd(root, b);
        const __m256d mNear = _mm256_cmp_pd(tNear, zero, _CMP_GT_OQ);
        const __m256d mFar = _mm256_cmp_pd(tFar, zero, _CMP_GT_OQ);
        const __m256d t = _mm256_blendv_pd(tFar, tNear, mNear);
        const __m256d skip = _mm256_cmp_pd(_mm256_load_pd(s.id), skipSphere, _CMP_EQ_OQ);
        const __m256d take = _mm256_andnot_pd(skip, _mm256_or_pd(mNear, mFar));
        Keep(best, _mm256_blendv_pd(inf, t, take), _mm256_load_pd(s.key));
    }
}

// The triangle blocks [first, first + count) of one group.
QV_AVX2_INLINE void SearchGroup(LaneBest& best, int first, int count, const LaneRay& ray,
                                __m256d skipTriangle) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d inf = _mm256_set1_pd(kInf);
    const __m256d ox = ray.ox, oy = ray.oy, oz = ray.oz, dx = ray.dx, dy = ray.dy, dz = ray.dz;
    const TriangleBlock* const triangleLanes = g_TriangleLanes.data();
    for (int k = first; k < first + count; ++k) {
        const TriangleBlock& r = triangleLanes[k];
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
        const __m256d u =
            _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(tx, px), _mm256_mul_pd(ty, py)),
                                        _mm256_mul_pd(tz, pz)),
                          inv);
        // Q = T x e1, v = (d . Q) inv, t = (e2 . Q) inv
        const __m256d qx = _mm256_sub_pd(_mm256_mul_pd(ty, e1z), _mm256_mul_pd(tz, e1y));
        const __m256d qy = _mm256_sub_pd(_mm256_mul_pd(tz, e1x), _mm256_mul_pd(tx, e1z));
        const __m256d qz = _mm256_sub_pd(_mm256_mul_pd(tx, e1y), _mm256_mul_pd(ty, e1x));
        const __m256d v =
            _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, qx), _mm256_mul_pd(dy, qy)),
                                        _mm256_mul_pd(dz, qz)),
                          inv);
        const __m256d t = _mm256_mul_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(e2x, qx), _mm256_mul_pd(e2y, qy)),
                          _mm256_mul_pd(e2z, qz)),
            inv);
        const __m256d dn = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, _mm256_load_pd(r.nx)),
                                                       _mm256_mul_pd(dy, _mm256_load_pd(r.ny))),
                                         _mm256_mul_pd(dz, _mm256_load_pd(r.nz)));
        __m256d reject =
            _mm256_and_pd(_mm256_cmp_pd(dn, zero, _CMP_GT_OQ), _mm256_load_pd(r.oneSided));
        reject = _mm256_or_pd(reject, _mm256_cmp_pd(u, zero, _CMP_LT_OQ));
        reject = _mm256_or_pd(reject, _mm256_cmp_pd(u, one, _CMP_GT_OQ));
        reject = _mm256_or_pd(reject, _mm256_cmp_pd(v, zero, _CMP_LT_OQ));
        reject = _mm256_or_pd(reject, _mm256_cmp_pd(_mm256_add_pd(u, v), one, _CMP_GT_OQ));
        reject =
            _mm256_or_pd(reject, _mm256_cmp_pd(_mm256_load_pd(r.id), skipTriangle, _CMP_EQ_OQ));
        const __m256d take = _mm256_andnot_pd(reject, _mm256_cmp_pd(t, zero, _CMP_GT_OQ));
        Keep(best, _mm256_blendv_pd(inf, t, take), _mm256_load_pd(r.key));
    }
}

// The terms of the group cull test that depend on the ray direction only.
struct CullTerms {
    bool rayBounded;
    double dl1, pastW, pastR, awayScale, awaySlack;
};

inline CullTerms MakeCullTerms(const Vec3d& d) {
    const double dl1 = std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z);
    const double dd = d.x * d.x + d.y * d.y + d.z * d.z;
    return {dl1 >= 1e-10 && dl1 <= 1e10, dl1, dd * (1 - 1e-13), dd * (1 + 1e-10),
            (dd + 1) * 0.5 * (1 + 1e-12) * (1 + 1e-10),
            1.0002e-8 * dl1 * (1 + 1e-12) * (1 + 1e-10)};
}

QV_AVX2_INLINE void SearchTriangles(LaneBest& best, int prevId, uint8_t prevKind, const Vec3d& d,
                                    const LaneRay& ray) {
    const CullTerms c = MakeCullTerms(d);
    const __m256d dl1 = _mm256_set1_pd(c.dl1);
    const __m256d pastW = _mm256_set1_pd(c.pastW), pastR = _mm256_set1_pd(c.pastR);
    const __m256d awayScale = _mm256_set1_pd(c.awayScale), awaySlack = _mm256_set1_pd(c.awaySlack);
    const __m256d skipTriangle = _mm256_set1_pd(prevKind == HIT_TRIANGLE ? prevId : -2.0);
    const int blocks = (g_nGroups + 3) / 4;
    for (int gb = 0; gb < blocks; ++gb) {
        const GroupBlock<4>& g = g_GroupLanes4[gb];
        const unsigned culled =
            c.rayBounded ? CulledGroups(g, ray.ox, ray.oy, ray.oz, ray.dx, ray.dy, ray.dz, dl1,
                                        pastW, pastR, awayScale, awaySlack)
                         : 0;
        for (unsigned open = g.used & ~culled; open != 0; open &= open - 1) {
            const int l = std::countr_zero(open);
            SearchGroup(best, g.firstBlock[l], g.blockCount[l], ray, skipTriangle);
        }
    }
}

// The nearest of the lanes' best hits, the smallest key among equals.
QV_AVX2_INLINE void Report(const LaneBest& best, double& dist, int& id, uint8_t& kind) {
    const __m256d nearest = LaneMin(best.t);
    const double bestT = _mm256_cvtsd_f64(nearest);
    if (bestT < kMissDistance) {
        const double key = _mm256_cvtsd_f64(LaneMin(_mm256_blendv_pd(
            _mm256_set1_pd(kInf), best.key, _mm256_cmp_pd(best.t, nearest, _CMP_EQ_OQ))));
        dist = bestT;
        if (key < kSDBSize) {
            id = static_cast<int>(key);
            kind = HIT_SPHERE;
        } else {
            id = static_cast<int>(key - kSDBSize);
            kind = HIT_TRIANGLE;
        }
    } else {
        dist = kMissDistance;
        id = -1;
        kind = HIT_SPHERE;
    }
}

QV_AVX2 void NearestHitAvx2(int prevId, uint8_t prevKind, int useOrigin, const Vec3d& o,
                            const Vec3d& d, double& dist, int& id, uint8_t& kind) {
    const LaneRay ray = MakeLaneRay(o, d);
    LaneBest best = {_mm256_set1_pd(kInf), _mm256_set1_pd(kInf)};
    SearchSpheres4(best, prevId, prevKind, useOrigin, ray);
    SearchTriangles(best, prevId, prevKind, d, ray);
    Report(best, dist, id, kind);
}

// The terms of CulledGroups for eight groups that depend on the ray's origin only.
struct GroupReach8 {
    __m512d wx, wy, wz;  // C - o
    __m512d ww, tPlain, reach;
    __mmask8 ok;  // cullable, with the centre near enough
};

QV_AVX512_INLINE GroupReach8 MakeGroupReach8(const GroupBlock<8>& g, __m512d ox, __m512d oy,
                                             __m512d oz) {
    GroupReach8 w;
    w.wx = _mm512_sub_pd(_mm512_load_pd(g.cx), ox);
    w.wy = _mm512_sub_pd(_mm512_load_pd(g.cy), oy);
    w.wz = _mm512_sub_pd(_mm512_load_pd(g.cz), oz);
    w.ww = Dot8(w.wx, w.wy, w.wz, w.wx, w.wy, w.wz);
    const __m512d w1 =
        _mm512_add_pd(_mm512_add_pd(_mm512_abs_pd(w.wx), _mm512_abs_pd(w.wy)), _mm512_abs_pd(w.wz));
    w.tPlain = _mm512_add_pd(w1, _mm512_load_pd(g.radius1));
    w.reach = _mm512_add_pd(_mm512_load_pd(g.reachA),
                            _mm512_mul_pd(w.tPlain, _mm512_load_pd(g.reachB)));
    const __m512i cullable = _mm512_castpd_si512(_mm512_load_pd(g.cullable));
    w.ok = _mm512_test_epi64_mask(cullable, cullable) &
           _mm512_cmp_pd_mask(w1, _mm512_set1_pd(1e100), _CMP_LE_OQ);
    return w;
}

// The cull terms of one ray as the eight-lane test reads them.
struct CullTerms8 {
    bool rayBounded;
    __m512d dl1, pastW, pastR, awayScale, awaySlack;
};

QV_AVX512_INLINE CullTerms8 MakeCullTerms8(const Vec3d& d) {
    const CullTerms c = MakeCullTerms(d);
    return {c.rayBounded, _mm512_set1_pd(c.dl1), _mm512_set1_pd(c.pastW),
            _mm512_set1_pd(c.pastR), _mm512_set1_pd(c.awayScale), _mm512_set1_pd(c.awaySlack)};
}

// CulledGroups eight groups at a time, the same operations lane by lane.
QV_AVX512_INLINE int CulledGroups8(const GroupBlock<8>& g, const GroupReach8& w, __m512d dx,
                                   __m512d dy, __m512d dz, const CullTerms8& c) {
    int64_t dirsOk = 0;
    for (int k = 0; k < g.rows; ++k) {
        const __m512d dr = Dot8(dx, dy, dz, _mm512_load_pd(g.rx[k]), _mm512_load_pd(g.ry[k]),
                                _mm512_load_pd(g.rz[k]));
        dirsOk |= int64_t{_mm512_cmp_pd_mask(_mm512_abs_pd(dr),
                                             _mm512_mul_pd(c.dl1, _mm512_load_pd(g.beta[k])),
                                             _CMP_GT_OQ)}
                  << (8 * k);
    }
    const __m512i own = _mm512_loadu_si512(g.dirBits);
    const __mmask8 passed =
        _mm512_cmpeq_epi64_mask(_mm512_and_si512(_mm512_set1_epi64(dirsOk), own), own);
    const __m512d wd = Dot8(w.wx, w.wy, w.wz, dx, dy, dz);
    const __mmask8 away = _mm512_cmp_pd_mask(
        Negated(wd),
        _mm512_add_pd(_mm512_mul_pd(w.reach, c.awayScale), _mm512_mul_pd(w.tPlain, c.awaySlack)),
        _CMP_GT_OQ);
    const __mmask8 past =
        _mm512_cmp_pd_mask(_mm512_sub_pd(_mm512_mul_pd(w.ww, c.pastW), _mm512_mul_pd(wd, wd)),
                           _mm512_mul_pd(_mm512_mul_pd(w.reach, w.reach), c.pastR), _CMP_GT_OQ);
    return w.ok & passed & (away | past);
}

// kRays rays from one origin o along d[0 .. kRays), each searched as the one-ray search does:
// the spheres eight at a time, the two halves of the eight best hits then start the four lanes
// of the triangle search. The terms that depend on the origin only are found once for all rays.
template <int kRays>
QV_AVX512 void NearestHitsAvx512(int prevId, uint8_t prevKind, int useOrigin, const Vec3d& o,
                                 const Vec3d* d, double* dist, int* id, uint8_t* kind) {
    const __m512d zero = _mm512_setzero_pd();
    const __m512d ox = _mm512_set1_pd(o.x), oy = _mm512_set1_pd(o.y), oz = _mm512_set1_pd(o.z);
    __m512d dx[kRays], dy[kRays], dz[kRays], bestT[kRays], bestKey[kRays];
    for (int r = 0; r < kRays; ++r) {
        dx[r] = _mm512_set1_pd(d[r].x);
        dy[r] = _mm512_set1_pd(d[r].y);
        dz[r] = _mm512_set1_pd(d[r].z);
        bestT[r] = bestKey[r] = _mm512_set1_pd(kInf);
    }
    const __m512d skipSphere = _mm512_set1_pd(prevKind == HIT_SPHERE ? prevId : -2.0);
    for (int k = 0; k < g_SphereLanes8.count; ++k) {
        const SphereBlock<8>& s = g_SphereLanes8.blocks[k];
        __m512d vx, vy, vz, c;
        if (useOrigin == 0) {
            vx = _mm512_load_pd(s.ox);
            vy = _mm512_load_pd(s.oy);
            vz = _mm512_load_pd(s.oz);
            c = _mm512_load_pd(s.c0);
        } else {
            vx = _mm512_sub_pd(ox, _mm512_load_pd(s.cx));
            vy = _mm512_sub_pd(oy, _mm512_load_pd(s.cy));
            vz = _mm512_sub_pd(oz, _mm512_load_pd(s.cz));
            c = _mm512_sub_pd(Dot8(vx, vy, vz, vx, vy, vz), _mm512_load_pd(s.r2));
        }
        for (int r = 0; r < kRays; ++r) {
            const __m512d b = Dot8(vx, vy, vz, dx[r], dy[r], dz[r]);
            const __m512d disc = _mm512_sub_pd(_mm512_mul_pd(b, b), c);
            if (k >= g_SphereLanes8.always && _mm512_cmp_pd_mask(disc, zero, _CMP_GE_OQ) == 0)
                continue;
            __m512d t;
            const __mmask8 hit = SphereRoots8(b, disc, t);
            const __mmask8 skip =
                _mm512_cmp_pd_mask(_mm512_load_pd(s.id), skipSphere, _CMP_EQ_OQ);
            const __m512d key = _mm512_load_pd(s.key);
            const __mmask8 tie = _mm512_cmp_pd_mask(t, bestT[r], _CMP_EQ_OQ) &
                                 _mm512_cmp_pd_mask(key, bestKey[r], _CMP_LT_OQ);
            const __mmask8 better =
                hit & ~skip & (_mm512_cmp_pd_mask(t, bestT[r], _CMP_LT_OQ) | tie);
            bestT[r] = _mm512_mask_blend_pd(better, bestT[r], t);
            bestKey[r] = _mm512_mask_blend_pd(better, bestKey[r], key);
        }
    }
    LaneBest best[kRays];
    LaneRay ray[kRays];
    CullTerms8 terms[kRays];
    for (int r = 0; r < kRays; ++r) {
        best[r] = {_mm512_maskz_extractf64x4_pd(0xF, bestT[r], 0),
                   _mm512_maskz_extractf64x4_pd(0xF, bestKey[r], 0)};
        Keep(best[r], _mm512_maskz_extractf64x4_pd(0xF, bestT[r], 1),
             _mm512_maskz_extractf64x4_pd(0xF, bestKey[r], 1));
        ray[r] = MakeLaneRay(o, d[r]);
        terms[r] = MakeCullTerms8(d[r]);
    }

    // Triangles: the groups eight at a time, each group's blocks four lanes wide.
    const __m256d skipTriangle = _mm256_set1_pd(prevKind == HIT_TRIANGLE ? prevId : -2.0);
    const int blocks = (g_nGroups + 7) / 8;
    for (int gb = 0; gb < blocks; ++gb) {
        const GroupBlock<8>& g = g_GroupLanes8[gb];
        const GroupReach8 w = MakeGroupReach8(g, ox, oy, oz);
        for (int r = 0; r < kRays; ++r) {
            const unsigned culled =
                terms[r].rayBounded ? CulledGroups8(g, w, dx[r], dy[r], dz[r], terms[r]) : 0;
            for (unsigned open = g.used & ~culled; open != 0; open &= open - 1) {
                const int l = std::countr_zero(open);
                SearchGroup(best[r], g.firstBlock[l], g.blockCount[l], ray[r], skipTriangle);
            }
        }
    }
    for (int r = 0; r < kRays; ++r) Report(best[r], dist[r], id[r], kind[r]);
}

QV_AVX512 void NearestHitAvx512(int prevId, uint8_t prevKind, int useOrigin, const Vec3d& o,
                                const Vec3d& d, double& dist, int& id, uint8_t& kind) {
    NearestHitsAvx512<1>(prevId, prevKind, useOrigin, o, &d, &dist, &id, &kind);
}

// Takes the lanes of take whose t is nearer, or as near with a smaller key.
QV_AVX512_INLINE void KeepRays(__m512d& bestT, __m512d& bestKey, __mmask8 take, __m512d t,
                               double key) {
    const __m512d k = _mm512_set1_pd(key);
    const __mmask8 tie =
        _mm512_cmp_pd_mask(t, bestT, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(k, bestKey, _CMP_LT_OQ);
    const __mmask8 better = take & (_mm512_cmp_pd_mask(t, bestT, _CMP_LT_OQ) | tie);
    bestT = _mm512_mask_blend_pd(better, bestT, t);
    bestKey = _mm512_mask_blend_pd(better, bestKey, k);
}

// Eight rays from the eye side by side, each lane one ray: every sphere and every triangle of an
// unculled group is tested with the operations of the searches above, lane by lane, so each lane
// keeps the nearest hit (the smallest key among equals) that the one-ray search reports.
QV_AVX512 void PrimaryHitsAvx512(int n, const Vec3d* dirs, Vec3d* unit, double* dist, int* id,
                                 uint8_t* kind) {
    // Lane i holds dirs[i], the lanes past n dirs[0]; gathered, since eight scalar stores read
    // back as one vector would wait for the stores.
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i used = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
    const __m256i at = _mm256_mullo_epi32(_mm256_and_si256(lane, used), _mm256_set1_epi32(3));
    const double* const base = &dirs[0].x;
    const __m512d zero = _mm512_setzero_pd();
    const __m512d vx = _mm512_mask_i32gather_pd(zero, 0xFF, at, base, 8),
                  vy = _mm512_mask_i32gather_pd(zero, 0xFF, at, base + 1, 8),
                  vz = _mm512_mask_i32gather_pd(zero, 0xFF, at, base + 2, 8);
    // v / |v| lane by lane, as the plain normalisation rounds it.
    const __m512d len = _mm512_maskz_sqrt_pd(0xFF, _mm512_add_pd(
        _mm512_add_pd(_mm512_mul_pd(vx, vx), _mm512_mul_pd(vy, vy)), _mm512_mul_pd(vz, vz)));
    const __m512d dx = _mm512_div_pd(vx, len), dy = _mm512_div_pd(vy, len),
                  dz = _mm512_div_pd(vz, len);
    alignas(64) double rx[8], ry[8], rz[8];
    _mm512_store_pd(rx, dx);
    _mm512_store_pd(ry, dy);
    _mm512_store_pd(rz, dz);
    for (int i = 0; i < n; ++i) unit[i] = {rx[i], ry[i], rz[i]};
    const __m512d one = _mm512_set1_pd(1.0);
    __m512d bestT = _mm512_set1_pd(kInf), bestKey = _mm512_set1_pd(kInf);

    for (int k = 0; k < g_SphereLanes8.count; ++k) {
        const SphereBlock<8>& s = g_SphereLanes8.blocks[k];
        for (int l = 0; l < 8; ++l) {
            if (s.id[l] < 0) continue;
            const __m512d b = _mm512_add_pd(
                _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(s.ox[l]), dx),
                              _mm512_mul_pd(_mm512_set1_pd(s.oy[l]), dy)),
                _mm512_mul_pd(_mm512_set1_pd(s.oz[l]), dz));
            const __m512d disc = _mm512_sub_pd(_mm512_mul_pd(b, b), _mm512_set1_pd(s.c0[l]));
            if (_mm512_cmp_pd_mask(disc, zero, _CMP_GE_OQ) == 0) continue;
            __m512d t;
            const __mmask8 hit = SphereRoots8(b, disc, t);
            KeepRays(bestT, bestKey, hit, t, s.key[l]);
        }
    }

    // The group cull terms of each ray, as MakeCullTerms computes them.
    const __m512d dl1 =
        _mm512_add_pd(_mm512_add_pd(_mm512_abs_pd(dx), _mm512_abs_pd(dy)), _mm512_abs_pd(dz));
    const __m512d dd = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)),
                                     _mm512_mul_pd(dz, dz));
    const __mmask8 rayBounded = _mm512_cmp_pd_mask(dl1, _mm512_set1_pd(1e-10), _CMP_GE_OQ) &
                                _mm512_cmp_pd_mask(dl1, _mm512_set1_pd(1e10), _CMP_LE_OQ);
    const __m512d pastW = _mm512_mul_pd(dd, _mm512_set1_pd(1 - 1e-13));
    const __m512d pastR = _mm512_mul_pd(dd, _mm512_set1_pd(1 + 1e-10));
    const __m512d awayScale = _mm512_mul_pd(
        _mm512_mul_pd(_mm512_mul_pd(_mm512_add_pd(dd, one), _mm512_set1_pd(0.5)),
                      _mm512_set1_pd(1 + 1e-12)),
        _mm512_set1_pd(1 + 1e-10));
    const __m512d awaySlack = _mm512_mul_pd(
        _mm512_mul_pd(_mm512_mul_pd(_mm512_set1_pd(1.0002e-8), dl1), _mm512_set1_pd(1 + 1e-12)),
        _mm512_set1_pd(1 + 1e-10));
    const Vec3d o = g_EyePos;
    const TriangleBlock* const triangleLanes = g_TriangleLanes.data();
    for (int gi = 0; gi < g_nGroups; ++gi) {
        const GroupBlock<8>& g = g_GroupLanes8[gi / 8];
        const int l = gi % 8;
        // CulledGroups8 with the roles of rays and groups swapped.
        __mmask8 ok = g.cullable[l] != 0 ? rayBounded : 0;
        const TriangleGroup& group = g_Groups[gi];
        for (int k = 0; k < group.reps; ++k) {
            const __m512d dr = _mm512_add_pd(
                _mm512_add_pd(_mm512_mul_pd(dx, _mm512_set1_pd(group.rx[k])),
                              _mm512_mul_pd(dy, _mm512_set1_pd(group.ry[k]))),
                _mm512_mul_pd(dz, _mm512_set1_pd(group.rz[k])));
            ok &= _mm512_cmp_pd_mask(_mm512_abs_pd(dr),
                                     _mm512_mul_pd(dl1, _mm512_set1_pd(group.beta[k])), _CMP_GT_OQ);
        }
        const double wx = g.cx[l] - o.x, wy = g.cy[l] - o.y, wz = g.cz[l] - o.z;
        const double ww = wx * wx + wy * wy + wz * wz;
        const double w1 = std::fabs(wx) + std::fabs(wy) + std::fabs(wz);
        const double tPlain = w1 + g.radius1[l];
        const double reach = g.reachA[l] + tPlain * g.reachB[l];
        const __m512d wd = _mm512_add_pd(
            _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(wx), dx), _mm512_mul_pd(_mm512_set1_pd(wy), dy)),
            _mm512_mul_pd(_mm512_set1_pd(wz), dz));
        const __mmask8 away = _mm512_cmp_pd_mask(
            Negated(wd),
            _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(reach), awayScale),
                          _mm512_mul_pd(_mm512_set1_pd(tPlain), awaySlack)),
            _CMP_GT_OQ);
        const __mmask8 past = _mm512_cmp_pd_mask(
            _mm512_sub_pd(_mm512_mul_pd(_mm512_set1_pd(ww), pastW), _mm512_mul_pd(wd, wd)),
            _mm512_mul_pd(_mm512_set1_pd(reach * reach), pastR), _CMP_GT_OQ);
        if (!(w1 <= 1e100)) ok = 0;
        if ((ok & (away | past)) == 0xFF) continue;

        for (int b = g.firstBlock[l]; b < g.firstBlock[l] + g.blockCount[l]; ++b) {
            const TriangleBlock& r = triangleLanes[b];
            for (int m = 0; m < 4; ++m) {
                if (r.id[m] < 0) continue;
                const __m512d e1x = _mm512_set1_pd(r.e1x[m]), e1y = _mm512_set1_pd(r.e1y[m]),
                              e1z = _mm512_set1_pd(r.e1z[m]);
                const __m512d e2x = _mm512_set1_pd(r.e2x[m]), e2y = _mm512_set1_pd(r.e2y[m]),
                              e2z = _mm512_set1_pd(r.e2z[m]);
                // P = d x e2, det = e1 . P
                const __m512d px = _mm512_sub_pd(_mm512_mul_pd(dy, e2z), _mm512_mul_pd(dz, e2y));
                const __m512d py = _mm512_sub_pd(_mm512_mul_pd(dz, e2x), _mm512_mul_pd(dx, e2z));
                const __m512d pz = _mm512_sub_pd(_mm512_mul_pd(dx, e2y), _mm512_mul_pd(dy, e2x));
                const __m512d det = _mm512_add_pd(
                    _mm512_add_pd(_mm512_mul_pd(e1x, px), _mm512_mul_pd(e1y, py)),
                    _mm512_mul_pd(e1z, pz));
                const __m512d inv = _mm512_div_pd(one, det);
                // T = o - B, u = (T . P) inv; Q = T x e1 is the same for every ray
                const double tx = o.x - r.bx[m], ty = o.y - r.by[m], tz = o.z - r.bz[m];
                const __m512d u = _mm512_mul_pd(
                    _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(tx), px),
                                                _mm512_mul_pd(_mm512_set1_pd(ty), py)),
                                  _mm512_mul_pd(_mm512_set1_pd(tz), pz)),
                    inv);
                const double qx = ty * r.e1z[m] - tz * r.e1y[m];
                const double qy = tz * r.e1x[m] - tx * r.e1z[m];
                const double qz = tx * r.e1y[m] - ty * r.e1x[m];
                const __m512d v = _mm512_mul_pd(
                    _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx, _mm512_set1_pd(qx)),
                                                _mm512_mul_pd(dy, _mm512_set1_pd(qy))),
                                  _mm512_mul_pd(dz, _mm512_set1_pd(qz))),
                    inv);
                const double e2q = r.e2x[m] * qx + r.e2y[m] * qy + r.e2z[m] * qz;
                const __m512d t = _mm512_mul_pd(_mm512_set1_pd(e2q), inv);
                const __m512d dn = _mm512_add_pd(
                    _mm512_add_pd(_mm512_mul_pd(dx, _mm512_set1_pd(r.nx[m])),
                                  _mm512_mul_pd(dy, _mm512_set1_pd(r.ny[m]))),
                    _mm512_mul_pd(dz, _mm512_set1_pd(r.nz[m])));
                __mmask8 reject = r.oneSided[m] != 0 ? _mm512_cmp_pd_mask(dn, zero, _CMP_GT_OQ) : 0;
                reject |= _mm512_cmp_pd_mask(u, zero, _CMP_LT_OQ);
                reject |= _mm512_cmp_pd_mask(u, one, _CMP_GT_OQ);
                reject |= _mm512_cmp_pd_mask(v, zero, _CMP_LT_OQ);
                reject |= _mm512_cmp_pd_mask(_mm512_add_pd(u, v), one, _CMP_GT_OQ);
                KeepRays(bestT, bestKey, ~reject & _mm512_cmp_pd_mask(t, zero, _CMP_GT_OQ), t,
                         r.key[m]);
            }
        }
    }

    alignas(64) double bt[8], bk[8];
    _mm512_store_pd(bt, bestT);
    _mm512_store_pd(bk, bestKey);
    for (int i = 0; i < n; ++i) {
        if (bt[i] < kMissDistance) {
            dist[i] = bt[i];
            const bool sphere = bk[i] < kSDBSize;
            id[i] = static_cast<int>(sphere ? bk[i] : bk[i] - kSDBSize);
            kind[i] = sphere ? HIT_SPHERE : HIT_TRIANGLE;
        } else {
            dist[i] = kMissDistance;
            id[i] = -1;
            kind[i] = HIT_SPHERE;
        }
    }
}

bool LanesMatchDatabases() {
    return g_bLanesCurrent && g_sDBcount == g_LaneSDBcount && g_vDBcount == g_LaneVDBcount;
}

// The search behind FindNearestHit while the lanes are built: the plain loop answers for a
// scene that changed since.
template <NearestHitSearch kLanes>
void NearestHitChecked(int prevId, uint8_t prevKind, int useOrigin, const Vec3d& o,
                       const Vec3d& d, double& dist, int& id, uint8_t& kind) {
    if (LanesMatchDatabases())
        kLanes(prevId, prevKind, useOrigin, o, d, dist, id, kind);
    else
        FindNearestHitReference(prevId, prevKind, useOrigin, o, d, dist, id, kind);
}

// The widest lane search of this processor, null without AVX2.
NearestHitSearch WidestLanes() {
    if (g_bHasAvx512 && !g_bForceAvx2NearestHit) return &NearestHitAvx512;
    return g_bHasAvx2 ? &NearestHitAvx2 : nullptr;
}

}  // namespace

bool CpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool CpuHasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f");
}

void BuildLanes() {
    BuildSphereLanes();
    if (!BuildTriangleLanes()) {
        InvalidateLanes();
        return;
    }
    g_LaneSDBcount = g_sDBcount;
    g_LaneVDBcount = g_vDBcount;
    g_bLanesCurrent = true;
    const NearestHitSearch lanes = WidestLanes();
    if (lanes && !g_bForcePlainNearestHit)
        g_NearestHitSearch = lanes == &NearestHitAvx512 ? &NearestHitChecked<&NearestHitAvx512>
                                                        : &NearestHitChecked<&NearestHitAvx2>;
}

void InvalidateLanes() {
    g_bLanesCurrent = false;
    g_NearestHitSearch = &FindNearestHitReference;
}

bool FindNearestHitLanes(int prevId, uint8_t prevKind, int useOrigin, const Vec3d& o,
                         const Vec3d& d, double& dist, int& id, uint8_t& kind) {
    const NearestHitSearch lanes = WidestLanes();
    if (!lanes || !LanesMatchDatabases()) return false;
    lanes(prevId, prevKind, useOrigin, o, d, dist, id, kind);
    return true;
}

void FindPrimaryHits(int n, const Vec3d* dirs, Vec3d* unit, double* dist, int* id,
                     uint8_t* kind) {
    if (g_NearestHitSearch == &NearestHitChecked<&NearestHitAvx512> && LanesMatchDatabases()) {
        PrimaryHitsAvx512(n, dirs, unit, dist, id, kind);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const Vec3d v = dirs[i];
        const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        unit[i] = {v.x / len, v.y / len, v.z / len};
        FindNearestHit(-1, HIT_NONE, 0, g_EyePos, unit[i], dist[i], id[i], kind[i]);
    }
}

void FindNearestHits(int prevId, uint8_t prevKind, const Vec3d& o, int n, const Vec3d* dirs,
                     double* dist, int* id, uint8_t* kind) {
    if (n == kSurfaceRays && g_NearestHitSearch == &NearestHitChecked<&NearestHitAvx512> &&
        LanesMatchDatabases()) {
        NearestHitsAvx512<kSurfaceRays>(prevId, prevKind, 1, o, dirs, dist, id, kind);
        return;
    }
    for (int i = 0; i < n; ++i)
        FindNearestHit(prevId, prevKind, 1, o, dirs[i], dist[i], id[i], kind[i]);
}

int NearestHitLaneWidth() {
    if (g_NearestHitSearch == &NearestHitChecked<&NearestHitAvx512>) return 8;
    if (g_NearestHitSearch == &NearestHitChecked<&NearestHitAvx2>) return 4;
    return 0;
}

}  // namespace quvarin
