// The raster Light modes (Emission, Distance, Normal): the frame drawn without rays.
#pragma once

#include "common/rasterizer.h"

namespace quvarin {

inline constexpr double kRasterFovScale = 1.0784052161476798;  // K = width / (fov x this)
inline constexpr double kProjectionNearZ = 0.009999999776482582;

// In the Normal mode the sun triangle and the flat shading, then the projection of every
// vertex record in place, the rasteriser, and the fog when g_bFog is set.
void RasterizeScene();
// Projects every record of g_vDB into screen offsets and depth through g_ViewMatrix.
void ProjectVertices();
// The rasteriser over the projected g_vDB, in g_uLightMode, into this frame's buffers.
void DrawTriangleStrips();
// The fog pass over this frame's buffers.
void ApplyFog();
// This frame's buffers and geometry.
common::RasterTarget FrameTarget();

}  // namespace quvarin
