// Shadow rays of the shading: the spheres and strip triangles that cast shadows, and the
// occlusion tests of the sun and the lamps.
#pragma once
#include <cstdint>

#include "walkthrough/app/person.h"

namespace quvarin {

// Once per frame on the main thread, after the frame terms: groups the casters of the scene
// and prepares their view along sunDir, the unit direction towards the sun.
void PrepareShadowCasters(Vec3d sunDir);

// Sun shadow: true when a caster other than the surface (kind, id) meets the ray from P along
// sunDir (as prepared), at any distance.
bool SunOccluded(Vec3d P, Vec3d sunDir, uint8_t kind, int id);

// Lamp shadow: true when a caster other than the surface (kind, id) meets the ray from P along
// the unit direction l at a distance u with u * u < q.
bool LampOccluded(Vec3d P, Vec3d l, double q, uint8_t kind, int id);

// Tests only: while true, PrepareShadowCasters leaves the queries on the two-lane bounds and the
// plain tests even on an AVX-512 CPU.
extern bool g_bForcePlainShadows;

// Lanes of the exact tests that the queries use now: 8, or 0 for the plain tests.
int ShadowLaneWidth();

}  // namespace quvarin
