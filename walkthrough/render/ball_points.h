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
    static constexpr int kTries = 16;  // tries of one block
    // The points found in the current block and the generator's state after each one's draws.
    double a[kTries], b[kTries], c[kTries];
    uint32_t afterO[kTries], afterS[kTries];
    int next;            // the next point to hand out
    int count;           // points in the block
    Rand2State drawn;    // the generator after the block's last draw
};

// Starts drawing from seed.
void StartBallPoints(BallPoints& bp, Rand2State seed);

// Replaces the used block with the points of the next kTries tries (possibly none).
void DrawBallPoints(BallPoints& bp);

// The next point in the ball; rand becomes the generator's state after that point's last draw.
inline void NextBallPoint(BallPoints& bp, Rand2State& rand, double& a, double& b, double& c) {
    while (bp.next == bp.count) DrawBallPoints(bp);
    const int i = bp.next++;
    a = bp.a[i];
    b = bp.b[i];
    c = bp.c[i];
    rand = {bp.afterO[i], bp.afterS[i]};
}

}  // namespace quvarin
