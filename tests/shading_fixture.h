// The small fixture worlds of the shading tests: an empty world seen from the origin, and
// helpers that add spheres, triangles, floors and walls to it.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/path_tracer.h"
#include "walkthrough/render/ray_queries.h"
#include "walkthrough/render/ray_trace_frame.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"

namespace quvarin {
namespace {

constexpr Rand2State kSeed = {12345, 678};
constexpr uint32_t kSkyMaterial = MAT_SKY | MAT_BOUNCE_EMIT | MAT_NOSHADOW | MAT_EMISSIVE;
constexpr uint32_t kBounceEmitter = MAT_BOUNCE_EMIT | MAT_NOSHADOW | MAT_EMISSIVE;
constexpr uint32_t kLamp = MAT_EMISSIVE | MAT_NOSHADOW;

Vec3d Normalized(Vec3d v) {
    const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / len, v.y / len, v.z / len};
}

// The fog of the shading, with g_FogColor as set by the fixture.
Vec3d Fogged(Vec3d c, double t) {
    const double f = 1 / (0.001 * t + 1);
    return {f * c.x + (1 - f) * g_FogColor[0], f * c.y + (1 - f) * g_FogColor[1],
            f * c.z + (1 - f) * g_FogColor[2]};
}

// An empty world seen from the origin: no fog colour, no sun, no lamps, no ambient light, no
// accumulation.
class Shading : public testing::Test {
protected:
    void SetUp() override {
        g_uLightMode = ID_LIGHT_RAYTRACE;
        qvResetScene();
        g_EyePos = {0, 0, 0};
        g_DaylightLevel = 0;
        SetFog({0, 0, 0});
        g_SunPos = {0, 1e9, 0};
        for (double& c : g_SunColor) c = 100;
        g_AnimTime = 0;
        g_bAccumulate = 0;
        g_AmbientLevel = 0;
        g_SkyLightLevel = 0;
        g_Exposure = 1;
        g_uSpp = 1;
    }
    static void SetFog(Vec3d c) {
        g_FogColor[0] = c.x;
        g_FogColor[1] = c.y;
        g_FogColor[2] = c.z;
    }
    static void AddSphere(uint32_t material, Vec3d centre, double radius, Vec3d colour) {
        qvCreateSphere(material, colour.x, colour.y, colour.z, centre.x, centre.y, centre.z,
                       radius);
    }
    // One triangle strip of three records; two-sided unless winding bits are given.
    static void AddTriangle(uint32_t material, Vec3d a, Vec3d b, Vec3d c, Vec3d colour) {
        AppendVertex(VTX_STRIP_START, material, colour.x, colour.y, colour.z, a, "overflow");
        AppendVertex(0, 0, 0, 0, 0, b, "overflow");
        AppendVertex(0, 0, 0, 0, 0, c, "overflow");
    }
    // A two-sided horizontal triangle at height y covering |x|, |z| < 10000.
    static void AddFloor(uint32_t material, double y, Vec3d colour) {
        AddTriangle(material, {-1e4, y, -1e4}, {3e4, y, -1e4}, {-1e4, y, 3e4}, colour);
    }
    // A two-sided triangle in the plane z = z0 covering |x|, |y| < 10000.
    static void AddWall(uint32_t material, double z0, Vec3d colour) {
        AddTriangle(material, {-1e4, -1e4, z0}, {3e4, -1e4, z0}, {-1e4, 3e4, z0}, colour);
    }
    Vec3d Shade(Vec3d dir) {
        PrepareFrameTerms();
        PrepareShadingTerms();
        FindLights();
        BeginPathTracer(st, kSeed);
        return TracePrimaryRay(st, dir);
    }
    PathTracerState st;
};

}  // namespace
}  // namespace quvarin
