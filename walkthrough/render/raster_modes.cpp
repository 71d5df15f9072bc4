/*
 * Draws the frame for the raster Light modes without tracing rays. RasterizeScene runs the steps
 * in a fixed order. In the Normal mode it first adds a sun triangle and shades the strips toward
 * g_SunPos while g_vDB still holds world positions. ProjectVertices then overwrites each record's
 * position with screen offsets and depth through g_ViewMatrix. The shared rasteriser draws into
 * the frame's buffers, and fog follows when it is on.
 */
#include "walkthrough/render/raster_modes.h"

#include <cmath>

#include "common/fog.h"
#include "common/sun_shading.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/scene/scene_library.h"
#include "walkthrough/scene/world.h"

namespace quvarin {

namespace {

using common::PixelWrite;

constexpr uint32_t kSunColor = 0xFCF7F7;
constexpr double kSunSize = 50;

// The sun as a small two-sided triangle in the current material.
void AppendSunTriangle() {
    g_uCurColor = kSunColor;
    g_CurColor[0] = 252 / 255.0;
    g_CurColor[1] = 247 / 255.0;
    g_CurColor[2] = 247 / 255.0;
    const Vec3d s = g_SunPos;
    // The triangle spans kSunSize along x and z at the sun's height, so it lies flat. For example,
    // a sun at (0, 100, 0) gives (0,100,0), (50,100,0) and (0,100,50).
    const Vec3d corners[3] = {s, {s.x + kSunSize, s.y, s.z}, {s.x, s.y, s.z + kSunSize}};
    // Only the first corner carries VTX_STRIP_START.
    for (int i = 0; i < 3; ++i)
        AppendVertex(kSunColor | (i == 0 ? VTX_STRIP_START : 0), g_uCurMaterial, g_CurColor[0],
                     g_CurColor[1], g_CurColor[2], corners[i], kErrVertexOverflowFirst);
}

// g_ViewMatrix: the camera's yaw, pitch and roll, then K on the two screen columns.
void BuildProjection() {
    // The angles are negated so that the matrix undoes the camera's turn. The yaw turns about y,
    // which leaves the middle row as identity.
    const double yaw = -g_Yaw, pitch = -g_Pitch, roll = -g_Roll;
    double(&m)[3][3] = g_ViewMatrix;
    m[0][0] = std::cos(yaw), m[0][1] = 0, m[0][2] = -std::sin(yaw);
    m[1][0] = 0, m[1][1] = 1, m[1][2] = 0;
    m[2][0] = std::sin(yaw), m[2][1] = 0, m[2][2] = std::cos(yaw);
    // Pitch follows yaw and roll comes last. The turns do not commute, so changing this order
    // changes the view.
    TurnColumns(m, 1, 2, std::cos(pitch), std::sin(pitch));
    TurnColumns(m, 0, 1, std::cos(roll), std::sin(roll));
    // Only the two screen columns are scaled, so depth in column 2 stays unscaled. For example, a
    // width of 800 and g_Fov of 1 give k ≈ 741.8.
    const double k = g_iWidth / (g_Fov * kRasterFovScale);
    for (int r = 0; r < 3; ++r) {
        m[r][0] *= k;
        m[r][1] *= k;
    }
}

PixelWrite CurrentPixelWrite() {
    switch (g_uLightMode) {
        case ID_LIGHT_EMISSION: return PixelWrite::Emission;
        case ID_LIGHT_DISTANCE: return PixelWrite::Distance;
        case ID_LIGHT_NORMAL: return PixelWrite::Normal;
        // Every other light mode draws with PixelWrite::None.
        default: return PixelWrite::None;
    }
}

}  // namespace

common::RasterTarget FrameTarget() {
    return {g_uXYbuf,     g_uZbuf,      g_iWidth,    g_iHeight,  g_iCenterX,
            g_iCenterY,   g_iCenterXFx, g_iCenterYFx, g_iClipXFx, g_iClipYFx};
}

void ProjectVertices() {
    BuildProjection();
    const auto& m = g_ViewMatrix;
    const Vec3d eye = g_CamPos;
    for (int i = 0; i < g_vDBcount; ++i) {
        // The position is overwritten, so calling this twice per frame would project twice.
        Vec3d& p = g_vDB[i].pos;
        const double dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
        double x = m[0][0] * dx + m[1][0] * dy + m[2][0] * dz;
        double y = m[0][1] * dx + m[1][1] * dy + m[2][1] * dz;
        const double z = m[0][2] * dx + m[1][2] * dy + m[2][2] * dz;
        // Points at or behind kProjectionNearZ are not divided, which avoids division by zero or a
        // sign flip. Their z is kept as it is.
        if (z > kProjectionNearZ) {
            const double r = 1 / z;
            x *= r;
            y *= r;
        }
        p = {x, y, z};
    }
}

void DrawTriangleStrips() {
    const common::StripOptions options = {CurrentPixelWrite(), g_bFog != 0, g_bTwoSided != 0,
                                          common::kQuvarinRaster};
    common::DrawTriangleStrips(g_vDB, g_vDBcount, FrameTarget(), options);
}

void ApplyFog() {
    common::ApplyFog(g_uXYbuf, g_uZbuf, g_iNumPixels, common::kQuvarinRaster.depthScale);
}

void RasterizeScene() {
    if (g_uLightMode == ID_LIGHT_NORMAL) {
        // This comes before ProjectVertices because the shading needs world positions.
        AppendSunTriangle();
        common::ShadeStripsTowardSun(g_vDB, g_vDBcount, g_SunPos);
    }
    ProjectVertices();
    DrawTriangleStrips();
    // Fog runs after drawing because it reads the finished Z buffer.
    if (g_bFog) ApplyFog();
}

}  // namespace quvarin
