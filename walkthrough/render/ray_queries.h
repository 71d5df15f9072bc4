// Ray queries against the sphere and vertex databases, and the portal transforms.
#pragma once
#include <cstdint>

#include "walkthrough/app/person.h"
#include "walkthrough/scene/scene_library.h"

namespace quvarin {

// Kind of a hit. HIT_NONE is only passed in as the previous hit: nothing is skipped.
inline constexpr uint8_t HIT_SPHERE = 1;
inline constexpr uint8_t HIT_TRIANGLE = 2;
inline constexpr uint8_t HIT_NONE = 0xFF;

inline constexpr double kMissDistance = 3e33;

// Every ray direction d below must be of unit length; nothing normalises it.

// Distance to one sphere. useOrigin 0: the ray starts at g_EyePos and the stored camera terms
// oc and c0 are used instead of o. Writes t only on a hit at positive distance.
bool IntersectSphere(const SphereRecord& s, int useOrigin, Vec3d o, Vec3d d, double& t);

// True when the sphere meets the ray at some positive distance (no upper bound).
bool SphereBlocksRay(const SphereRecord& s, Vec3d o, Vec3d d);

// Distance to the strip triangle whose first record is rec (record j-2 of g_vDB; the base
// vertex is record j, two records further). Writes t only on a hit at positive distance.
bool IntersectTriangle(const VDBRecord& rec, Vec3d d, Vec3d o, double& t);

using NearestHitSearch = void (*)(int prevId, uint8_t prevKind, int useOrigin, const Vec3d& o,
                                  const Vec3d& d, double& dist, int& id, uint8_t& kind);

// The search that FindNearestHit calls: the widest lane search of the CPU (eight lanes with
// AVX-512, four with AVX2) while the lane copy is built, else the plain loop. Set by
// PrepareFrameTerms and InvalidateFrameTerms.
extern NearestHitSearch g_NearestHitSearch;

// Tests only: while true, PrepareFrameTerms leaves FindNearestHit on the plain loop.
extern bool g_bForcePlainNearestHit;
// Tests only: while true, the lane searches stay four lanes wide on an AVX-512 CPU.
extern bool g_bForceAvx2NearestHit;

// Lanes of the search that FindNearestHit uses now: 8, 4, or 0 for the plain loop.
int NearestHitLaneWidth();

// Nearest sphere or strip triangle, never the surface (prevKind, prevId) that the ray leaves.
// A miss gives kMissDistance, id -1 and HIT_SPHERE. Triangle ids are the index j of the last
// vertex. Uses the lane copy of the frame terms when it is current, else the plain loop.
inline void FindNearestHit(int prevId, uint8_t prevKind, int useOrigin, const Vec3d& o,
                           const Vec3d& d, double& dist, int& id, uint8_t& kind) {
    g_NearestHitSearch(prevId, prevKind, useOrigin, o, d, dist, id, kind);
}

// Rays searched together by FindPrimaryHits.
inline constexpr int kPrimaryRun = 8;

// The n <= kPrimaryRun rays from g_EyePos along dirs[0 .. n) (any length): their unit directions
// dirs[i] / |dirs[i]| and for each exactly what FindNearestHit(-1, HIT_NONE, 0, g_EyePos, unit[i],
// ...) gives. With AVX-512 the rays are normalised and searched side by side.
void FindPrimaryHits(int n, const Vec3d* dirs, Vec3d* unit, double* dist, int* id, uint8_t* kind);

// Rays from one surface point that FindNearestHits searches together.
inline constexpr int kSurfaceRays = 4;

// The n rays from o (not the eye) along dirs[0 .. n), leaving the surface (prevKind, prevId): for
// each exactly what FindNearestHit(prevId, prevKind, 1, o, dirs[i], ...) gives. With AVX-512, n =
// kSurfaceRays rays are searched together, the terms of their common origin found once.
void FindNearestHits(int prevId, uint8_t prevKind, const Vec3d& o, int n, const Vec3d* dirs,
                     double* dist, int* id, uint8_t* kind);

// The plain loop over the databases: the reference that every faster path must match bit for bit.
void FindNearestHitReference(int prevId, uint8_t prevKind, int useOrigin, const Vec3d& o,
                             const Vec3d& d, double& dist, int& id, uint8_t& kind);

// Carries a point and a direction from portal a (0 or 1) to its partner a ^ 1.
void PortalTransferRay(int a, Vec3d& point, Vec3d& dir);

// The same with the portals' rotations as PrepareFrameTerms found them.
void PortalTransferFrameRay(int a, Vec3d& point, Vec3d& dir);

// Carries the person's position from portal a to its partner and adds the rotation
// differences to the angles; nothing is wrapped.
void PortalTransferPerson(int a, Vec3d& pos, double& pitch, double& yaw, double& roll);

// Per-frame terms for the current scene and g_EyePos: radius squared, oc and c0 of every
// sphere; e1, e2 and n of every strip triangle (in its first record); the portals' rotations.
// Also builds the lane copy that FindNearestHit uses. Main thread, before the render threads
// start.
void PrepareFrameTerms();

// Marks the lane copy stale; FindNearestHit then uses the plain loop until the next
// PrepareFrameTerms. Call whenever the databases are emptied or rebuilt.
void InvalidateFrameTerms();

// True from PrepareFrameTerms until the next InvalidateFrameTerms.
bool FrameTermsCurrent();

// The widest lane search on its own, for tests and benchmarks: false (and no output) when the
// CPU lacks AVX2 or the lane copy is not current.
bool FindNearestHitLanes(int prevId, uint8_t prevKind, int useOrigin, const Vec3d& o,
                         const Vec3d& d, double& dist, int& id, uint8_t& kind);

}  // namespace quvarin
