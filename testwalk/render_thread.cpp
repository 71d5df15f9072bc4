/*
 * Ray traces the sphere world pixel by pixel, with work divided among threads. MakeTraceTerms
 * copies the camera, lights and sphere data into one TraceTerms per RenderThread call.
 * PrepareSphereTerms and SetOrigin precompute the offset from each sphere for a ray origin, so
 * each sphere test needs only products with the direction. TracePixel follows a ray through up to
 * kMaxSegments segments: it reflects off mirror spheres and bends through transparent ones. It
 * stops at a diffuse sphere lit by Diffuse's shadow rays, at an emissive sphere or the sky, or at
 * nothing. Each thread writes only its own pixels of g_uXYbuf.
 */
#include "testwalk/render_thread.h"

#include <cmath>

#ifdef __SSE2_MATH__
#include <emmintrin.h>
#endif

#include "common/work_division.h"
#include "testwalk/daylight.h"
#include "testwalk/frame_buffers.h"
#include "testwalk/person.h"
#include "testwalk/settings.h"
#include "testwalk/system.h"
#include "testwalk/variant.h"

namespace testwalk {

namespace {

// The starting nearest distance, so that any real root beats it.
constexpr double kFar = 3e33;
// A ray still bouncing after this many segments gets one of two fixed colours that alternate every
// two rows.
constexpr int kMaxSegments = 16;
constexpr double kDither = 0.00130718954248366;  // 1 / 765

double Dot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d Sub(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3d Along(const Vec3d& o, double t, const Vec3d& d) {
    return {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
}
Vec3d Unit(const Vec3d& v) {
    const double len = std::sqrt(Dot(v, v));
    return {v.x / len, v.y / len, v.z / len};
}

#ifndef __SSE2_MATH__
// Distance along the unit direction d to a sphere, or 0 when there is no root; oc is the
// ray's origin minus the centre, c its squared length minus the radius squared. On the x87
// unit the root is taken in double precision.
double HitDistance(double ox, double oy, double oz, double c, const Vec3d& d) {
    // For a unit direction, |oc + t·d|² = r² becomes t² + 2bt + c = 0, with roots −b ± √(b² − c).
    // Example: oc = (0, 0, −5), d = (0, 0, 1) and radius 1 give b = −5, c = 24, disc = 1 and near
    // = 4.
    const double b = ox * d.x + oy * d.y + oz * d.z;
    const double disc = b * b - c;
    if (disc < 0) return 0;
    const double root = std::sqrt(disc);
    const double near = -b - root;
    if (near > 0) return near;
    // With the near root behind the origin, as when the origin is inside the sphere, the far root
    // is used. If both roots are behind, the result is 0.
    const double far = root - b;
    return far > 0 ? far : 0;
}
#endif

// The distances of the spheres i and i + 1 from the terms of a RayOrigin along the unit
// direction d, 0 where there is no root; false when neither has one. With SSE2 both at once,
// the root in single precision.
bool PairDistances(const RayOrigin& r, int i, const Vec3d& d, double t[2]) {
#ifdef __SSE2_MATH__
    // _mm_load_pd expects 16-byte-aligned addresses, so the arrays must be aligned and i must be
    // even.
    const __m128d zero = _mm_setzero_pd();
    const __m128d b = _mm_add_pd(
        _mm_add_pd(_mm_mul_pd(_mm_load_pd(r.ox + i), _mm_set1_pd(d.x)),
                   _mm_mul_pd(_mm_load_pd(r.oy + i), _mm_set1_pd(d.y))),
        _mm_mul_pd(_mm_load_pd(r.oz + i), _mm_set1_pd(d.z)));
    const __m128d disc = _mm_sub_pd(_mm_mul_pd(b, b), _mm_load_pd(r.c + i));
    const __m128d real = _mm_cmpge_pd(disc, zero);
    // When both discriminants are negative, the function returns false before taking any square
    // root.
    if (_mm_movemask_pd(real) == 0) return false;
    // The square root is taken in single precision and widened back to double.
    const __m128d root = _mm_cvtps_pd(_mm_sqrt_ps(_mm_cvtpd_ps(disc)));
    // XOR with −0.0 flips the sign bit, giving −b − root.
    const __m128d nearT = _mm_sub_pd(_mm_xor_pd(b, _mm_set1_pd(-0.0)), root);
    const __m128d farT = _mm_sub_pd(root, b);
    const __m128d nearOk = _mm_cmpgt_pd(nearT, zero);
    const __m128d farOnly = _mm_and_pd(_mm_cmpgt_pd(farT, zero), farT);
    // Each lane picks the near root if it is positive, else the far root if it is positive, else
    // 0.
    const __m128d chosen = _mm_or_pd(_mm_and_pd(nearOk, nearT), _mm_andnot_pd(nearOk, farOnly));
    // The real mask zeroes the lanes whose discriminant was negative.
    _mm_storeu_pd(t, _mm_and_pd(real, chosen));
    return true;
#else
    t[0] = HitDistance(r.ox[i], r.oy[i], r.oz[i], r.c[i], d);
    t[1] = HitDistance(r.ox[i + 1], r.oy[i + 1], r.oz[i + 1], r.c[i + 1], d);
    // Unlike the SSE2 path, this returns false when both roots lie behind the origin. The callers
    // test t > 0 in either case.
    return t[0] > 0 || t[1] > 0;
#endif
}

// The lattice ball is solid where every coordinate lies within 0.1 of a multiple of 0.2.
bool OnLattice(const Vec3d& p) {
    // fmod keeps the sign of p, and fabs makes the test symmetric about zero.
    return std::fabs(std::fmod(p.x, 0.2)) <= 0.1 && std::fabs(std::fmod(p.y, 0.2)) <= 0.1 &&
           std::fabs(std::fmod(p.z, 0.2)) <= 0.1;
}

struct Hit {
    int sphere;  // -1: none
    double t;
};

// The nearest sphere not in `exclude` (a bit per sphere) along d from the origin o of r.
Hit Nearest(const RayOrigin& r, const Vec3d& o, const Vec3d& d, uint32_t exclude) {
    Hit best = {-1, kFar};
    // Slots are tested two at a time. The spare slot's −HUGE_VAL in r2 makes its c infinite, so it
    // never yields a root.
    for (int i = 0; i < kSphereSlots; i += 2) {
        alignas(16) double t[2];
        if (!PairDistances(r, i, d, t)) continue;
        for (int k = 0; k < 2; ++k) {
            const int s = i + k;
            // Only the chosen root's point is checked against the lattice. If that point falls in
            // a gap, the whole sphere is skipped for this ray.
            if (t[k] > 0 && t[k] < best.t && !(exclude >> s & 1) &&
                (s != SPH_LATTICE || OnLattice(Along(o, t[k], d))))
                best = {s, t[k]};
        }
    }
    return best;
}

// True when a sphere not in `exclude` has a root along d from the origin o of r.
bool AnyRoot(const RayOrigin& r, const Vec3d& o, const Vec3d& d, uint32_t exclude) {
    for (int i = 0; i < kSphereSlots; i += 2) {
        alignas(16) double t[2];
        if (!PairDistances(r, i, d, t)) continue;
        for (int k = 0; k < 2; ++k) {
            const int s = i + k;
            if (t[k] > 0 && !(exclude >> s & 1) &&
                (s != SPH_LATTICE || OnLattice(Along(o, t[k], d))))
                return true;
        }
    }
    return false;
}

// The sky sphere is tested from the world origin, so t·d is the sky point. q is that point's
// squared distance to g_SunPos.
Vec3d SkyColour(const TraceTerms& tt, double t, const Vec3d& d) {
    const SphereRecord& sky = g_Spheres[SPH_SKY];
    const Vec3d toSun = Sub({t * d.x, t * d.y, t * d.z}, tt.sunPos);
    const double q = Dot(toSun, toSun);
    if (q > 200000) return {sky.r, sky.g, sky.b};
    // Example: below 10000 the sun gets h = 10. At q = 10000, h is 0.01 / 0.005 − 0.01 = 1.99. At
    // q = 200000 the term is 190000 × 5.263157894736842e-6 = 1, so h ≈ 0 and the glow meets the
    // plain sky.
    const double h = q < 10000 ? 10 : 0.01 / ((q - 10000) * 5.263157894736842e-6 + 0.005) - 0.01;
    return {sky.r + h * 9.5, sky.g + h * 8, sky.b + h * 5};
}

Vec3d Diffuse(const TraceTerms& tt, int hit, const Vec3d& p, const Vec3d& u) {
    double light[3] = {tt.ambient, tt.ambient, tt.ambient};
    // Emissive spheres and the lit sphere itself are left out of the shadow tests.
    const uint32_t casters = tt.emissive | 1u << hit;
    RayOrigin from;
    // SetOrigin loops over every slot, so it runs only when a shadow ray will be cast.
    if (tt.daylight != 0 || tt.flashlight) SetOrigin(from, tt, p);
    if (tt.daylight != 0 && !AnyRoot(from, p, tt.toSun, casters)) {
        // fmax keeps surfaces facing away from the sun at zero sun light rather than negative.
        const double sun = std::fmax(0.0, Dot(u, tt.toSun) * tt.daylight);
        for (double& c : light) c += sun;
    }
    // Sky light ranges from 0 on a face pointing down to 2 × skyLight on a face pointing up.
    const double sky = (u.y + 1) * tt.skyLight;
    for (double& c : light) c += sky;
    if (tt.flashlight) {
        const Vec3d v = Sub(tt.lamp, p);
        const double d2 = Dot(v, v);
        const double len = std::sqrt(d2);
        const Vec3d vu = {v.x / len, v.y / len, v.z / len};
        const double caster = Nearest(from, p, vu, casters).t;
        // The squares are compared to avoid a square root. With no caster, t stays at kFar, so the
        // lamp is lit.
        if (d2 < caster * caster) {
            // Example: a lamp 10 m away, straight on, gives 1 / (10 + 2) ≈ 0.083. The red channel
            // gets 1.2 times that.
            const double k = std::fmax(0.0, Dot(u, vu) / (0.1 * d2 + 2));
            light[0] += 1.2 * k;
            light[1] += k;
            light[2] += k;
        }
    }
    const SphereRecord& s = g_Spheres[hit];
    return {s.r * light[0], s.g * light[1], s.b * light[2]};
}

int32_t Channel(double fogged, double weight, int32_t px, int32_t py) {
    double c = fogged * weight;
    // Odd columns and odd rows each add 1/765. Example: c = 0.5 gives 127 on an even pixel and 128
    // on an (odd, odd) pixel.
    if (px % 2 != 0) c += kDither;
    if (py % 2 != 0) c += kDither;
    if (c > 1) c = 1;
    return static_cast<int32_t>(255 * c);
}

uint32_t Finish(const TraceTerms& tt, const Vec3d& colour, double S, double W, int32_t px,
                int32_t py) {
    // Fog weight by path length: S = 1000 m gives F = 0.5, an even mix of colour and fog. W dims
    // the result by the bounce weights.
    const double F = 1 / (0.001 * S + 1);
    const int32_t r = Channel(F * colour.x + (1 - F) * tt.fog.x, W, px, py);
    const int32_t g = Channel(F * colour.y + (1 - F) * tt.fog.y, W, px, py);
    const int32_t b = Channel(F * colour.z + (1 - F) * tt.fog.z, W, px, py);
    return static_cast<uint32_t>(r << 16 | g << 8 | b);
}

}  // namespace

TraceTerms MakeTraceTerms() {
    TraceTerms t;
    t.right = {g_CamBasis[0][0], g_CamBasis[0][1], g_CamBasis[0][2]};
    t.up = {g_CamBasis[1][0], g_CamBasis[1][1], g_CamBasis[1][2]};
    t.forward = {g_CamBasis[2][0], g_CamBasis[2][1], g_CamBasis[2][2]};
    t.width = g_iWidth;
    t.centerX = g_iCenterX;
    t.centerY = g_iCenterY;
    // Rectilinear: the edge pixel px = width/2 lands at tan(fov/2), the half-angle ray. Otherwise
    // each pixel spans fov/width radians.
    if constexpr (kVariant.projection == Projection::Rectilinear)
        t.pixelStep = std::tan(g_Fov / 2) / (g_iWidth / 2);
    else
        t.pixelStep = g_Fov / g_iWidth;
    t.toSun = Unit({g_SunPos.x, g_SunPos.y + 80, g_SunPos.z});
    const double r0 = g_Spheres[SPH_HEAD].radius;
    // The eye is raised 0.015 along up and moved forward by the head sphere's radius plus 1e-7.
    t.origin = Along(Along(g_CamPos, 0.015, t.up), r0 + 1e-7, t.forward);
    t.lamp = g_Spheres[SPH_LAMP].c;
    PrepareSphereTerms(t);
    t.ambient = g_AmbientLevel;
    t.skyLight = g_SkyLightLevel;
    t.daylight = g_DaylightLevel;
    t.fog = {g_FogColor[0], g_FogColor[1], g_FogColor[2]};
    t.sunPos = g_SunPos;
    t.wavePhase = g_WavePhase;
    t.flashlight = g_bFlashlight != 0;
    return t;
}

void PrepareSphereTerms(TraceTerms& t) {
    t.emissive = 0;
    for (int i = 0; i < kSphereSlots; ++i) {
        const bool real = i < kNumSpheres;
        t.cx[i] = real ? g_Spheres[i].c.x : 0;
        t.cy[i] = real ? g_Spheres[i].c.y : 0;
        t.cz[i] = real ? g_Spheres[i].c.z : 0;
        t.r2[i] = real ? g_Spheres[i].radius2 : -HUGE_VAL;  // the spare slot never has a root
        // One bit per sphere, so the slots must fit in 32 bits.
        if (real && (g_Spheres[i].flags & MAT_EMISSIVE)) t.emissive |= 1u << i;
    }
    // The primary origin is prepared once and shared by every primary ray of the frame.
    SetOrigin(t.primary, t, t.origin);
}

void SetOrigin(RayOrigin& r, const TraceTerms& t, const Vec3d& o) {
    for (int i = 0; i < kSphereSlots; ++i) {
        const bool sky = i == SPH_SKY;  // tested from the world origin
        r.ox[i] = (sky ? 0.0 : o.x) - t.cx[i];
        r.oy[i] = (sky ? 0.0 : o.y) - t.cy[i];
        r.oz[i] = (sky ? 0.0 : o.z) - t.cz[i];
        // c is |oc|² − r², the term that HitDistance and PairDistances subtract from b².
        r.c[i] = (r.ox[i] * r.ox[i] + r.oy[i] * r.oy[i] + r.oz[i] * r.oz[i]) - t.r2[i];
    }
}

// The result is not unit length in the rectilinear case. TracePixel normalises every direction
// before use.
Vec3d PrimaryDirection(const TraceTerms& t, int32_t px, int32_t py) {
    if constexpr (kVariant.projection == Projection::Rectilinear) {
        const double a = px * t.pixelStep, b = py * t.pixelStep;
        return {a * t.right.x + b * t.up.x + t.forward.x, a * t.right.y + b * t.up.y + t.forward.y,
                a * t.right.z + b * t.up.z + t.forward.z};
    } else {
        const double yaw = px * t.pixelStep, pitch = py * t.pixelStep;
        const double a = std::sin(yaw) * std::cos(pitch), b = std::sin(pitch);
        const double c = std::cos(yaw) * std::cos(pitch);
        return {a * t.right.x + b * t.up.x + c * t.forward.x,
                a * t.right.y + b * t.up.y + c * t.forward.y,
                a * t.right.z + b * t.up.z + c * t.forward.z};
    }
}

// Row-major index. Example: width 800, centre (400, 300) and j = 240805 give row 301, column 5, so
// px = −395 and py = 1. Because rows run bottom-up, positive py is upward.
uint32_t TracePixel(const TraceTerms& tt, int32_t j) {
    const int32_t px = j % tt.width - tt.centerX;
    const int32_t py = j / tt.width - tt.centerY;
    Vec3d o = tt.origin;
    Vec3d d = PrimaryDirection(tt, px, py);
    double W = 1, S = 0;
    int left = -1;
    RayOrigin from;
    for (int segment = 0;;) {
        d = Unit(d);
        if (segment > 0) SetOrigin(from, tt, o);
        // Leaving out the sphere just left stops a bounce from finding its own surface again at t
        // ≈ 0.
        const Hit hit = Nearest(segment == 0 ? tt.primary : from, o, d, left < 0 ? 0 : 1u << left);
        if (hit.sphere < 0) return 0x200040;
        S += hit.t;
        const SphereRecord& s = g_Spheres[hit.sphere];
        if (s.flags & MAT_EMISSIVE) {
            if (hit.sphere != SPH_SKY) return Finish(tt, {s.r, s.g, s.b}, S, W, px, py);
            // Upward rays collect less fog. For example, d.y = 0.5 divides S by 11, while a level
            // ray keeps S in full.
            S = S / (20 * d.y + 1);
            return Finish(tt, SkyColour(tt, hit.t, d), S, W, px, py);
        }
        const Vec3d p = Along(o, hit.t, d);
        const double inv = 1 / s.radius;
        Vec3d u = Sub(p, s.c);
        u = {u.x * inv, u.y * inv, u.z * inv};
        if (hit.sphere == SPH_SEA) {
            // The sea's normal is tilted by a wave in p.x − p.z and the wave phase, damped by 1/(t
            // + 2) so that far water looks flatter.
            u.x = u.x + std::cos(5 * (p.x - p.z + tt.wavePhase)) * 0.2 / (hit.t + 2);
            u = Unit(u);
        }
        if (s.flags & MAT_MIRROR) {
            // Reflection: d − 2(d·u)u.
            const double k = 2 * Dot(d, u);
            d = {d.x - k * u.x, d.y - k * u.y, d.z - k * u.z};
            W *= hit.sphere == SPH_MIRROR ? 0.9 : 0.6;
        } else if (s.flags & MAT_TRANSPARENT) {
            // Transparent spheres bend the ray by subtracting 0.4·u, and each pass keeps 0.9 of
            // the weight.
            d = {d.x - 0.4 * u.x, d.y - 0.4 * u.y, d.z - 0.4 * u.z};
            W *= 0.9;
        } else {
            return Finish(tt, Diffuse(tt, hit.sphere, p, u), S, W, px, py);
        }
        // The next segment starts at the hit point.
        o = p;
        left = hit.sphere;
        if (++segment == kMaxSegments) return (py / 2) % 2 != 0 ? 0x212121 : 0x010101;
    }
}

uint32_t RenderThread(void* param) {
    // Called before any trace arithmetic on this thread.
    UseDoublePrecision();
    // param points at this thread's index, which is used to choose its chunks.
    const uint32_t T = static_cast<uint32_t>(*static_cast<const int*>(param));
    // Each thread builds its own snapshot of the terms.
    const TraceTerms tt = MakeTraceTerms();
    const uint32_t M = static_cast<uint32_t>(g_iNumPixels);
    const uint32_t n = g_uNumCPUs;
    const uint32_t N = static_cast<uint32_t>(kVariant.interlace);
    const uint32_t phase = static_cast<uint32_t>(g_iInterlacePhase);
    uint32_t* const out = g_uXYbuf;
    for (uint32_t pass = 0; pass < common::kPasses; ++pass) {
        const common::PixelRange r = common::ChunkRange(M, n, T, pass);
        // The phase is added to each chunk's start. For example, with N = 4, phase 1 and the range
        // [1000, 2000), the thread traces 1001, 1005, and so on. Other pixels in the range are not
        // written here.
        for (uint32_t j = r.begin + phase; j < r.end; j += N)
            out[j] = TracePixel(tt, static_cast<int32_t>(j));
    }
    return 0;
}

}  // namespace testwalk
