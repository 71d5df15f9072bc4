#include "testwalk/frame_buffers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "testwalk/system.h"
#include "testwalk/variant.h"
#include "testwalk/window.h"

namespace testwalk {

double g_Antialiasing = kVariant.startFactor;
int32_t g_iWidth = 0, g_iHeight = 0, g_iNumPixels = 0;
int32_t g_iCenterX = 0, g_iCenterY = 0;
int32_t g_iCenterXFx = 0, g_iCenterYFx = 0;
int32_t g_iClipXFx = 0, g_iClipYFx = 0;

uint32_t* g_uXYbuf = nullptr;
uint32_t* g_uZbuf = nullptr;
plat::Surface* g_hDDBitmap = nullptr;

namespace {

// Render geometry of one axis from a client extent.
void SetAxis(int32_t client, int32_t& size, int32_t& center, int32_t& centerFx, int32_t& clipFx) {
    size = static_cast<int32_t>(client * g_Antialiasing);
    center = size / 2 - 1;
    centerFx = center << 14;
    clipFx = centerFx - 16384;
}

}  // namespace

void ResizeFrameBuffers() {
    plat::SetStretchMode(g_hDC, g_Antialiasing <= 1 ? plat::StretchMode::ColorOnColor
                                                    : plat::StretchMode::Halftone);
    plat::SetBrushOrigin(g_hDC, 0, 0);
    const plat::Rect client = plat::GetClientRect(g_hWnd);
    SetAxis(client.right, g_iWidth, g_iCenterX, g_iCenterXFx, g_iClipXFx);
    SetAxis(client.bottom, g_iHeight, g_iCenterY, g_iCenterYFx, g_iClipYFx);
    g_bmi.height = g_iHeight;
    g_bmi.width = g_iWidth;
    // Pixel indices are 32-bit: a larger count is a buffer that cannot be had.
    const int64_t numPixels = int64_t{g_iWidth} * g_iHeight;
    if (numPixels > INT32_MAX) SystemError("L2072. No memory.", ENOMEM);
    g_iNumPixels = static_cast<int32_t>(numPixels);
    const size_t pixels = static_cast<size_t>(g_iNumPixels);

    std::free(g_uXYbuf);
    g_uXYbuf = static_cast<uint32_t*>(std::calloc(pixels + g_iWidth + 1024, 4));
    if (!g_uXYbuf) SystemError("L2072. No memory.", errno);
    std::free(g_uZbuf);
    g_uZbuf = static_cast<uint32_t*>(std::malloc(pixels ? pixels * 4 : 4));
    if (!g_uZbuf) SystemError("L2076. No memory.", errno);
    std::fill_n(g_uZbuf, pixels, 1u);  // empty until a raster frame writes it

    // The old bitmap is deleted once the new one has replaced it; with no new one (an empty
    // client area, or no contexts yet) the old one stays.
    plat::Surface* bitmap = plat::CreateSurface(g_hDC, g_iWidth, g_iHeight);
    plat::Surface* previous = bitmap ? plat::SelectSurface(g_hMemDC, bitmap) : nullptr;
    if (!previous) {
        if (bitmap) plat::DeleteSurface(bitmap);
        return;
    }
    if (previous == g_hDDBitmap) plat::DeleteSurface(previous);
    g_hDDBitmap = bitmap;
}

void FreeFrameBuffers() {
    std::free(g_uXYbuf);
    std::free(g_uZbuf);
    g_uXYbuf = g_uZbuf = nullptr;
}

}  // namespace testwalk
