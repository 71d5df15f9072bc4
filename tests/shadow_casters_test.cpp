// Shadow rays against the plain loops over every sphere and strip triangle: the grouped and
// sun-projected tests must give the same answer for every ray, also for rays that graze a caster,
// with the widest lanes of the processor and with the plain tests forced.
#include "walkthrough/render/shadow_casters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/ray_queries.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"

namespace quvarin {
namespace {

Vec3d Add(Vec3d a, Vec3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3d Scale(double s, Vec3d v) { return {s * v.x, s * v.y, s * v.z}; }
double Dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d Normalized(Vec3d v) {
    const double len = std::sqrt(Dot(v, v));
    return {v.x / len, v.y / len, v.z / len};
}
Vec3d Cross(Vec3d a, Vec3d b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Every caster in database order; accept(u) decides on a hit at distance u.
template <class Accept>
bool PlainLoop(Vec3d P, Vec3d d, uint8_t kind, int id, bool sun, Accept accept) {
    for (int i = 0; i < g_sDBcount; ++i) {
        if ((g_sDB[i].uMaterial & MAT_NOSHADOW) || (kind == HIT_SPHERE && i == id)) continue;
        double u = 0;
        if (sun ? SphereBlocksRay(g_sDB[i], P, d) : IntersectSphere(g_sDB[i], 1, P, d, u) && accept(u))
            return true;
    }
    bool blocked = false;
    ForEachTriangle([&](int j) {
        if ((g_vDB[j - 2].uMaterial & MAT_NOSHADOW) || (kind == HIT_TRIANGLE && j == id)) return true;
        double u = 0;
        blocked = IntersectTriangle(g_vDB[j - 2], d, P, u) && accept(u);
        return !blocked;
    });
    return blocked;
}

class ShadowCasters : public testing::Test {
protected:
    void SetUp() override { qvResetScene(); }

    // Points where sun rays pass just inside, on and just outside the casters' outlines, and
    // points on and inside the casters, each with a random surface to skip.
    struct Probe {
        Vec3d P;
        uint8_t kind;
        int id;
    };
    std::vector<Probe> Probes(Vec3d L, int perCaster) {
        std::vector<Probe> probes;
        const Vec3d a = std::abs(L.x) < 0.6 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
        const Vec3d u = Normalized(Cross(a, L)), v = Normalized(Cross(L, u));
        const double offsets[] = {-1e-3, -1e-9, -1e-12, 0, 1e-12, 1e-9, 1e-6, 1e-3, 0.1};
        auto across = [&](double r) {
            const double angle = Uniform(0, 6.283185307179586);
            return Add(Scale(r * std::cos(angle), u), Scale(r * std::sin(angle), v));
        };
        auto add = [&](Vec3d P) {
            const int pick = static_cast<int>(rng() % 4);
            if (pick == 0 && g_sDBcount > 0) probes.push_back({P, HIT_SPHERE, static_cast<int>(rng() % g_sDBcount)});
            else if (pick == 1) probes.push_back({P, HIT_TRIANGLE, 2 + static_cast<int>(rng() % g_vDBcount)});
            else probes.push_back({P, HIT_NONE, -1});
        };
        for (int i = 0; i < g_sDBcount; ++i) {
            const SphereRecord& s = g_sDB[i];
            for (int k = 0; k < perCaster; ++k) {
                const double edge = s.radius * (1 + offsets[rng() % std::size(offsets)]);
                add(Add(Add(s.center, across(edge)), Scale(-Uniform(0, 50), L)));
                add(Add(s.center, Scale(s.radius * Uniform(0, 1.01), Normalized(across(1)))));
            }
        }
        ForEachTriangle([&](int j) {
            for (int k = 0; k < perCaster; ++k) {
                const Vec3d corner = g_vDB[j - static_cast<int>(rng() % 3)].pos;
                const Vec3d off = across(offsets[rng() % std::size(offsets)]);
                add(Add(Add(corner, off), Scale(-Uniform(0, 50), L)));
            }
        });
        for (int k = 0; k < 20 * perCaster; ++k)
            add({Uniform(-60, 60), Uniform(-5, 40), Uniform(-60, 60)});
        return probes;
    }

    // Compares the answers of sun and lamp rays from the probes with the plain loops, with each
    // path of the queries; lampAt(k) places the lamp of probe k.
    template <class LampAt>
    void ExpectSameAnswers(Vec3d L, std::vector<Probe> probes, LampAt lampAt) {
        const int widest = __builtin_cpu_supports("avx512f") ? 8 : 0;
        for (bool plain : {false, true}) {
            SCOPED_TRACE(plain ? "plain tests" : "widest lanes");
            g_bForcePlainShadows = plain;
            ExpectSameAnswersNow(L, probes, lampAt);
            EXPECT_EQ(ShadowLaneWidth(), plain ? 0 : widest);
        }
        g_bForcePlainShadows = false;
    }
    template <class LampAt>
    void ExpectSameAnswersNow(Vec3d L, const std::vector<Probe>& probes, LampAt lampAt) {
        PrepareFrameTerms();
        PrepareShadowCasters(L);
        int blocked = 0, open = 0;
        for (size_t k = 0; k < probes.size(); ++k) {
            const Probe& p = probes[k];
            const bool want = PlainLoop(p.P, L, p.kind, p.id, true, [](double) { return true; });
            ASSERT_EQ(SunOccluded(p.P, L, p.kind, p.id), want)
                << "sun from " << p.P.x << "," << p.P.y << "," << p.P.z << " skipping " << p.id;
            (want ? blocked : open) += 1;

            const Vec3d lamp = lampAt(k);
            const Vec3d v = {lamp.x - p.P.x, lamp.y - p.P.y, lamp.z - p.P.z};
            const double q = Dot(v, v);
            const Vec3d l = Scale(1 / std::sqrt(q), v);
            const bool lampWant =
                PlainLoop(p.P, l, p.kind, p.id, false, [q](double u) { return u * u < q; });
            ASSERT_EQ(LampOccluded(p.P, l, q, p.kind, p.id), lampWant)
                << "lamp from " << p.P.x << "," << p.P.y << "," << p.P.z;
        }
        // The probes reach both answers.
        EXPECT_GT(blocked, 0);
        EXPECT_GT(open, 0);
    }
    void ExpectSameAnswers(Vec3d L, int perCaster) {
        PrepareFrameTerms();
        std::vector<Probe> probes = Probes(L, perCaster);
        ExpectSameAnswers(L, probes, [&](size_t) {
            return Vec3d{Uniform(-20, 20), Uniform(0, 10), Uniform(-20, 20)};
        });
    }

    double Uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    }
    std::mt19937_64 rng{20240611};
};

TEST_F(ShadowCasters, WorldAtSeveralTimesOfDay) {
    g_uLightMode = ID_LIGHT_RAYTRACE;
    g_bFlashlight = 1;
    g_CamPos = {0, 1.7, 0};
    for (double time : {0.3, 0.5, 0.62, 0.74}) {
        g_TimeOfTheDay = time;
        qvResetScene();
        UpdateScene();
        SCOPED_TRACE(testing::Message() << "time " << time);
        ExpectSameAnswers(Normalized({g_SunPos.x, g_SunPos.y - 70, g_SunPos.z}), 40);
    }
    g_bFlashlight = 0;
}

TEST_F(ShadowCasters, ClustersLargeSpheresAndStrips) {
    // Clusters of small balls (grouped), lone and huge spheres, a no-shadow one, and strips of
    // one- and two-sided triangles, one of them edge-on to the sun.
    const Vec3d L = Normalized({-0.4, 0.8, 0.3});
    for (int c = 0; c < 6; ++c) {
        const Vec3d centre = {Uniform(-20, 20), Uniform(0, 3), Uniform(-20, 20)};
        for (int k = 0; k < 9; ++k)
            qvCreateSphere(k == 4 ? MAT_NOSHADOW : 0, 1, 1, 1, centre.x + Uniform(-1, 1),
                           centre.y + Uniform(-1, 1), centre.z + Uniform(-1, 1), Uniform(0.01, 0.4));
    }
    qvCreateSphere(0, 1, 1, 1, 0, -1000, 0, 1000);
    qvCreateSphere(0, 1, 1, 1, 3, 20, -4, 6);
    for (int s = 0; s < 8; ++s) {
        const uint32_t winding = s % 3 == 0 ? 0 : VTX_WIND_EVEN;
        Vec3d p = {Uniform(-20, 20), Uniform(0, 4), Uniform(-20, 20)};
        for (int k = 0; k < 6; ++k) {
            AppendVertex((k == 0 ? VTX_STRIP_START : 0) | (k % 2 ? VTX_WIND_ODD : winding),
                         s == 5 ? MAT_NOSHADOW : 0, 1, 1, 1, p, "overflow");
            p = Add(p, {Uniform(-2, 2), Uniform(-2, 2), Uniform(-2, 2)});
        }
    }
    ExpectSameAnswers(L, 60);
}

TEST_F(ShadowCasters, TrianglesSeenEdgeOn) {
    // Strips of two triangles (a group) whose planes hold the sun direction, probed from points
    // of those planes away from them: rays that lie in a triangle's plane. The lamps lie in the
    // same planes, further away on the same side.
    const Vec3d L = Normalized({0.3, 0.9, -0.2});
    struct Plane {
        Vec3d corner, side;
    };
    std::vector<Plane> planes;
    for (int s = 0; s < 6; ++s) {
        const Vec3d corner = {Uniform(-10, 10), Uniform(0, 3), Uniform(-10, 10)};
        const Vec3d side = Normalized(Cross(L, {Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)}));
        AppendVertex(VTX_STRIP_START | (s % 2 ? VTX_WIND_EVEN : 0), 0, 1, 1, 1, corner, "overflow");
        AppendVertex(0, 0, 1, 1, 1, Add(corner, Scale(1.5, L)), "overflow");
        AppendVertex(0, 0, 1, 1, 1, Add(corner, side), "overflow");
        AppendVertex(0, 0, 1, 1, 1, Add(Add(corner, Scale(1.5, L)), side), "overflow");
        planes.push_back({corner, side});
    }
    qvCreateSphere(0, 1, 1, 1, 0, 8, 0, 1);  // something that does block
    PrepareFrameTerms();
    auto inPlane = [&](const Plane& p, double across) {
        return Add(Add(p.corner, Scale(Uniform(-10, 10), L)), Scale(across, p.side));
    };
    std::vector<Probe> probes = Probes(L, 20);
    std::vector<Vec3d> lamps(probes.size());
    for (Vec3d& lamp : lamps) lamp = {Uniform(-20, 20), Uniform(0, 10), Uniform(-20, 20)};
    for (int k = 0; k < 8000; ++k) {
        const Plane& plane = planes[k % planes.size()];
        const double across = (rng() % 2 ? -1 : 1) * Uniform(2, 30);
        probes.push_back({inPlane(plane, across), HIT_NONE, -1});
        lamps.push_back(inPlane(plane, across * Uniform(1.1, 2)));
    }
    ExpectSameAnswers(L, probes, [&](size_t k) { return lamps[k]; });
}

// Probes where rounding decides: origins a million metres away, casters far from the world's
// origin, triangles tilted just past the edge-on threshold, and lamps within a hair of a
// caster. Without the relative margin (of the sun's bounds, of its ray origins or of the lamps'
// bounds) or the lamp reach margin, some of these answers differ from the plain loops.
TEST_F(ShadowCasters, ProbesWhereRoundingDecides) {
    const Vec3d L = Normalized({-0.4, 0.8, 0.3});
    const Vec3d a = std::abs(L.x) < 0.6 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
    const Vec3d u = Normalized(Cross(a, L)), v = Normalized(Cross(L, u));
    // A right triangle of legs `size` at corner c whose normal leans `tilt` (a sine) towards L.
    auto tiltedTriangle = [&](Vec3d c, double size, double tilt) {
        const Vec3d m = Add(Scale(std::sqrt(1 - tilt * tilt), L), Scale(-tilt, u));
        AppendVertex(VTX_STRIP_START, 0, 1, 1, 1, c, "overflow");
        AppendVertex(0, 0, 1, 1, 1, Add(c, Scale(size, v)), "overflow");
        AppendVertex(0, 0, 1, 1, 1, Add(c, Scale(size, m)), "overflow");
    };
    const double offsets[] = {-1e-3, -1e-6, -1e-9, -1e-12, 0, 1e-12, 1e-9, 1e-6, 1e-4, 1e-3, 1e-2};
    const double hair[] = {-1e-6, -1e-9, -1e-12, 0, 1e-12, 1e-9, 1e-6};

    struct Case {
        const char* name;
        Vec3d at;         // where the casters stand
        double size;      // sphere radius and triangle legs
        double tilt;      // of the triangle towards the sun; 1 faces it
        double distance;  // of the probes from the casters, against the ray
    };
    const Case cases[] = {
        {"far origins", {3, 1, -2}, 1e-3, 1, 1e6},
        {"far origins, large casters", {3, 1, -2}, 2, 0.5, 1e6},
        {"large coordinates", {1e6, 2e5, -1e6}, 0.5, 0.7, 30},
        {"large coordinates, far origins", {-3e5, 1e4, 2e5}, 0.01, 1, 1e6},
        {"far casters seen from near the origin", Add(Scale(1e6, L), {1, 0, 1}), 1e-3, 1, 1e6},
        {"just past edge-on, very far origins", {2, 1, 5}, 1, 1.01e-6, 1e7},
        {"just short of edge-on, far origins", {2, 1, 5}, 1, 0.99e-6, 1e6},
        {"just past edge-on", {2, 1, 5}, 1, 1.001e-6, 20},
        {"just past edge-on, far origins", {2, 1, 5}, 1, 1.01e-6, 1e6},
        {"just past edge-on, large coordinates", {1e5, 0, 1e5}, 1, 1.0001e-6, 1e3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvResetScene();
        qvCreateSphere(0, 1, 1, 1, c.at.x, c.at.y, c.at.z, c.size);
        const Vec3d corner = Add(c.at, Scale(4 * c.size + 1, u));
        tiltedTriangle(corner, c.size, c.tilt);
        PrepareFrameTerms();

        // Aim points on and around the outlines as the sun sees them: the sphere's rim and the
        // triangle's corners and edge midpoints, pushed out or in across the sun direction.
        std::vector<Vec3d> aims;
        for (int k = 0; k < 24; ++k) {
            const double angle = 6.283185307179586 * k / 24;
            const Vec3d out = Add(Scale(std::cos(angle), u), Scale(std::sin(angle), v));
            for (double off : offsets) {
                aims.push_back(Add(c.at, Scale(c.size * (1 + off), out)));
                aims.push_back(Add(c.at, Scale(c.size + off, out)));
            }
            for (double wide : {1.5, 2.0, 3.0, 5.0, 10.0})
                aims.push_back(Add(c.at, Scale(c.size * wide, out)));
        }
        for (int k = 0; k < 3; ++k) {
            const Vec3d p = g_vDB[k].pos, q = g_vDB[(k + 1) % 3].pos;
            const Vec3d mid = Scale(0.5, Add(p, q));
            for (double off : offsets)
                for (const Vec3d& w : {p, mid})
                    for (const Vec3d& dir : {u, v, Scale(-1, u), Scale(-1, v)})
                        aims.push_back(Add(w, Scale(off * (1 + c.size), dir)));
        }

        // Sun rays towards each aim point from far back, and lamp rays along them: the lamp just
        // before, at or just past the caster the ray meets, or some way behind the aim point.
        std::vector<Probe> probes;
        std::vector<Vec3d> lamps;
        for (const Vec3d& aim : aims) {
            const Vec3d P = Add(aim, Scale(-c.distance, L));
            double t = 0;
            int id;
            uint8_t kind;
            FindNearestHitReference(-1, HIT_NONE, 1, P, L, t, id, kind);
            for (double h : hair) {
                probes.push_back({P, HIT_NONE, -1});
                lamps.push_back(id >= 0 ? Add(P, Scale(t * (1 + h) + h, L))
                                        : Add(aim, Scale(1 + 1e6 * h, L)));
            }
        }
        ExpectSameAnswers(L, probes, [&](size_t k) { return lamps[k]; });
    }
}

}  // namespace
}  // namespace quvarin
