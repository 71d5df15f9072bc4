/*
 * Chooses how many pixel lanes the whole-frame passes use, from processor features checked once,
 * with test flags overriding.
 */
#include "walkthrough/render/pixel_lanes.h"

namespace quvarin {

bool g_bForcePlainPixelLanes = false;
bool g_bForceAvx2PixelLanes = false;

int PixelLaneWidth() {
    static const bool avx2 = CpuHasAvx2(), avx512 = CpuHasAvx512();
    if (g_bForcePlainPixelLanes) return 0;
    if (avx512 && !g_bForceAvx2PixelLanes) return 8;
    return avx2 ? 4 : 0;
}

}  // namespace quvarin
