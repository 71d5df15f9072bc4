#include "walkthrough/render/path_tracer.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/ball_points.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/ray_lanes.h"
#include "walkthrough/render/ray_queries.h"
#include "walkthrough/render/ray_queries_lanes.h"
#include "walkthrough/render/ray_trace_frame.h"
#include "walkthrough/render/shadow_casters.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"
#include "walkthrough/variant.h"

namespace quvarin {

namespace {

// What the lighting build does at each surface.
constexpr bool kGather = kLighting != Lighting::Direct;        // random gather rays
constexpr bool kDirectLight = kLighting != Lighting::PathOnly;  // sun and lamps with shadow rays
constexpr bool kLampsDarkBelowGather = kLighting == Lighting::Full;

constexpr double kSunDiscQ = 100000;
constexpr double kHaloQ = 4e7;
constexpr double kDitherStep = 1.0 / 1020;
constexpr Vec3d kBlackColour = {kBlack, kBlack, kBlack};

inline double Dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3d Sub(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3d Scale(double s, Vec3d v) { return {s * v.x, s * v.y, s * v.z}; }
inline Vec3d AlongRay(Vec3d o, double t, Vec3d d) {
    return {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
}
// v / len (len in both lanes), x and y side by side.
inline Vec3d DividedBy(Vec3d v, __m128d len) {
    Vec3d n;
    _mm_storeu_pd(&n.x, _mm_div_pd(_mm_set_pd(v.y, v.x), len));
    _mm_store_sd(&n.z, _mm_div_sd(_mm_set_sd(v.z), len));
    return n;
}
// v / |v|. |v|^2 is never negative, so the instruction's square root is the library's.
inline Vec3d Normalized(Vec3d v) { return DividedBy(v, _mm_sqrt_pd(_mm_set1_pd(Dot(v, v)))); }
// Normalized for a v of length close to 1, such as a direction normalised before. The rounded
// square root of q = 1 + i ulp is then 1 + floor(i / 2) ulp: the mean of the bits of q and of 1.
inline Vec3d Renormalized(Vec3d v) {
    constexpr int64_t kOneBits = 0x3FF0000000000000;
    const __m128i q = _mm_castpd_si128(_mm_set1_pd(Dot(v, v)));
    const uint64_t i = static_cast<uint64_t>(_mm_cvtsi128_si64(q) - kOneBits);
    if (i + kSqrtFromBitsUlps > 2 * kSqrtFromBitsUlps) [[unlikely]]
        return Normalized(v);
    const __m128i rootBits = _mm_srli_epi64(_mm_add_epi64(q, _mm_set1_epi64x(kOneBits)), 1);
    return DividedBy(v, _mm_castsi128_pd(rootBits));
}
inline double Cube(double v) { return v * v * v; }

// Step F: distance fog.
inline Vec3d Fog(Vec3d c, double t) {
    const double f = 1 / (0.001 * t + 1);
    const double g = 1 - f;
    return {f * c.x + g * g_FogColor[0], f * c.y + g * g_FogColor[1], f * c.z + g * g_FogColor[2]};
}

// Truncation toward zero; out of range gives 0x80000000 as the processor's conversion does.
inline int32_t Truncate32(double v) { return _mm_cvttsd_si32(_mm_set_sd(v)); }

double g_InvRadius[kSDBSize];  // 1 / radius of every sphere
bool g_bFiniteAnimTime;        // the checker's wobble is a number

// Step S: the unit direction towards the sun.
Vec3d SunDirection() { return Normalized({g_SunPos.x, g_SunPos.y - 70, g_SunPos.z}); }

// The light weight of a direction under the cubic lobe around the mirror direction.
inline double LobeWeight(uint32_t F, double k, Vec3d toLight, Vec3d R, double cosine) {
    if (!(F & MAT_GLOSSY)) return cosine;
    return Cube((k + 1) * std::max(0.0, Dot(toLight, R) * cosine));
}

// Whether sunlight falls on the surface at P: its shadow ray, if it needs one.
bool SunReaches(PathTracerState& st, Vec3d P, Vec3d N, uint8_t kind, int id) {
    return g_DaylightLevel != 0 && Dot(st.sunDir, N) >= 0 &&
           (++st.rayQueries, !SunOccluded(P, st.sunDir, kind, id));
}

// Steps T12 and T13: direct light from the sun (sunReaches: SunReaches at this surface) and the
// lamps, added to E.
void AddDirectLight(PathTracerState& st, Vec3d P, Vec3d N, uint32_t F, double k, Vec3d R,
                    uint8_t kind, int id, bool sunReaches, Vec3d& E) {
    if (sunReaches) {
        const Vec3d L = st.sunDir;
        const double s = Dot(L, N);
        const double add = (F & MAT_GLOSSY)
                               ? Cube((k + 1) * std::max(0.0, Dot(L, R) * s)) * g_DaylightLevel
                               : s * g_DaylightLevel;
        E = {E.x + add, E.y + add, E.z + add};
    }
    for (int j = g_iFirstLight; j <= g_iLastLight; ++j) {
        const SphereRecord& lamp = g_sDB[j];
        if ((lamp.uMaterial & (MAT_EMISSIVE | MAT_BOUNCE_EMIT)) != MAT_EMISSIVE) continue;
        const Vec3d v = Sub(lamp.center, P);
        const double q = Dot(v, v);
        const double len = std::sqrt(q);
        const Vec3d l = {v.x / len, v.y / len, v.z / len};
        const double c = Dot(l, N);
        if (c < 0 || (++st.rayQueries, LampOccluded(P, l, q, kind, id))) continue;
        const double w = lamp.radius2 / (0.05 * q + 0.1);
        const double lobe = LobeWeight(F, k, l, R, c);
        E = {E.x + lamp.R * w * lobe, E.y + lamp.G * w * lobe, E.z + lamp.B * w * lobe};
    }
}

// Step T5 for the sky: the sun disc and its halo around g_SunPos, or the plain sky colour.
Vec3d SkyColour(Vec3d P, Vec3d A, bool withSun) {
    if (!withSun) return A;
    const Vec3d v = Sub(P, g_SunPos);
    const double q = Dot(v, v);
    if (q < kSunDiscQ) return {g_SunColor[0], g_SunColor[1], g_SunColor[2]};
    if (q > kHaloQ) return A;
    const double h =
        (0.01 / ((q - kSunDiscQ) * 2.506265664160401e-08 + 0.005) - 0.0099502) * 0.006666666666666667;
    return {A.x + h * g_SunColor[0], A.y + h * g_SunColor[1], A.z + h * g_SunColor[2]};
}

// Step T11 item 4: a direction around N, from a point (a, b, c) uniform in the ball of radius
// 0.999.
inline Vec3d GatherDirection(Vec3d N, double a, double b, double c) {
    return Normalized({N.x + a, N.y + b, N.z + c});
}

// GatherDirection from the next point.
Vec3d DrawGatherDirection(PathTracerState& st, Vec3d N) {
    double a, b, c;
    NextBallPoint(st.ball, st.rand, a, b, c);
    return GatherDirection(N, a, b, c);
}

// The directions of the samples of the primary surface (point P, normal N, kind and id), each
// from the point that it takes if no sample before it draws another, and their nearest hits.
// They do not wait for each other's paths.
void FindSamplesAhead(PathTracerState& st, Vec3d P, Vec3d N, uint8_t kind, int id) {
    SamplesAhead& s = st.ahead;
    DrawBallPointsAhead(st.ball, kPrimarySamples);
    s.firstPoint = st.ball.handedOut;
    for (int j = 0; j < kPrimarySamples; ++j) {
        double a, b, c;
        PeekBallPoint(st.ball, j, a, b, c);
        s.gatherDir[j] = GatherDirection(N, a, b, c);
        s.traced[j] = Renormalized(s.gatherDir[j]);
    }
    static_assert(kPrimarySamples == kSurfaceRays, "the samples are searched together");
    FindNearestHits(id, kind, P, kPrimarySamples, s.traced, s.dist, s.id, s.kind);
}

// Sample j's gather direction g and its traced direction from FindSamplesAhead, taking its
// point, when no sample before it drew another point (for j = 0 found here); else false.
bool TakeSampleAhead(PathTracerState& st, Vec3d P, Vec3d N, uint8_t kind, int id, int j,
                     Vec3d& g, Vec3d& traced) {
    if (j == 0) FindSamplesAhead(st, P, N, kind, id);
    if (st.ball.handedOut != st.ahead.firstPoint + j) return false;
    double a, b, c;
    NextBallPoint(st.ball, st.rand, a, b, c);
    g = st.ahead.gatherDir[j];
    traced = st.ahead.traced[j];
    return true;
}

// Step T14's x square of a checker with waves. The wobble moves x by at most 0.02, so when
// x +- 0.021 fall into the same square (rounding and truncation are monotonic) the cosine is
// not needed.
int32_t WobbledSquare(double x) {
    if (g_bFiniteAnimTime) {
        const int32_t lo = Truncate32((x - 0.021) + 10000);
        if (lo == Truncate32((x + 0.021) + 10000)) return lo;
    }
    return Truncate32((x + 0.02 * std::cos(5.11 * (0.5 * g_AnimTime + x))) + 10000);
}

// The point P and normal N of a hit that is not emissive; with a mirror or glossy material
// also the mirror direction R and the reflection weight k (else R and k stay).
inline void FindSurface(Vec3d O, Vec3d D, double t, int id, uint8_t kind, uint32_t F, Vec3d& P,
                        Vec3d& N, Vec3d& R, double& k) {
    P = AlongRay(O, t, D);
    if (kind == HIT_SPHERE) {
        N = Scale(g_InvRadius[id], Sub(P, g_sDB[id].center));
        if (F & MAT_WAVES) {
            N.x += 0.2 * std::cos(5 * (0.5 * g_AnimTime + P.x)) / (t + 2);
            N = Normalized(N);
        }
    } else {
        const VDBRecord& v = g_vDB[id - 2];
        N = v.n;
        if (!(v.uColor & (VTX_WIND_ODD | VTX_WIND_EVEN)) && Dot(D, N) > 0) N = {-N.x, -N.y, -N.z};
    }
    if (F & (MAT_MIRROR | MAT_GLOSSY)) {
        const double n = Dot(D, N);
        const double twoN = 2 * n;
        R = {D.x - twoN * N.x, D.y - twoN * N.y, D.z - twoN * N.z};
        k = ReflectionWeight(F, n);
    }
}

// The material of a hit.
inline uint32_t MaterialOf(int id, uint8_t kind) {
    return kind == HIT_SPHERE ? g_sDB[id].uMaterial : g_vDB[id - 2].uMaterial;
}

// Where the path continues.
enum class Step { Trace, Hit, Transmit, Gather, GatherSample, GatherDone, Light, Return };

}  // namespace

void PrepareShadingTerms() {
    for (int i = 0; i < g_sDBcount; ++i) g_InvRadius[i] = 1 / g_sDB[i].radius;
    g_bFiniteAnimTime = std::isfinite(g_AnimTime);
    if constexpr (kDirectLight) PrepareShadowCasters(SunDirection());
}

void BeginPathTracer(PathTracerState& st, Rand2State seed) {
    st.rand = seed;
    StartBallPoints(st.ball, seed);
    st.gathers = 0;
    st.rayQueries = 0;
    st.sunDir = {0, 0, 0};
    if constexpr (kDirectLight) st.sunDir = SunDirection();
}

Vec3d TracePrimaryRay(PathTracerState& st, Vec3d dir) {
    PrimaryHit hit;
    FindPrimaryRayHits(1, &dir, &hit);
    Vec3d sample;
    TracePrimaryPath(st, hit, sample);
    return sample;
}

void FindPrimaryRayHits(int n, const Vec3d* dirs, PrimaryHit* hits) {
    Vec3d unit[kPrimaryRun];
    double dist[kPrimaryRun];
    int id[kPrimaryRun];
    uint8_t kind[kPrimaryRun];
    FindPrimaryHits(n, dirs, unit, dist, id, kind);
    // The surfaces met, side by side: none of this waits for the shading of another pixel.
    for (int i = 0; i < n; ++i) {
        // Only the fields that are read are written: clearing the whole record is a slow
        // string store.
        PrimaryHit& h = hits[i];
        h.dir = unit[i];
        h.dist = dist[i];
        h.id = id[i];
        h.kind = kind[i];
        if (h.id == -1) continue;
        const uint32_t F = MaterialOf(h.id, h.kind);
        if (F & MAT_EMISSIVE) continue;
        FindSurface(g_EyePos, h.dir, h.dist, h.id, h.kind, F, h.point, h.normal, h.mirrorDir,
                    h.reflWeight);
    }
}

void TracePrimaryPath(PathTracerState& st, const PrimaryHit& hit, Vec3d& sample) {
    // The current ray and its nearest hit.
    Vec3d O = g_EyePos, D = hit.dir;
    int d = 0;
    uint8_t prevKind = HIT_NONE;
    int prevId = -1;
    double hitT = hit.dist;
    int hitId = hit.id;
    uint8_t hitKind = hit.kind;
    // The current surface, met at depth sd (d or d - 1); the surfaces below it are on the stack.
    // A ray that ends without a surface of its own (sky, lamp, miss, depth limit) leaves it in
    // place, so its frame is written only when a deeper surface takes its place.
    int sd = 0;
    double t = 0;
    int id = -1;
    uint8_t kind = HIT_NONE;
    uint32_t F = 0;
    Vec3d A{}, P{}, N{}, R{}, H = kBlackColour, E{};
    double k = 0;
    // The result of the ray that has just ended, and its length as absorption reads it.
    Vec3d r{};
    double endT = 0;
    // Depth limit reached in this sample of the primary surface.
    bool Z = false;
    // The primary surface's gather.
    int taken = 0;
    Vec3d sum{};
    // The sun shadow ray of the surface that has just started a secondary ray is still to be
    // traced.
    bool sunPending = false;
    // The sample ahead whose direction, normalised already, and nearest hit the next Trace step
    // takes; -1 for none.
    int ahead = -1;

    ++st.rayQueries;
    Step step = Step::Hit;
    for (;;) {
        PathFrame& fr = st.stack[d < kPathStackDepth ? d : kPathStackDepth - 1];
        // Starts the current surface's secondary ray.
        auto push = [&](Vec3d origin, Vec3d direction, uint8_t leaveKind, int leaveId) {
            O = origin;
            D = direction;
            prevKind = leaveKind;
            prevId = leaveId;
            if (!fr.bSunKnown) sunPending = kDirectLight;
            d += 1;
            step = Step::Trace;
        };

        switch (step) {
        case Step::Trace: {
            if (ahead < 0) D = Renormalized(D);
            H = kBlackColour;
            // The sun shadow ray of the surface below (the current one) is independent of this
            // ray: traced here, it overlaps the normalisation.
            if (sunPending) {
                PathFrame& below = st.stack[d - 1];
                below.bSunReaches = SunReaches(st, P, N, kind, id);
                below.bSunKnown = true;
                sunPending = false;
            }
            if (ahead >= 0) {
                hitT = st.ahead.dist[ahead];
                hitId = st.ahead.id[ahead];
                hitKind = st.ahead.kind[ahead];
            } else {
                FindNearestHit(prevId, prevKind, d, O, D, hitT, hitId, hitKind);
            }
            ahead = -1;
            ++st.rayQueries;
            [[fallthrough]];
        }
        case Step::Hit: {
            endT = hitT;
            if (hitId == -1) {
                r = H;
                step = Step::Return;
                break;
            }
            Vec3d hitA;
            uint32_t hitF;
            if (hitKind == HIT_SPHERE) {
                const SphereRecord& s = g_sDB[hitId];
                hitA = {s.R, s.G, s.B};
                hitF = s.uMaterial;
            } else {
                const VDBRecord& v = g_vDB[hitId - 2];
                hitA = {v.R, v.G, v.B};
                hitF = v.uMaterial;
            }
            if (hitF & MAT_EMISSIVE) {
                const bool belowGather = kLampsDarkBelowGather && st.gathers > 0;
                if (belowGather && !(hitF & MAT_BOUNCE_EMIT)) {
                    r = H;
                } else {
                    r = hitA;
                    if (hitF & MAT_SKY) {
                        const Vec3d sky = AlongRay(O, hitT, D);
                        endT = hitT / (90 * std::max(D.y, 0.0) + 1);
                        r = SkyColour(sky, hitA, !belowGather);
                    }
                    r = Fog(r, endT);
                }
                step = Step::Return;
                break;
            }
            if (d == kPathStackDepth) {
                if constexpr (kGather) Z = true;
                r = H;
                step = Step::Return;
                break;
            }
            // The hit becomes the current surface; the one below goes onto the stack.
            if (d > 0) {
                PathFrame& below = st.stack[d - 1];
                below.Point = P;
                below.Normal = N;
                below.iHitId = id;
                below.Dist = t;
                below.ReflWeight = k;
                below.MirrorDir = R;
                below.bHitKind = kind;
                below.uMaterial = F;
                below.Color = A;
            }
            sd = d;
            t = hitT;
            id = hitId;
            kind = hitKind;
            A = hitA;
            F = hitF;
            fr.bSunKnown = false;
            if (d == 0) {
                P = hit.point;
                N = hit.normal;
                if (F & (MAT_MIRROR | MAT_GLOSSY)) {
                    R = hit.mirrorDir;
                    k = hit.reflWeight;
                }
            } else {
                FindSurface(O, D, t, id, kind, F, P, N, R, k);
            }
            if (F & MAT_MIRROR) {
                fr.Dir = D;
                fr.bKind = PATH_REFLECT;
                push(P, R, kind, id);
                break;
            }
            step = Step::Transmit;
            [[fallthrough]];
        }
        case Step::Transmit:
            if (F & MAT_TRANSPARENT) {
                fr.Dir = D;
                fr.SavedColor = H;
                fr.bKind = PATH_TRANSMIT;
                Vec3d origin = P;
                Vec3d direction = (F & MAT_REFRACT) ? Vec3d{D.x - 0.4 * N.x, D.y - 0.4 * N.y,
                                                            D.z - 0.4 * N.z}
                                                     : D;
                if (F & (MAT_PORTAL0 | MAT_PORTAL1)) {
                    PortalTransferFrameRay((F & MAT_PORTAL0) ? 0 : 1, origin, direction);
                    push(origin, direction, HIT_NONE, -1);
                } else {
                    push(origin, direction, kind, id);
                }
                break;
            }
            step = Step::Gather;
            [[fallthrough]];
        case Step::Gather:
            if constexpr (!kGather) {
                const double a = (N.y + 1) * g_SkyLightLevel + g_AmbientLevel;
                E = {a, a, a};
                step = Step::Light;
                break;
            } else {
                if (Z) {
                    E = kBlackColour;
                    step = Step::Light;
                    break;
                }
                if constexpr (kLampsDarkBelowGather) st.gathers += 1;
                fr.Dir = D;
                if (d == 0) {
                    taken = 0;
                    sum = {0, 0, 0};
                }
            }
            [[fallthrough]];
        case Step::GatherSample: {
            if (d == 0) Z = false;
            Vec3d g, traceDir;
            if (d == 0 && g_bAccumulate && TakeSampleAhead(st, P, N, kind, id, taken, g, traceDir))
                ahead = taken;
            else
                traceDir = g = DrawGatherDirection(st, N);
            fr.SavedColor = H;
            fr.GatherDir = g;
            fr.bKind = PATH_GATHER;
            push(P, traceDir, kind, id);
            break;
        }
        case Step::GatherDone: {
            H = fr.SavedColor;
            Vec3d sample = r;
            if (F & MAT_GLOSSY) sample = Scale(Cube(std::max(0.0, Dot(fr.GatherDir, R)) + k), r);
            if (d == 0 && g_bAccumulate) {  // four samples at the primary surface
                sum = {sum.x + sample.x, sum.y + sample.y, sum.z + sample.z};
                if (++taken < kPrimarySamples) {
                    step = Step::GatherSample;
                    break;
                }
                E = Scale(0.25, sum);
            } else {
                E = sample;
            }
            if constexpr (kLampsDarkBelowGather) st.gathers -= 1;
            step = Step::Light;
            [[fallthrough]];
        }
        case Step::Light:
            if constexpr (kDirectLight) {
                const bool sun = fr.bSunKnown ? fr.bSunReaches : SunReaches(st, P, N, kind, id);
                AddDirectLight(st, P, N, F, k, R, kind, id, sun, E);
            }
            if (F & MAT_CHECKER) {
                const int32_t zi = Truncate32(P.z + 10000);
                const int32_t xi = (F & MAT_WAVES) ? WobbledSquare(P.x) : Truncate32(P.x + 10000);
                if ((zi ^ xi) & 1) E = Scale(0.8, E);
            }
            r = Fog({E.x * A.x + H.x, E.y * A.y + H.y, E.z * A.z + H.z}, t);
            endT = t;
            step = Step::Return;
            [[fallthrough]];
        case Step::Return: {
            if (d == 0) {
                sample = r;
                return;
            }
            d -= 1;
            const PathFrame& up = st.stack[d];
            if (sd > d) {
                P = up.Point;
                N = up.Normal;
                id = up.iHitId;
                t = up.Dist;
                k = up.ReflWeight;
                R = up.MirrorDir;
                kind = up.bHitKind;
                F = up.uMaterial;
                A = up.Color;
                sd = d;
            }
            if (up.bKind == PATH_TRANSMIT && (F & MAT_ABSORB)) r = Scale(1 / (15 * endT + 1), r);
            D = up.Dir;
            if (up.bKind == PATH_REFLECT) {
                H = Scale(k, r);
                step = Step::Transmit;
            } else if (up.bKind == PATH_TRANSMIT) {
                H = {0.9 * r.x + up.SavedColor.x, 0.9 * r.y + up.SavedColor.y,
                     0.9 * r.z + up.SavedColor.z};
                step = Step::Gather;
            } else {
                step = Step::GatherDone;
            }
            break;
        }
        }
    }
}

double ReflectionWeight(uint32_t material, double n) {
    double k = 1.5 * (n + 0.5);
    if (k < 0) k = 0;
    if (material & MAT_MIRROR) k += (material & MAT_WEAKMIRROR) ? 0.1 : 0.8;
    return std::min(k, 0.95);
}

double ToneSqrt(double exposed) {
    const float v = static_cast<float>(exposed);
    if (v < FLT_MIN) return 0;  // the estimate has no finite result below the normal range
    const __m128 x = _mm_set_ss(v);
    return _mm_cvtss_f32(_mm_mul_ss(x, _mm_rsqrt_ss(x)));
}

// The three channels side by side: the same steps as ToneSqrt and the dither, lane by lane.
uint32_t ColourWord(Vec3d colour, int32_t x, int32_t y) {
    const __m128d exposure = _mm_set1_pd(g_Exposure);
    const __m128 rg = _mm_cvtpd_ps(_mm_mul_pd(_mm_set_pd(colour.y, colour.x), exposure));
    const __m128 b = _mm_cvtpd_ps(_mm_mul_pd(_mm_set_sd(colour.z), exposure));
    const __m128 v = _mm_movelh_ps(rg, b);
    const __m128 root = _mm_andnot_ps(_mm_cmplt_ps(v, _mm_set1_ps(FLT_MIN)),
                                      _mm_mul_ps(v, _mm_rsqrt_ps(v)));
    const __m128d dx = _mm_set1_pd(x % 2 != 0 ? kDitherStep : 0.0);
    const __m128d dy = _mm_set1_pd(y % 2 != 0 ? kDitherStep : 0.0);
    const __m128d one = _mm_set1_pd(1);
    auto bytes = [&](__m128 pair) {
        const __m128d d = _mm_add_pd(_mm_add_pd(_mm_cvtps_pd(pair), dx), dy);
        const __m128d below = _mm_cmplt_pd(d, one);
        const __m128d clamped = _mm_or_pd(_mm_and_pd(below, d), _mm_andnot_pd(below, one));
        return _mm_cvttpd_epi32(_mm_mul_pd(_mm_set1_pd(255), clamped));
    };
    const __m128i red_green = bytes(root);
    const __m128i blue = bytes(_mm_movehl_ps(root, root));
    const uint32_t red = static_cast<uint32_t>(_mm_cvtsi128_si32(red_green));
    const uint32_t green = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(red_green, 4)));
    return red << 16 | green << 8 | static_cast<uint32_t>(_mm_cvtsi128_si32(blue));
}

namespace {

const bool g_bWordLanes = CpuHasAvx2();

// kDitherStep where each of four coordinates is odd, else 0; built in registers (halves stored
// and read back whole would wait for the stores).
QV_AVX2_INLINE __m256d DitherOffsets4(const int32_t* v) {
    const __m128i odd =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)), _mm_set1_epi32(1));
    const __m256i wide = _mm256_cvtepi32_epi64(odd);
    const __m256d mask = _mm256_castsi256_pd(_mm256_cmpeq_epi64(wide, _mm256_set1_epi64x(1)));
    return _mm256_and_pd(mask, _mm256_set1_pd(kDitherStep));
}

