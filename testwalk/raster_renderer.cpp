/*
 * Connects the box world's vertex list g_vDB to the shared rasteriser. AddSunAndShade appends and
 * shades. ProjectVertices overwrites each position in place with screen offsets and depth, so it
 * must run after every append and before DrawTriangleStrips. DrawTriangleStrips draws with the
 * pixel write chosen by the Light mode. ApplyFog blends the finished buffers.
 */
#include "testwalk/raster_renderer.h"

#include <cmath>

#include "common/fog.h"
#include "common/sun_shading.h"
#include "testwalk/daylight.h"
#include "testwalk/frame_buffers.h"
#include "testwalk/person.h"
#include "testwalk/scene_library.h"
#include "testwalk/settings.h"

namespace testwalk {

namespace {

constexpr double kRoll = 0;  // this program never rolls the view

common::PixelWrite CurrentPixelWrite() {
    switch (g_uLightMode) {
        case ID_LIGHT_EMISSION: return common::PixelWrite::Emission;
        case ID_LIGHT_DISTANCE: return common::PixelWrite::Distance;
        case ID_LIGHT_NORMAL: return common::PixelWrite::Normal;
        // Modes without a case, such as Ray trace, map to None.
        default: return common::PixelWrite::None;
    }
}

}  // namespace

common::RasterTarget FrameTarget() {
    return {g_uXYbuf,   g_uZbuf,      g_iWidth,     g_iHeight,  g_iCenterX,
            g_iCenterY, g_iCenterXFx, g_iCenterYFx, g_iClipXFx, g_iClipYFx};
}

void AddSunAndShade() {
    g_uCurColor = kSunColor;
    const Vec3d s = g_SunPos;
    // The sun triangle is appended before the shading call, so it is part of the g_vDB range that
    // is shaded.
    AppendVertex(s.x, s.y, s.z, VTX_STRIP_START);
    AppendVertex(s.x + kSunSize, s.y, s.z);
    AppendVertex(s.x, s.y, s.z + kSunSize);
    common::ShadeStripsTowardSun(g_vDB, g_vDBcount, g_SunPos);
}

void ProjectVertices() {
    const double cy = std::cos(g_Yaw), sy = std::sin(g_Yaw);
    const double cp = std::cos(g_Pitch), sp = std::sin(g_Pitch);
    const double cr = std::cos(kRoll), sr = std::sin(kRoll);
    // k is pixels per unit of offset. For example, a width of 800 and a g_Fov of 1 give 800 /
    // 1.0784 ≈ 741.8.
    const double k = g_iWidth / (g_Fov * kRasterFovScale);
    const Vec3d eye = g_CamPos;
    for (int i = 0; i < g_vDBcount; ++i) {
        Vec3d& p = g_vDB[i].pos;
        const double dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
        // Yaw is rotated about the vertical axis first, then pitch. With kRoll 0 the roll step
        // leaves x1 and y2 unchanged.
        const double x1 = cy * dx - sy * dz;
        const double z1 = sy * dx + cy * dz;
        const double z2 = sp * dy + cp * z1;
        const double y2 = cp * dy - sp * z1;
        double x3 = cr * x1 - sr * y2;
        double y3 = sr * x1 + cr * y2;
        // Points at or in front of the near distance get no perspective divide. z2 is still
        // stored, so the draw sees their depth.
        if (z2 > kProjectionNearZ) {
            const double r = 1 / z2;
            x3 *= r;
            y3 *= r;
        }
        p = {k * x3, k * y3, z2};
    }
}

void DrawTriangleStrips() {
    const common::StripOptions options = {CurrentPixelWrite(), g_bFog != 0, g_bTwoSided != 0,
                                           common::kTestWalkRaster};
    common::DrawTriangleStrips(g_vDB, g_vDBcount, FrameTarget(), options);
}

// The depth scale is passed along with the buffers so that depth words can be related to metres.
void ApplyFog() { common::ApplyFog(g_uXYbuf, g_uZbuf, g_iNumPixels, kDepthScale); }

}  // namespace testwalk
