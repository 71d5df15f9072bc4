/*
 * Draws the overlay onto each finished frame: compass marks go into the pixel buffer, which is
 * then uploaded to the memory bitmap, and the text goes onto that bitmap afterwards. DrawOverlay
 * is the single entry point and keeps that order, because text drawn before the upload would be
 * overwritten by the pixels. The compass marks follow the camera's pitch and yaw. The info lines
 * read the camera, clock, sample and depth globals.
 */
#include "walkthrough/render/overlay.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/platform.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/system.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/variant.h"

namespace quvarin {

namespace {

constexpr uint32_t kCompassDark = 0x024402, kCompassBright = 0x22DD22;
constexpr double kDepthScale = 429496729.40000004;

void SetPixel(int32_t x, int32_t y, uint32_t colour) {
    // Pixels off the picture are dropped, so marks near an edge are clipped.
    if (x < 0 || x >= g_iWidth || y < 0 || y >= g_iHeight) return;
    g_uXYbuf[static_cast<size_t>(y) * g_iWidth + x] = colour;
}

// A compass figure truncated to whole pixels, or nothing when the angle is not a number or puts
// the mark so far off the picture that the figure would not fit in the pixel arithmetic.
std::optional<int32_t> MarkPixels(double figure) {
    // Written negated so that a NaN figure also fails the test.
    if (!(std::fabs(figure) < 1e9)) return std::nullopt;
    return static_cast<int32_t>(figure);
}

void DrawCompass() {
    // The pitch mark is a two-row bar, eight pixels wide, at the left edge. For example, with
    // g_iCenterY = 300 and g_Pitch = 0.4, dy is -75, so the bar sits on rows 375 and 376.
    if (const auto dy = MarkPixels(g_iCenterY * g_Pitch * -0.625)) {
        const int32_t r = g_iCenterY - *dy;
        for (int32_t x = 0; x < 8; ++x) {
            SetPixel(x, r, kCompassDark);
            SetPixel(x, r + 1, kCompassBright);
        }
    }
    if (const auto column = MarkPixels(g_iCenterX * g_Yaw * -0.317 + g_iCenterX)) {
        const int32_t x = *column;
        for (int32_t y = g_iHeight - 8; y < g_iHeight; ++y) {
            SetPixel(x, y, kCompassBright);
            SetPixel(x + 1, y, kCompassDark);
        }
    }
}

template <class... Args>
void InfoLine(int y, const char* format, Args... args) {
    char line[256];
    // Text longer than 255 characters is cut off.
    std::snprintf(line, sizeof line, format, args...);
    plat::DrawText(g_hMemDC, 0, y, line);
}

// The pixel under the mouse, when the mouse is over the picture.
void DrawPointedPixel() {
    const double shrink = 1 / g_Antialiasing;
    const int32_t left = g_rcMouse.left, top = g_rcMouse.top;
    // The mouse is measured in window pixels, and the buffer is g_Antialiasing times larger, so
    // the bounds are scaled down.
    if (left < 0 || left >= g_iWidth * shrink || top < 0 || top >= g_iHeight * shrink) return;
    // Flips the mouse row, since buffer row 0 is at the bottom.
    const auto Y = static_cast<int32_t>(g_iHeight * shrink - top - 1);
    const auto i = static_cast<int32_t>(g_iWidth * g_Antialiasing * Y + left * g_Antialiasing);
    if (i < 0 || i >= g_iNumPixels) return;
    const uint32_t z = g_uZbuf[i];
    InfoLine(0, "X=%3u  Y=%3u  Color=0x%.6X  Dist=%.2f m (%u)", static_cast<uint32_t>(left),
             static_cast<uint32_t>(Y), g_uXYbuf[i], kDepthScale / z, z);
}

void DrawInfo() {
    DrawPointedPixel();
    const Vec3d& v = g_Velocity;
    InfoLine(20, "CamPos %.2f %.2f %.2f  CamDir %.2f %.2f %.1f  Speed %.2f", g_CamPos.x,
             g_CamPos.y, g_CamPos.z, g_Pitch, g_Yaw, g_Roll,
             std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * 1000);
    // Minutes since midnight, truncated. For example, 0.5 gives 719.5, then 719, shown as 11:59.
    const auto m = static_cast<int32_t>(std::fmod(g_TimeOfTheDay, 1) * 1440 - 0.5);
    InfoLine(40, "TimeOfTheDay=%.3f  %.2u:%.2u", g_TimeOfTheDay, static_cast<uint32_t>(m / 60),
             static_cast<uint32_t>(m % 60));
    const uint32_t spp = kAccumulates ? g_uSpp - 1 : 0;
    InfoLine(60, "spp %u (L%u)  exposure %.3f", spp, 4 * spp, g_Exposure);
    InfoLine(80, "Number of CPUs %u", g_uNumCPUs);
}

}  // namespace

void DrawOverlay() {
    // The marks span eight rows and eight columns, so smaller pictures get no compass.
    if (g_iWidth > 9 && g_iHeight > 9 && g_bCompass) DrawCompass();
    plat::UploadPixels(g_hDDBitmap, g_bmi, g_uXYbuf);
    // Blinks by showing the mark in every other half-second interval.
    if (g_uRecPlay == 1 && (plat::TickCount() / 500) % 2 != 0)
        plat::DrawText(g_hMemDC, g_iWidth - 35, 10, "REC");
    if (g_bInfo) DrawInfo();
}

}  // namespace quvarin
