// The ray-traced frame: the ray basis, per-frame terms, and one render thread per processor.
#pragma once
#include <cstdint>

#include "common/work_division.h"

namespace quvarin {

extern int32_t g_iInterlacePhase;  // offset of the first traced pixel in every chunk: 3 .. 0
extern int g_iFirstLight;          // lowest g_sDB index of a lamp, 1000000 when none
extern int g_iLastLight;           // highest g_sDB index of a lamp, -1 when none
extern uint64_t g_uRayQueries[];   // ray queries of each render thread in the last frame
extern uint64_t g_uRenderCpuNs[];  // processor time of each render thread in the last frame, ns

struct Matrix33 {
    double m[3][3];
};

// out = g_ViewMatrix x a.
void MulMatrix33(double out[3][3], Matrix33 a);

// Sets g_iFirstLight and g_iLastLight from g_sDB.
void FindLights();

// A frame traces every kInterlace-th pixel, starting at the interlace phase.
constexpr int32_t kInterlace = 4;

// Renders this frame's interlace phase with one render thread per processor.
void RayTraceFrame();

// Thread entry: param points to the thread's index 0 .. g_uNumCPUs - 1.
uint32_t RenderThread(void* param);

using common::ChunkRange;
using common::ChunkSize;
using common::kPasses;
using common::PixelRange;

}  // namespace quvarin
