// The ray-traced world: the fifteen spheres, the camera basis, and the per-frame set-up that
// runs one render thread per processor.
#pragma once
#include <cstdint>

#include "common/vec3d.h"

namespace testwalk {

using common::Vec3d;

enum : int32_t { MAT_EMISSIVE = 1, MAT_MIRROR = 2, MAT_TRANSPARENT = 4 };

struct SphereRecord {
    double r, g, b;  // linear colour
    Vec3d c;         // centre
    double radius;
    double radius2;  // set every Ray trace frame
    int32_t flags;   // MAT_*
};

enum SphereIndex : int {
    SPH_HEAD,
    SPH_SEA,
    SPH_SKY,
    SPH_GLASS,
    SPH_EYE_LEFT,
    SPH_EYE_RIGHT,
    SPH_LAMP,
    SPH_LATTICE,
    SPH_MIRROR,
    SPH_GREEN,
    SPH_YELLOW,
    SPH_ISLAND,
    SPH_TRAFFIC_GREEN,
    SPH_TRAFFIC_YELLOW,
    SPH_TRAFFIC_RED,
    kNumSpheres
};

extern SphereRecord g_Spheres[kNumSpheres];
extern const SphereRecord kStartSpheres[kNumSpheres];  // the table's start values

extern double g_CamBasis[3][3];   // rows right, up, forward
extern double g_WavePhase;        // sea ripples
extern int8_t g_iInterlacePhase;  // first traced pixel of every chunk this frame: 0 .. N - 1

// The camera basis for the angle a about the x axis and b about the vertical axis.
void MakeCameraMatrix(double a, double b, double basis[3][3]);

// One Ray trace frame: daylight, sun, camera, head, per-frame terms, then one render thread
// per processor; finally the processor dots and the compass marks.
void RayTraceFrame();

}  // namespace testwalk
