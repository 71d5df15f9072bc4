// Build-time choices of the test walk-through's eight deliverables, selected by
// TESTWALK_VARIANT (an index into kVariants).
#pragma once
#include <cstdint>

namespace testwalk {

enum class Projection { Rectilinear, Equiangular };

struct Variant {
    const char* name;
    bool emissionStart;       // start in the Emission Light mode instead of Ray trace
    double startFactor;       // start value of g_Antialiasing
    bool newerHelp;           // the newer help text (ends "F11 or Alt+Enter")
    uint32_t fullscreenPauseMs;
    bool fullFrame;           // both worlds and four Light modes, or the ray trace alone
    int32_t interlace;        // each frame traces every Nth pixel
    Projection projection;
    double fovMinDeg, fovMaxDeg;
    bool headFollows;         // head, eyes and lamp follow the camera
    bool x87;                 // built for the x87 unit: double-precision ray-sphere roots
};

inline constexpr Variant kVariants[] = {
    {"software", false, 4.0, true, 50, true, 1, Projection::Rectilinear, 18, 70, true, false},
    {"software-emission", true, 1.0, false, 30, true, 1, Projection::Rectilinear, 18, 70, true,
     false},
    {"software-emission-x87", true, 1.0, false, 30, true, 1, Projection::Rectilinear, 18, 70,
     true, true},
    {"software-interlace8-x87", false, 1.0, false, 30, false, 8, Projection::Rectilinear, 18, 70,
     true, true},
    {"software-interlace4", false, 1.0, false, 30, false, 4, Projection::Rectilinear, 18, 70,
     true, false},
    {"software-interlace8", false, 1.0, false, 30, false, 8, Projection::Rectilinear, 18, 70,
     true, false},
    {"software-panorama", false, 1.0, false, 30, false, 1, Projection::Equiangular, 45, 360,
     false, false},
    {"software-panorama-interlace4", false, 1.0, false, 30, false, 4, Projection::Equiangular,
     45, 360, false, false},
};

#ifndef TESTWALK_VARIANT
#define TESTWALK_VARIANT 0
#endif

inline constexpr Variant kVariant = kVariants[TESTWALK_VARIANT];

// The x87 builds must really be compiled for the x87 unit, and only they.
#if defined(__SSE2_MATH__)
static_assert(!kVariant.x87, "an x87 deliverable compiled for SSE2 arithmetic");
#else
static_assert(kVariant.x87, "an SSE2 deliverable compiled without SSE2 arithmetic");
#endif

}  // namespace testwalk
