// Per-pixel shading of the render threads: the path tracer with its explicit path stack, and
// the conversion of a pixel's linear colour into its colour word.
#pragma once
#include <cstdint>

#include "walkthrough/app/person.h"
#include "walkthrough/app/system.h"
#include "walkthrough/render/ball_points.h"

namespace quvarin {

// Which secondary ray a stack frame waits for.
inline constexpr uint8_t PATH_REFLECT = 1;
inline constexpr uint8_t PATH_TRANSMIT = 2;
inline constexpr uint8_t PATH_GATHER = 3;

// A surface that waits for the result of one secondary ray.
struct PathFrame {
    Vec3d Dir;         // direction of the ray that reached the surface
    uint8_t bKind;     // PATH_REFLECT, PATH_TRANSMIT or PATH_GATHER
    Vec3d SavedColor;  // carried colour when pushed (transmit and gather)
    Vec3d Point;
    Vec3d Normal;
    int32_t iHitId;
    double Dist;
    Vec3d GatherDir;
    double ReflWeight;
    Vec3d MirrorDir;
    uint8_t bHitKind;
    uint32_t uMaterial;
    Vec3d Color;
    bool bSunKnown;    // bSunReaches is set
    bool bSunReaches;  // sunlight falls on the surface
};

inline constexpr int kPathStackDepth = 4;  // rays of depth 0 .. 4 are traced

// Samples of the primary surface while accumulating.
inline constexpr int kPrimarySamples = 4;

// The directions of the primary surface's samples and their nearest hits, found before they are
// taken: sample j's direction is the one found here when it takes point firstPoint + j, that is
// when no sample before it drew another point.
struct SamplesAhead {
    uint64_t firstPoint;
    Vec3d gatherDir[kPrimarySamples];  // as drawn
    Vec3d traced[kPrimarySamples];     // normalised again, as traced
    double dist[kPrimarySamples];      // the traced rays' nearest hits
    int id[kPrimarySamples];
    uint8_t kind[kPrimarySamples];
};

// Working state of one render thread; nothing in it is shared.
struct PathTracerState {
    Rand2State rand;  // private copy of the thread's g_Rand2Seeds slot, after the draws used
    BallPoints ball;  // gather points drawn ahead from rand
    Vec3d sunDir;     // unit direction towards the sun
    uint8_t gathers;  // gathers in progress on the stack
    uint64_t rayQueries;  // nearest-hit searches and shadow rays traced
    PathFrame stack[kPathStackDepth];
    SamplesAhead ahead;
};

// Once per frame on the main thread, after the frame terms: the objects that cast shadows and
// the other per-frame terms of the shading.
void PrepareShadingTerms();

// Once per render thread, before its first pixel.
void BeginPathTracer(PathTracerState& st, Rand2State seed);

// Follows the path of a primary ray from g_EyePos; returns the pixel's new sample.
Vec3d TracePrimaryRay(PathTracerState& st, Vec3d dir);

// A primary ray from g_EyePos: its unit direction and its nearest hit; at a surface that is not
// emissive its point and normal, and with a mirror or glossy material the mirror direction and
// the reflection weight.
struct PrimaryHit {
    Vec3d dir;
    double dist;
    int id;
    uint8_t kind;
    Vec3d point, normal, mirrorDir;
    double reflWeight;
};

// The primary rays of n <= kPrimaryRun pixels (directions of any length) and their nearest hits,
// searched together; the same as TracePrimaryRay's first search for each.
void FindPrimaryRayHits(int n, const Vec3d* dirs, PrimaryHit* hits);

// TracePrimaryRay from the primary ray's nearest hit on; the pixel's new sample goes to sample.
void TracePrimaryPath(PathTracerState& st, const PrimaryHit& hit, Vec3d& sample);

// Within this many ulps of 1, a square root is found from the bits (see Renormalized).
inline constexpr uint64_t kSqrtFromBitsUlps = uint64_t{1} << 24;

// Reflection weight k of a mirror or glossy surface met at D . N = n.
double ReflectionWeight(uint32_t material, double n);

// Starts fetching what FinishPixel reads and writes for pixel p.
void PrefetchPixel(int32_t p);

// Enters the sample into pixel p (x, y: offsets from the picture centre for the dither) and
// writes the pixel's colour word.
void FinishPixel(int32_t p, int32_t x, int32_t y, Vec3d sample);

// FinishPixel for the pixels first + k step, k < n <= kPrimaryRun, with x[k], y[k], samples[k].
void FinishPixels(int n, int32_t first, int32_t step, const int32_t* x, const int32_t* y,
                  const Vec3d* samples);

// The square root of an exposed linear value through the single-precision reciprocal-square-root
// estimate; 0 for values below the smallest normal float, not a number stays not a number.
double ToneSqrt(double exposed);

// The colour word of a pixel from its linear colour.
uint32_t ColourWord(Vec3d colour, int32_t x, int32_t y);

// Stores / loads one pixel word whole, so that a partly rendered picture can be read meanwhile.
void StorePixelWord(int32_t p, uint32_t word);
uint32_t LoadPixelWord(int32_t p);

}  // namespace quvarin
