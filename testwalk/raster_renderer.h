// The raster Light modes of the box world: the Normal mode's sun and shading, the projection
// of g_vDB into screen offsets and depth, the rasteriser and the fog pass.
#pragma once
#include <cstdint>

#include "common/rasterizer.h"

namespace testwalk {

inline constexpr uint32_t kSunColor = 0xFCF7F7;
inline constexpr double kSunSize = 50;  // metres from the corner at g_SunPos
inline constexpr double kRasterFovScale = 1.0784052161476798;  // K = width / (fov x this)
inline constexpr double kProjectionNearZ = 0.009999999776482582;

// Normal mode: appends the sun triangle, then shades every one-sided triangle by its angle
// to the sun.
void AddSunAndShade();
// Replaces every record's position by its screen offsets (pixels from the centre, y up) and
// its depth along the view axis.
void ProjectVertices();
// Draws the projected g_vDB in g_uLightMode into the frame buffers.
void DrawTriangleStrips();
// Blends the frame toward the sky colour by depth.
void ApplyFog();

// The frame buffers and their geometry.
common::RasterTarget FrameTarget();

}  // namespace testwalk
