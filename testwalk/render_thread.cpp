#include "testwalk/render_thread.h"

#include <cmath>

#include "common/work_division.h"
#include "testwalk/daylight.h"
#include "testwalk/frame_buffers.h"
#include "testwalk/person.h"
#include "testwalk/settings.h"
#include "testwalk/system.h"
#include "testwalk/variant.h"

namespace testwalk {

namespace {

constexpr double kFar = 3e33;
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

// Root of the ray-sphere test: single precision with SSE2, double precision on the x87 unit.
double Root(double disc) {
    if constexpr (kVariant.x87)
        return std::sqrt(disc);
    else
        return static_cast<double>(std::sqrt(static_cast<float>(disc)));
}

// Distance along the unit direction d from q to the sphere, or 0 when there is no root.
double HitDistance(const SphereRecord& s, const Vec3d& q, const Vec3d& d) {
    const Vec3d oc = Sub(q, s.c);
    const double b = Dot(oc, d);
    const double disc = b * b - (Dot(oc, oc) - s.radius2);
    if (disc < 0) return 0;
    const double root = Root(disc);
    const double near = -b - root;
    if (near > 0) return near;
    const double far = root - b;
    return far > 0 ? far : 0;
}

// The lattice ball is solid where every coordinate lies within 0.1 of a multiple of 0.2.
bool OnLattice(const Vec3d& p) {
    return std::fabs(std::fmod(p.x, 0.2)) <= 0.1 && std::fabs(std::fmod(p.y, 0.2)) <= 0.1 &&
           std::fabs(std::fmod(p.z, 0.2)) <= 0.1;
}

// Root of sphere i for a ray from o along d, with the sky tested from the world origin and
// the lattice rule; 0 when none.
double SphereRoot(int i, const Vec3d& o, const Vec3d& d) {
    static constexpr Vec3d kWorldOrigin = {0, 0, 0};
    const double t = HitDistance(g_Spheres[i], i == SPH_SKY ? kWorldOrigin : o, d);
    if (t > 0 && i == SPH_LATTICE && !OnLattice(Along(o, t, d))) return 0;
    return t;
}

struct Hit {
    int sphere;  // -1: none
    double t;
};

Hit Nearest(const Vec3d& o, const Vec3d& d, int skip) {
    Hit best = {-1, kFar};
    for (int i = 0; i < kNumSpheres; ++i) {
        if (i == skip) continue;
        const double t = SphereRoot(i, o, d);
        if (t > 0 && t < best.t) best = {i, t};
    }
    return best;
}

// True when a sphere other than `hit` that does not emit light has a root along d from p.
bool SunBlocked(const Vec3d& p, const Vec3d& d, int hit) {
    for (int i = 0; i < kNumSpheres; ++i) {
        if (i == hit || (g_Spheres[i].flags & MAT_EMISSIVE)) continue;
        if (SphereRoot(i, p, d) > 0) return true;
    }
    return false;
}

// Distance to the nearest sphere other than `hit` that does not emit light.
double NearestCaster(const Vec3d& p, const Vec3d& d, int hit) {
    double best = kFar;
    for (int i = 0; i < kNumSpheres; ++i) {
        if (i == hit || (g_Spheres[i].flags & MAT_EMISSIVE)) continue;
        const double t = SphereRoot(i, p, d);
        if (t > 0 && t < best) best = t;
    }
    return best;
}

Vec3d SkyColour(const TraceTerms& tt, double t, const Vec3d& d) {
    const SphereRecord& sky = g_Spheres[SPH_SKY];
    const Vec3d toSun = Sub({t * d.x, t * d.y, t * d.z}, tt.sunPos);
    const double q = Dot(toSun, toSun);
    if (q > 200000) return {sky.r, sky.g, sky.b};
    const double h = q < 10000 ? 10 : 0.01 / ((q - 10000) * 5.263157894736842e-6 + 0.005) - 0.01;
    return {sky.r + h * 9.5, sky.g + h * 8, sky.b + h * 5};
}

Vec3d Diffuse(const TraceTerms& tt, int hit, const Vec3d& p, const Vec3d& u) {
    double light[3] = {tt.ambient, tt.ambient, tt.ambient};
    if (tt.daylight != 0 && !SunBlocked(p, tt.toSun, hit)) {
        const double sun = std::fmax(0.0, Dot(u, tt.toSun) * tt.daylight);
        for (double& c : light) c += sun;
    }
    const double sky = (u.y + 1) * tt.skyLight;
    for (double& c : light) c += sky;
    if (tt.flashlight) {
        const Vec3d v = Sub(tt.lamp, p);
        const double d2 = Dot(v, v);
        const double len = std::sqrt(d2);
        const Vec3d vu = {v.x / len, v.y / len, v.z / len};
        const double caster = NearestCaster(p, vu, hit);
        if (d2 < caster * caster) {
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
    if (px % 2 != 0) c += kDither;
    if (py % 2 != 0) c += kDither;
    if (c > 1) c = 1;
    return static_cast<int32_t>(255 * c);
}

uint32_t Finish(const TraceTerms& tt, const Vec3d& colour, double S, double W, int32_t px,
                int32_t py) {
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
    if constexpr (kVariant.projection == Projection::Rectilinear)
        t.pixelStep = std::tan(g_Fov / 2) / (g_iWidth / 2);
    else
        t.pixelStep = g_Fov / g_iWidth;
    t.toSun = Unit({g_SunPos.x, g_SunPos.y + 80, g_SunPos.z});
    const double r0 = g_Spheres[SPH_HEAD].radius;
    t.origin = Along(Along(g_CamPos, 0.015, t.up), r0 + 1e-7, t.forward);
    t.lamp = g_Spheres[SPH_LAMP].c;
    t.ambient = g_AmbientLevel;
    t.skyLight = g_SkyLightLevel;
    t.daylight = g_DaylightLevel;
    t.fog = {g_FogColor[0], g_FogColor[1], g_FogColor[2]};
    t.sunPos = g_SunPos;
    t.wavePhase = g_WavePhase;
    t.flashlight = g_bFlashlight != 0;
    return t;
}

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

uint32_t TracePixel(const TraceTerms& tt, int32_t j) {
    const int32_t px = j % tt.width - tt.centerX;
    const int32_t py = j / tt.width - tt.centerY;
    Vec3d o = tt.origin;
    Vec3d d = PrimaryDirection(tt, px, py);
    double W = 1, S = 0;
    int left = -1;
    for (int segment = 0;;) {
        d = Unit(d);
        const Hit hit = Nearest(o, d, left);
        if (hit.sphere < 0) return 0x200040;
        S += hit.t;
        const SphereRecord& s = g_Spheres[hit.sphere];
        if (s.flags & MAT_EMISSIVE) {
            if (hit.sphere != SPH_SKY) return Finish(tt, {s.r, s.g, s.b}, S, W, px, py);
            S = S / (20 * d.y + 1);
            return Finish(tt, SkyColour(tt, hit.t, d), S, W, px, py);
        }
        const Vec3d p = Along(o, hit.t, d);
        const double inv = 1 / s.radius;
        Vec3d u = Sub(p, s.c);
        u = {u.x * inv, u.y * inv, u.z * inv};
        if (hit.sphere == SPH_SEA) {
            u.x = u.x + std::cos(5 * (p.x - p.z + tt.wavePhase)) * 0.2 / (hit.t + 2);
            u = Unit(u);
        }
        if (s.flags & MAT_MIRROR) {
            const double k = 2 * Dot(d, u);
            d = {d.x - k * u.x, d.y - k * u.y, d.z - k * u.z};
            W *= hit.sphere == SPH_MIRROR ? 0.9 : 0.6;
        } else if (s.flags & MAT_TRANSPARENT) {
            d = {d.x - 0.4 * u.x, d.y - 0.4 * u.y, d.z - 0.4 * u.z};
            W *= 0.9;
        } else {
            return Finish(tt, Diffuse(tt, hit.sphere, p, u), S, W, px, py);
        }
        o = p;
        left = hit.sphere;
        if (++segment == kMaxSegments) return (py / 2) % 2 != 0 ? 0x212121 : 0x010101;
    }
}

uint32_t RenderThread(void* param) {
    const uint32_t T = static_cast<uint32_t>(*static_cast<const int*>(param));
    const TraceTerms tt = MakeTraceTerms();
    const uint32_t M = static_cast<uint32_t>(g_iNumPixels);
    const uint32_t n = g_uNumCPUs;
    const uint32_t N = static_cast<uint32_t>(kVariant.interlace);
    const uint32_t phase = static_cast<uint32_t>(g_iInterlacePhase);
    uint32_t* const out = g_uXYbuf;
    for (uint32_t pass = 0; pass < common::kPasses; ++pass) {
        const common::PixelRange r = common::ChunkRange(M, n, T, pass);
        for (uint32_t j = r.begin + phase; j < r.end; j += N)
            out[j] = TracePixel(tt, static_cast<int32_t>(j));
    }
    return 0;
}

}  // namespace testwalk
