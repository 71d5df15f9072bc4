// The Whitted ray tracer over the sphere table: one render thread's share of a frame.
#pragma once
#include <cstdint>

#include "common/vec3d.h"
#include "testwalk/sphere_world.h"

namespace testwalk {

// The spheres in slots of two for the ray-sphere tests; the last slot is a spare that never
// has a root.
inline constexpr int kSphereSlots = 16;

// A ray origin's terms per sphere: origin minus centre (the world origin for the sky) and its
// squared length minus the radius squared.
struct RayOrigin {
    alignas(16) double ox[kSphereSlots];
    alignas(16) double oy[kSphereSlots];
    alignas(16) double oz[kSphereSlots];
    alignas(16) double c[kSphereSlots];
};

// What every pixel of a frame shares, computed once per thread from the frame's globals.
struct TraceTerms {
    Vec3d right, up, forward;
    Vec3d origin;          // of every primary ray: just in front of the head
    Vec3d toSun;           // unit direction towards the sun
    Vec3d lamp;            // the lamp's centre
    double pixelStep;      // E (rectilinear) or A (equiangular)
    int32_t width, centerX, centerY;
    double ambient, skyLight, daylight;
    Vec3d fog;
    Vec3d sunPos;
    double wavePhase;
    bool flashlight;
    // The sphere table in slots, and the terms of `origin`.
    alignas(16) double cx[kSphereSlots];
    alignas(16) double cy[kSphereSlots];
    alignas(16) double cz[kSphereSlots];
    alignas(16) double r2[kSphereSlots];
    uint32_t emissive;  // a bit per light-emitting sphere
    RayOrigin primary;
};

TraceTerms MakeTraceTerms();
// Takes the spheres from the table and makes the terms of `origin`.
void PrepareSphereTerms(TraceTerms& t);
// The terms of rays from o.
void SetOrigin(RayOrigin& r, const TraceTerms& t, const Vec3d& o);

// The primary ray's direction (not yet unit length) of the pixel at (px, py) from the centre.
Vec3d PrimaryDirection(const TraceTerms& t, int32_t px, int32_t py);

// The colour word of pixel j.
uint32_t TracePixel(const TraceTerms& t, int32_t j);

// Thread entry: param points to the thread's index 0 .. g_uNumCPUs - 1.
uint32_t RenderThread(void* param);

}  // namespace testwalk
