/*
 * Owns the render size and the buffers sized from it. ResizeFrameBuffers scales the window's
 * client area by g_Antialiasing into the render size and its fixed-point centres. It then
 * reallocates the colour, depth and (in accumulating builds) float buffers, rebuilds the memory
 * surface, and records the client size only once all of that is done. UpdateFrameBitmap refreshes
 * the surface as g_uRedraw asks, and DrawFrame stretches it down into the window.
 */
#include "walkthrough/render/frame_buffers.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "walkthrough/app/system.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/exposure.h"
#include "walkthrough/render/overlay.h"
#include "walkthrough/variant.h"

namespace quvarin {

double g_Antialiasing = 0.0;
int32_t g_iWidth = 0, g_iHeight = 0, g_iNumPixels = 0;
int32_t g_iCenterX = 0, g_iCenterY = 0;
int32_t g_iCenterXFx = 0, g_iCenterYFx = 0;
int32_t g_iClipXFx = 0, g_iClipYFx = 0;
int32_t g_iLastClientW = 0, g_iLastClientH = 0;
double g_LastAntialiasing = 0.0;
uint8_t g_bHasClientArea = 1;

uint32_t* g_uXYbuf = nullptr;
uint32_t* g_uZbuf = nullptr;
double* g_float_frame_buf = nullptr;
double* g_float_glare_buf = nullptr;

plat::Surface* g_hDDBitmap = nullptr;
plat::Surface* g_hOldBitmap = nullptr;
int8_t g_uRedraw = 0;

namespace {

constexpr const char* kNoMemoryForPixels = "L2780 No memory for g_uXYbuf.";

// A frame buffer's block as allocated: only this is ever given back, whatever the pointer holds.
struct Block {
    void* p = nullptr;
    size_t bytes = 0;
};
Block g_xyBlock, g_zBlock, g_frameBlock, g_glareBlock;

// Gives back the old block and allocates a new one of `bytes`: page-aligned (so aligned to 256
// bytes), reading 0 until written.
template <class T>
void Reallocate(T*& buffer, Block& block, size_t bytes, const char* failure) {
    // The old block is freed with its allocated size before the new one is taken, so the two are
    // never held at once.
    plat::FreePages(block.p, block.bytes);
    block = {plat::AllocatePages(bytes), bytes};
    buffer = static_cast<T*>(block.p);
    if (!buffer) SystemError(failure);
}

// Part of a fill that one thread does.
struct FillPart {
    double* values;
    size_t count;
    double value;
};
void FillValues(void* part) {
    const FillPart& f = *static_cast<FillPart*>(part);
    std::fill_n(f.values, f.count, f.value);
}

// Fills a large block on several threads, which also share the first touch of its pages; a
// thread that does not start leaves its part to this one.
void FillInParallel(double* values, size_t count, double value) {
    constexpr size_t kMinPerThread = size_t{1} << 20;
    // Example: 3,000,000 values give 3,000,000 / 2^20 = 2 threads, each taking 1,500,000, with the
    // last part taking any remainder.
    const size_t threads = std::clamp<size_t>(count / kMinPerThread, 1,
                                              std::min(plat::ProcessorCount(), kMaxThreads));
    const size_t share = count / threads;
    FillPart parts[kMaxThreads];
    plat::Thread* started[kMaxThreads] = {};
    for (size_t i = 0; i < threads; ++i) {
        parts[i] = {values + i * share, i + 1 == threads ? count - i * share : share, value};
        // started[0] stays null, so the join loop fills part 0 on this thread, as it does any part
        // whose thread failed to start or join.
        if (i > 0) started[i] = plat::StartThread(FillValues, &parts[i]);
    }
    for (size_t i = 0; i < threads; ++i)
        if (!started[i] || !plat::JoinThread(started[i])) FillValues(&parts[i]);
}

// Sets the render geometry of one axis from a client extent.
void SetAxis(int32_t client, int32_t& size, int32_t& center, int32_t& centerFx, int32_t& clipFx) {
    size = static_cast<int32_t>(client * g_Antialiasing);
    // Example: client 800 at antialiasing 2 gives size 1600, center 799, centerFx 799 << 14, and
    // clipFx one unit of 16384 less, 798 << 14.
    center = size / 2 - 1;
    centerFx = center << 14;
    clipFx = centerFx - 16384;
}

}  // namespace

void ResizeFrameBuffers() {
    plat::Sleep(50);
    const plat::Rect client = plat::GetClientRect(g_hWnd);
    const int32_t clientW = client.right - client.left;
    const int32_t clientH = client.bottom - client.top;
    // A zero-size client keeps the old buffers; the next non-empty call marks the area present
    // again and refreshes the bitmap.
    if (clientW == 0 || clientH == 0) {
        g_bHasClientArea = 0;
        return;
    }
    if (!g_bHasClientArea) {
        g_bHasClientArea = 1;
        UpdateFrameBitmap();
    }
    if (clientW == g_iLastClientW && clientH == g_iLastClientH &&
        g_Antialiasing == g_LastAntialiasing)
        return;
    // Buffers stay as they are while accumulating; the new size is left unrecorded, so a later
    // call tries again.
    if (g_bAccumulate) {
        plat::MessageBeep();
        return;
    }

    // Halftone filtering is used only when the render is larger than the window.
    plat::SetStretchMode(g_hDC, g_Antialiasing <= 1 ? plat::StretchMode::ColorOnColor
                                                    : plat::StretchMode::Halftone);
    plat::SetBrushOrigin(g_hDC, 0, 0);
    SetAxis(clientW, g_iWidth, g_iCenterX, g_iCenterXFx, g_iClipXFx);
    SetAxis(clientH, g_iHeight, g_iCenterY, g_iCenterYFx, g_iClipYFx);
    g_bmi.header.width = g_iWidth;
    g_bmi.header.height = g_iHeight;
    // Pixel indices are 32-bit: a larger count is a block that cannot be had.
    const int64_t numPixels = int64_t{g_iWidth} * g_iHeight;
    if (numPixels > INT32_MAX) SystemError(kNoMemoryForPixels, ENOMEM);
    g_iNumPixels = static_cast<int32_t>(numPixels);
    const size_t pixels = static_cast<size_t>(g_iNumPixels);

    Reallocate(g_uXYbuf, g_xyBlock, (pixels + g_iWidth) * 4 + 4096, kNoMemoryForPixels);
    // Its first g_iNumPixels words are 0 already: the pages are fresh.
    Reallocate(g_uZbuf, g_zBlock, pixels * 4, "L2784 No memory.");

    if (g_hDDBitmap) {
        // The old picture is carried over, scaled; restoring g_hOldBitmap into g_hMemDC hands back
        // the old surface, which is then deleted.
        plat::Surface* scaled = plat::CopySurfaceScaled(g_hDDBitmap, g_iWidth, g_iHeight);
        plat::DeleteSurface(plat::SelectSurface(g_hMemDC, g_hOldBitmap));
        g_hDDBitmap = scaled;
    } else {
        g_hDDBitmap = plat::CreateSurface(g_hDC, g_iWidth, g_iHeight);
    }
    if (!g_hDDBitmap) SystemError("L2793 g_hDDBitmap is zero");
    g_hOldBitmap = plat::SelectSurface(g_hMemDC, g_hDDBitmap);
    plat::DrawText(g_hMemDC, 10, 50, "Waiting for the next frame...");
    plat::FlushDrawing();

    if constexpr (kAccumulates) {
        Reallocate(g_float_frame_buf, g_frameBlock, pixels * 24,
                   "L2804 No memory for g_float_frame_buf.");
        // Three doubles per pixel, 24 bytes; the frame starts at kBlack, while the glare buffer
        // keeps the zero of fresh pages.
        FillInParallel(g_float_frame_buf, pixels * 3, kBlack);
        Reallocate(g_float_glare_buf, g_glareBlock, pixels * 24,
                   "L2809 No memory for g_float_frame_buf.");
    }

    plat::InvalidateClient(g_hWnd);
    g_iLastClientW = clientW;
    g_iLastClientH = clientH;
    g_LastAntialiasing = g_Antialiasing;
}

void UpdateFrameBitmap() {
    if (g_uRedraw > 0) {
        if constexpr (kAccumulates) {
            // Any non-zero value redraws the overlay after any re-exposure, and g_uRedraw is
            // cleared in every case.
            if (g_uRedraw == 2) HighQualityExposure();
        }
        DrawOverlay();
    }
    g_uRedraw = 0;
}

void CopyBitmapToWindow(plat::Context* dc) {
    const double shrink = 1 / g_Antialiasing;
    // Example: width 1600 at antialiasing 2 is drawn 800 wide.
    plat::StretchCopy(dc, 0, 0, static_cast<int>(g_iWidth * shrink),
                      static_cast<int>(g_iHeight * shrink), g_hMemDC, 0, 0, g_iWidth, g_iHeight);
}

void DrawFrame() {
    UpdateFrameBitmap();
    CopyBitmapToWindow(g_hDC);
    plat::FlushDrawing();
}

}  // namespace quvarin