// ColourWord of four pixels side by side: each channel of the four in one vector, lane by lane
// the same operations.
QV_AVX2 void ColourWords4(const Vec3d* colour, const int32_t* x, const int32_t* y,
                          uint32_t* words) {
    const __m256d exposure = _mm256_set1_pd(g_Exposure);
    const __m256d one = _mm256_set1_pd(1);
    const __m256d dx = DitherOffsets4(x);
    const __m256d dy = DitherOffsets4(y);
    __m128i word = _mm_setzero_si128();
    for (int c = 0; c < 3; ++c) {
        const __m256d linear = _mm256_setr_pd((&colour[0].x)[c], (&colour[1].x)[c],
                                              (&colour[2].x)[c], (&colour[3].x)[c]);
        const __m128 v = _mm256_cvtpd_ps(_mm256_mul_pd(linear, exposure));
        const __m128 root = _mm_andnot_ps(_mm_cmplt_ps(v, _mm_set1_ps(FLT_MIN)),
                                          _mm_mul_ps(v, _mm_rsqrt_ps(v)));
        const __m256d d = _mm256_add_pd(_mm256_add_pd(_mm256_cvtps_pd(root), dx), dy);
        const __m256d below = _mm256_cmp_pd(d, one, _CMP_LT_OQ);
        const __m256d clamped =
            _mm256_or_pd(_mm256_and_pd(below, d), _mm256_andnot_pd(below, one));
        const __m128i level = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_set1_pd(255), clamped));
        word = _mm_or_si128(_mm_slli_epi32(word, 8), level);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words), word);
}

