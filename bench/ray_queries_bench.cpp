// FindNearestHit over the real world from the start position, and the shadow queries of the
// flashlight view, single thread.
// Counter "Mq/s": million queries per second on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/ray_queries.h"
#include "walkthrough/render/ray_trace_frame.h"
#include "walkthrough/render/shadow_casters.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"
#include "tests/start_world.h"

namespace quvarin {
namespace {

struct Query {
    int prevId;
    uint8_t prevKind;
    int useOrigin;
    Vec3d o, d;
};

Vec3d Unit(Vec3d v) {
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

void BuildStartWorld() {
    testing_support::SetStartState();
    testing_support::BuildWorld({0, 1.7, 0}, 0, 0);
}

// Primary rays through the pixels of a 472 x 266 picture.
std::vector<Query> PrimaryQueries() {
    std::vector<Query> q;
    const int w = 472, h = 266;
    for (int row = 0; row < h; row += 2) {
        for (int col = 0; col < w; col += 2) {
            const double X = (col - (w / 2 - 1)) * g_PixelAngle;
            const double Y = (row - (h / 2 - 1)) * g_PixelAngle;
            Vec3d d;
            d.x = X * g_CamBasis[0][0] + Y * g_CamBasis[1][0] + g_CamBasis[2][0];
            d.y = X * g_CamBasis[0][1] + Y * g_CamBasis[1][1] + g_CamBasis[2][1];
            d.z = X * g_CamBasis[0][2] + Y * g_CamBasis[1][2] + g_CamBasis[2][2];
            q.push_back({-1, HIT_NONE, 0, g_EyePos, Unit(d)});
        }
    }
    return q;
}

Vec3d RandomDirection(std::mt19937_64& rng) {
    std::normal_distribution<double> g;
    return Unit({g(rng), g(rng), g(rng)});
}

// Random directions from the eye, as rays with an explicit origin.
std::vector<Query> RandomQueries() {
    std::mt19937_64 rng(7);
    std::vector<Query> q;
    for (int n = 0; n < 32768; ++n) q.push_back({-1, HIT_NONE, 1, g_EyePos, RandomDirection(rng)});
    return q;
}

// Bounce rays: from the hit points of random eye rays, leaving the surface that was hit.
std::vector<Query> BounceQueries() {
    std::mt19937_64 rng(11);
    std::vector<Query> q;
    while (q.size() < 32768) {
        const Vec3d d = RandomDirection(rng);
        double t;
        int id;
        uint8_t kind;
        FindNearestHitReference(-1, HIT_NONE, 1, g_EyePos, d, t, id, kind);
        if (id < 0) continue;
        const Vec3d p = {g_EyePos.x + t * d.x, g_EyePos.y + t * d.y, g_EyePos.z + t * d.z};
        q.push_back({id, kind, 1, p, RandomDirection(rng)});
    }
    return q;
}

template <typename Search>
void RunQueries(benchmark::State& state, const std::vector<Query>& queries, Search search) {
    size_t k = 0;
    double sum = 0;
    for (auto _ : state) {
        const Query& q = queries[k];
        double t;
        int id;
        uint8_t kind;
        search(q.prevId, q.prevKind, q.useOrigin, q.o, q.d, t, id, kind);
        sum += t + id;
        if (++k == queries.size()) k = 0;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["Mq/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                benchmark::Counter::kIsRate);
}

template <std::vector<Query> (*Make)()>
void BM_NearestHit(benchmark::State& state) {
    BuildStartWorld();
    const std::vector<Query> queries = Make();
    RunQueries(state, queries,
               [](int prevId, uint8_t prevKind, int useOrigin, const Vec3d& o, const Vec3d& d,
                  double& t, int& id, uint8_t& kind) {
                   FindNearestHit(prevId, prevKind, useOrigin, o, d, t, id, kind);
               });
}

template <std::vector<Query> (*Make)()>
void BM_NearestHitPlainLoop(benchmark::State& state) {
    BuildStartWorld();
    const std::vector<Query> queries = Make();
    RunQueries(state, queries, &FindNearestHitReference);
}

// A shadow ray from a surface: towards a lamp at distance sqrt(q), or towards the sun.
struct ShadowQuery {
    Vec3d P, l;
    double q;
    uint8_t kind;
    int id;
};

// The flashlight view by door 0 (as the frame benchmark sees it): from the surface that each
// primary ray meets, a ray towards every lamp and one towards the sun; the casters prepared.
struct ShadowQueries {
    std::vector<ShadowQuery> lamp, sun;
    ShadowQueries() {
        testing_support::SetStartState();
        g_bFlashlight = 1;
        testing_support::BuildWorld({7.5, 1.0, -1.6}, 1.57, 0.1);
        g_bFlashlight = 0;
        FindLights();
        const Vec3d sunDir = Unit({g_SunPos.x, g_SunPos.y - 70, g_SunPos.z});
        for (const Query& p : PrimaryQueries()) {
            double t;
            int id;
            uint8_t kind;
            FindNearestHitReference(-1, HIT_NONE, 0, p.o, p.d, t, id, kind);
            if (id < 0) continue;
            const Vec3d P = {p.o.x + t * p.d.x, p.o.y + t * p.d.y, p.o.z + t * p.d.z};
            sun.push_back({P, sunDir, 0, kind, id});
            for (int j = g_iFirstLight; j <= g_iLastLight; ++j) {
                if (!(g_sDB[j].uMaterial & MAT_EMISSIVE)) continue;
                const Vec3d v = {g_sDB[j].center.x - P.x, g_sDB[j].center.y - P.y,
                                 g_sDB[j].center.z - P.z};
                const double q = v.x * v.x + v.y * v.y + v.z * v.z;
                lamp.push_back({P, Unit(v), q, kind, id});
            }
        }
    }
};

// Shadow rays towards the lamps (kLamp) or the sun, with the widest lanes or the plain tests.
template <bool kLamp, bool kPlain>
void BM_Shadows(benchmark::State& state) {
    const ShadowQueries all;
    const std::vector<ShadowQuery>& queries = kLamp ? all.lamp : all.sun;
    g_bForcePlainShadows = kPlain;
    PrepareShadowCasters(all.sun[0].l);
    size_t k = 0;
    int blocked = 0;
    for (auto _ : state) {
        const ShadowQuery& s = queries[k];
        blocked += kLamp ? LampOccluded(s.P, s.l, s.q, s.kind, s.id)
                         : SunOccluded(s.P, s.l, s.kind, s.id);
        if (++k == queries.size()) k = 0;
    }
    g_bForcePlainShadows = false;
    benchmark::DoNotOptimize(blocked);
    state.counters["Mq/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                benchmark::Counter::kIsRate);
}

BENCHMARK_TEMPLATE(BM_Shadows, true, false)->Name("Shadows/lamp");
BENCHMARK_TEMPLATE(BM_Shadows, false, false)->Name("Shadows/sun");
BENCHMARK_TEMPLATE(BM_Shadows, true, true)->Name("ShadowsPlain/lamp");
BENCHMARK_TEMPLATE(BM_Shadows, false, true)->Name("ShadowsPlain/sun");
BENCHMARK_TEMPLATE(BM_NearestHit, PrimaryQueries)->Name("NearestHit/primary");
BENCHMARK_TEMPLATE(BM_NearestHit, RandomQueries)->Name("NearestHit/random");
BENCHMARK_TEMPLATE(BM_NearestHit, BounceQueries)->Name("NearestHit/bounce");
BENCHMARK_TEMPLATE(BM_NearestHitPlainLoop, PrimaryQueries)->Name("NearestHitPlainLoop/primary");
BENCHMARK_TEMPLATE(BM_NearestHitPlainLoop, RandomQueries)->Name("NearestHitPlainLoop/random");
BENCHMARK_TEMPLATE(BM_NearestHitPlainLoop, BounceQueries)->Name("NearestHitPlainLoop/bounce");

}  // namespace
}  // namespace quvarin
