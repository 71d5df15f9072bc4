/*
 * Answers ray queries against the sphere database and the strip triangles in g_vDB, and carries
 * points and directions between the two portals. PrepareFrameTerms stores per-frame terms in the
 * records: the sphere terms relative to g_EyePos, and each triangle's edges and normal in its
 * first record. It also builds the lane copy. IntersectSphere with useOrigin 0 and
 * IntersectTriangle read these stored terms, so PrepareFrameTerms must run after any change to the
 * scene or eye. FindNearestHitReference is the plain search that the lane searches must match.
 */
#include "walkthrough/render/ray_queries.h"

#include <cmath>

#include "walkthrough/render/ray_queries_lanes.h"
#include "walkthrough/scene/world.h"

namespace quvarin {

namespace {

inline Vec3d Sub(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double Dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3d Cross(Vec3d a, Vec3d b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A triangle with either winding bit set is culled when the ray meets its back.
inline constexpr uint32_t kOneSided = VTX_WIND_ODD | VTX_WIND_EVEN;

}  // namespace

bool IntersectSphere(const SphereRecord& s, int useOrigin, Vec3d o, Vec3d d, double& t) {
    Vec3d v;
    double c;
    if (useOrigin == 0) {
        // The stored terms are relative to g_EyePos as it was at PrepareFrameTerms, and o is
        // ignored here.
        v = s.oc;
        c = s.c0;
    } else {
        v = Sub(o, s.center);
        c = Dot(v, v) - s.radius2;
    }
    const double b = Dot(v, d);
    // With unit d, the roots are -b ± √disc. For example, a sphere at (0,0,5) with radius 1,
    // origin 0 and d = (0,0,1) gives v = (0,0,-5), c = 24, b = -5, disc = 1, and t = 4.
    const double disc = b * b - c;
    if (disc < 0) return false;
    const double root = std::sqrt(disc);
    double tt = -b - root;
    if (tt > 0) {
        t = tt;
        return true;
    }
    // The near root is not positive when the origin is inside the sphere (c < 0), so the far root
    // is taken.
    tt = root - b;
    if (tt > 0) {
        t = tt;
        return true;
    }
    return false;
}

bool SphereBlocksRay(const SphereRecord& s, Vec3d o, Vec3d d) {
    const Vec3d v = Sub(o, s.center);
    const double c = Dot(v, v) - s.radius2;
    const double b = Dot(v, d);
    const double disc = b * b - c;
    const double sign = b >= 0 ? 1.0 : -1.0;
    // When b < 0 (the sphere lies ahead), any disc ≥ 0 passes. When b ≥ 0, the test reduces to c <
    // 0, meaning the origin is inside. No square root is needed.
    return disc >= 0 && disc > sign * (b * b);
}

bool IntersectTriangle(const VDBRecord& rec, Vec3d d, Vec3d o, double& t) {
    // The back-face test runs before the cross products, which saves them on culled triangles.
    if (Dot(d, rec.n) > 0 && (rec.uColor & kOneSided)) return false;
    const Vec3d P = Cross(d, rec.e2);
    const double det = Dot(rec.e1, P);
    const double inv = 1 / det;
    // The edges are relative to the base vertex, record j, which is two records after rec.
    const Vec3d T = Sub(o, (&rec)[2].pos);
    const double u = Dot(T, P) * inv;
    // u and v weigh e1 and e2. A point outside the range u, v ≥ 0 with u + v ≤ 1 is outside the
    // triangle.
    if (u < 0 || u > 1) return false;
    const Vec3d Q = Cross(T, rec.e1);
    const double v = Dot(d, Q) * inv;
    if (v < 0 || u + v > 1) return false;
    const double tt = Dot(rec.e2, Q) * inv;
    if (tt > 0) {
        t = tt;
        return true;
    }
    return false;
}

NearestHitSearch g_NearestHitSearch = &FindNearestHitReference;
bool g_bForcePlainNearestHit = false;
bool g_bForceAvx2NearestHit = false;

void FindNearestHitReference(int prevId, uint8_t prevKind, int useOrigin, const Vec3d& o,
                             const Vec3d& d, double& dist, int& id, uint8_t& kind) {
    double best = kMissDistance;
    int bestId = -1;
    uint8_t bestKind = HIT_SPHERE;

    // Ids are compared only within the same kind, because sphere and triangle ids share numbers.
    const int skipSphere = prevKind == HIT_SPHERE ? prevId : -1;
    for (int i = 0; i < g_sDBcount; ++i) {
        double t;
        // The strict < keeps the first of equal distances. Spheres are scanned first, so a sphere
        // wins a tie, and the lane searches must keep this.
        if (IntersectSphere(g_sDB[i], useOrigin, o, d, t) && t < best && i != skipSphere) {
            best = t;
            bestId = i;
        }
    }

    const int skipTriangle = prevKind == HIT_TRIANGLE ? prevId : -1;
    // Fewer than three records form no triangle.
    if (g_vDBcount > 2) {
        ForEachTriangle([&](int j) {
            double t;
            if (IntersectTriangle(g_vDB[j - 2], d, o, t) && t < best && j != skipTriangle) {
                best = t;
                bestId = j;
                bestKind = HIT_TRIANGLE;
            }
        });
    }

    dist = best;
    id = bestId;
    kind = bestKind;
}

namespace {

// The rotation from portal a to its partner: the differences of the rotation angles.
Rotation PortalRotation(int a) {
    const PortalPlacement& pa = g_Portals[a];
    // a ^ 1 pairs portal 0 with portal 1.
    const PortalPlacement& pb = g_Portals[a ^ 1];
    return MakeRotation(pb.rotX - pa.rotX, pb.rotY - pa.rotY, pb.rotZ - pa.rotZ);
}

// Point relative to portal a, turned, placed at the partner.
void TransferPoint(int a, const Rotation& r, Vec3d& p) {
    const PortalPlacement& pa = g_Portals[a];
    const PortalPlacement& pb = g_Portals[a ^ 1];
    Vec3d q = {p.x - pa.x, p.y - pa.y, p.z - pa.z};
    RotatePoint(r, q);
    p = {q.x + pb.x, q.y + pb.y, q.z + pb.z};
}

}  // namespace

void PortalTransferRay(int a, Vec3d& point, Vec3d& dir) {
    const Rotation r = PortalRotation(a);
    TransferPoint(a, r, point);
    RotatePoint(r, dir);
}

namespace {
Rotation g_FramePortalRotations[2];
}  // namespace

void PortalTransferFrameRay(int a, Vec3d& point, Vec3d& dir) {
    // This uses the rotations cached by PrepareFrameTerms, which can differ from PortalRotation if
    // the portals have moved since.
    const Rotation& r = g_FramePortalRotations[a];
    TransferPoint(a, r, point);
    RotatePoint(r, dir);
}

void PortalTransferPerson(int a, Vec3d& pos, double& pitch, double& yaw, double& roll) {
    const PortalPlacement& pa = g_Portals[a];
    const PortalPlacement& pb = g_Portals[a ^ 1];
    TransferPoint(a, PortalRotation(a), pos);
    pitch += pb.rotX - pa.rotX;
    yaw += pb.rotY - pa.rotY;
    roll += pb.rotZ - pa.rotZ;
}

namespace {
bool g_bFrameTermsCurrent = false;
}  // namespace

void PrepareFrameTerms() {
    for (int i = 0; i < g_sDBcount; ++i) {
        SphereRecord& s = g_sDB[i];
        s.radius2 = s.radius * s.radius;
        s.oc = Sub(g_EyePos, s.center);
        s.c0 = Dot(s.oc, s.oc) - s.radius2;
    }
    ForEachTriangle([](int j) {
        VDBRecord& r = g_vDB[j - 2];
        // VTX_WIND_EVEN swaps which of records j-2 and j-1 gives e1. With w = 0, e1 = p[j-2] -
        // p[j]. With w = 1, e1 = p[j-1] - p[j].
        const int w = (r.uColor & VTX_WIND_EVEN) ? 1 : 0;
        const Vec3d base = g_vDB[j].pos;
        r.e1 = Sub(g_vDB[j - 2 + w].pos, base);
        r.e2 = Sub(g_vDB[j - 1 - w].pos, base);
        const Vec3d c = Cross(r.e1, r.e2);
        const double len = std::sqrt(Dot(c, c));
        r.n = {c.x / len, c.y / len, c.z / len};
    });
    for (int a = 0; a < 2; ++a) g_FramePortalRotations[a] = PortalRotation(a);
    // The lane copy is built from the terms above, so it must come after them. The flag is set
    // last.
    BuildLanes();
    g_bFrameTermsCurrent = true;
}

void InvalidateFrameTerms() {
    InvalidateLanes();
    g_bFrameTermsCurrent = false;
}

bool FrameTermsCurrent() { return g_bFrameTermsCurrent; }

}  // namespace quvarin
