// The random points of a render thread's gather directions, drawn ahead in blocks.
//
// A gather direction is N plus a point uniform in the ball of radius 0.999, found by drawing
// three coordinates from the thread's generator until they fall inside the ball. The points do
// not depend on N, so a block of tries is drawn and tested side by side, and the points taken
// in their order are exactly those of drawing each one when it is needed.
#pragma once
#include <cstdint>

#include "walkthrough/app/system.h"

namespace quvarin {

// Tests set this to use the plain tries on a processor with AVX-512 too.
extern bool g_bForcePlainBallPoints;

struct BallPoints {
    static constexpr int kTries = 16;     // tries of one block
    static constexpr int kCapacity = 64;  // points held
    // The points drawn and not yet handed out, from next to count, and the generator's state after
    // each one's draws.
    double a[kCapacity], b[kCapacity], c[kCapacity];
    uint32_t afterO[kCapacity], afterS[kCapacity];
    int next;
    int count;
    uint64_t handedOut;  // points handed out since the start
    Rand2State drawn;    // the generator after the last draw made
};

// Starts drawing from seed.
void StartBallPoints(BallPoints& bp, Rand2State seed);

// Adds the points of the next kTries tries (possibly none).
void DrawBallPoints(BallPoints& bp);

// Makes at least n <= kCapacity - kTries points ready to hand out.
inline void DrawBallPointsAhead(BallPoints& bp, int n) {
    while (bp.count - bp.next < n) DrawBallPoints(bp);
}

// The point that the j-th next NextBallPoint will hand out, after DrawBallPointsAhead(bp, n > j).
inline void PeekBallPoint(const BallPoints& bp, int j, double& a, double& b, double& c) {
    a = bp.a[bp.next + j];
    b = bp.b[bp.next + j];
    c = bp.c[bp.next + j];
}

// The next point in the ball; rand becomes the generator's state after that point's last draw.
inline void NextBallPoint(BallPoints& bp, Rand2State& rand, double& a, double& b, double& c) {
    DrawBallPointsAhead(bp, 1);
    const int i = bp.next++;
    bp.handedOut += 1;
    a = bp.a[i];
    b = bp.b[i];
    c = bp.c[i];
    rand = {bp.afterO[i], bp.afterS[i]};
}

}  // namespace quvarin
