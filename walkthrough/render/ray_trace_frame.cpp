#include "walkthrough/render/ray_trace_frame.h"

namespace quvarin {

int32_t g_iInterlacePhase = 0;

void RayTraceFrame() {}

}  // namespace quvarin