// The words of n pixels.
void ColourWords(int n, const Vec3d* colour, const int32_t* x, const int32_t* y,
                 uint32_t* words) {
    int k = 0;
    if (g_bWordLanes)
        for (; k + 4 <= n; k += 4) ColourWords4(colour + k, x + k, y + k, words + k);
    for (; k < n; ++k) words[k] = ColourWord(colour[k], x[k], y[k]);
}

}  // namespace

void PrefetchPixel(int32_t p) {
    if constexpr (kAccumulates) {
        const double* B = g_float_frame_buf + 3 * static_cast<size_t>(p);
        __builtin_prefetch(B, 1);
        __builtin_prefetch(B + 2, 1);
    }
    __builtin_prefetch(g_uXYbuf + p, 1);
}

void FinishPixels(int n, int32_t first, int32_t step, const int32_t* x, const int32_t* y,
                  const Vec3d* samples) {
    Vec3d colour[kPrimaryRun];
    uint32_t words[kPrimaryRun];
    const double spp = static_cast<double>(g_uSpp);
    const double inv = 1 / spp;
    for (int k = 0; k < n; ++k) {
        colour[k] = samples[k];
        if constexpr (kAccumulates) {
            double* B = g_float_frame_buf + 3 * static_cast<size_t>(first + k * step);
            B[0] = (B[0] * (spp - 1) + samples[k].x) * inv;
            B[1] = (B[1] * (spp - 1) + samples[k].y) * inv;
            B[2] = (B[2] * (spp - 1) + samples[k].z) * inv;
            colour[k] = {B[0], B[1], B[2]};
        }
    }
    ColourWords(n, colour, x, y, words);
    for (int k = 0; k < n; ++k) StorePixelWord(first + k * step, words[k]);
}

void FinishPixel(int32_t p, int32_t x, int32_t y, Vec3d sample) {
    FinishPixels(1, p, 0, &x, &y, &sample);
}

void StorePixelWord(int32_t p, uint32_t word) {
    std::atomic_ref<uint32_t>(g_uXYbuf[p]).store(word, std::memory_order_relaxed);
}

uint32_t LoadPixelWord(int32_t p) {
    return std::atomic_ref<uint32_t>(g_uXYbuf[p]).load(std::memory_order_relaxed);
}

}  // namespace quvarin
