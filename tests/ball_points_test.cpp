// Gather points drawn ahead in blocks against drawing each point when it is needed: the same
// points and the same generator state after each, with the lanes and with the plain tries,
// also across the rare draw that steps the generator's second word.
#include "walkthrough/render/ball_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quvarin {
namespace {

struct Point {
    double a, b, c;
    Rand2State after;
};

// One point the direct way: three draws until they fall in the ball.
Point DrawDirect(Rand2State& r) {
    constexpr double kScale = 9.527210963826639e-07;
    double a, b, c;
    do {
        a = rand2(r) * kScale - 0.999;
        b = rand2(r) * kScale - 0.999;
        c = rand2(r) * kScale - 0.999;
    } while (a * a + b * b + c * c > 0.998001);
    return {a, b, c, r};
}

// The o that reaches 0 after k draws.
uint32_t OReachingZeroAfter(int k) {
    uint32_t inverse = 1;  // of 214013 mod 2^32, by Newton's steps
    for (int i = 0; i < 5; ++i) inverse *= 2 - 214013u * inverse;
    uint32_t o = 0;
    for (int i = 0; i < k; ++i) o = (o - 2531011u) * inverse;
    return o;
}

bool SameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

TEST(BallPoints, MatchDrawingEachPointWhenNeeded) {
    struct Case {
        const char* name;
        Rand2State seed;
    };
    const Case cases[] = {
        {"self-test seed", kRand2SelfTestState},
        {"o zero at the start", {0, 0x12345678u}},
        {"o zero after 1 draw", {OReachingZeroAfter(1), 7}},
        {"o zero after 47 draws", {OReachingZeroAfter(47), 0xFFFFFFFFu}},
        {"o zero after 48 draws", {OReachingZeroAfter(48), 99}},
        {"o zero after 1000 draws", {OReachingZeroAfter(1000), 0x9E3779B9u}},
    };
    for (bool plain : {false, true}) {
        g_bForcePlainBallPoints = plain;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (plain ? ", plain" : ", lanes"));
            Rand2State direct = c.seed;
            BallPoints bp;
            StartBallPoints(bp, c.seed);
            Rand2State rand = c.seed;
            // Looking ahead by 0 to 47 points in turn moves the points left to the front.
            std::vector<Point> ahead;
            for (int i = 0; i < 2000; ++i) {
                const Point want = DrawDirect(direct);
                if (ahead.empty()) {
                    const int n = i % (BallPoints::kCapacity - BallPoints::kTries);
                    DrawBallPointsAhead(bp, n);
                    for (int j = 0; j < n; ++j) {
                        Point p{};
                        PeekBallPoint(bp, j, p.a, p.b, p.c);
                        ahead.push_back(p);
                    }
                    std::reverse(ahead.begin(), ahead.end());
                }
                double a, b, c3;
                NextBallPoint(bp, rand, a, b, c3);
                ASSERT_TRUE(SameBits(a, want.a) && SameBits(b, want.b) && SameBits(c3, want.c))
                    << "point " << i;
                ASSERT_EQ(rand.o, want.after.o) << "point " << i;
                ASSERT_EQ(rand.s, want.after.s) << "point " << i;
                ASSERT_EQ(bp.handedOut, static_cast<uint64_t>(i + 1));
                if (!ahead.empty()) {
                    const Point seen = ahead.back();
                    ahead.pop_back();
                    ASSERT_TRUE(SameBits(seen.a, want.a) && SameBits(seen.b, want.b) &&
                                SameBits(seen.c, want.c))
                        << "looked ahead at point " << i;
                }
            }
        }
    }
    g_bForcePlainBallPoints = false;
}

}  // namespace
}  // namespace quvarin
