// The ray-traced frame: per-frame terms and the render threads.
#pragma once
#include <cstdint>

namespace quvarin {

extern int32_t g_iInterlacePhase;

void RayTraceFrame();

}  // namespace quvarin
