// Stretched copies and fills into contexts. A copy into a window from another thread than the
// main one keeps the source pixels as they are and waits in a queue for PresentPending.
#include <algorithm>

#include "platform/common/surfaces.h"

namespace plat {
using namespace common;

namespace {

constexpr uint32_t kWindowColour = 0x00FFFFFF;

// Halftone picks averaging; every other mode takes the nearest source pixel.
void Stretch(StretchMode mode, const pixels::ConstImage& src, pixels::Image& dst,
             const pixels::StretchRects& r) {
    if (mode == StretchMode::Halftone)
        pixels::StretchAverage(src, dst, r);
    else
        pixels::StretchNearest(src, dst, r);
}

// Gives a read-only view over the same pixels and stride, without copying them.
pixels::ConstImage Source(const pixels::Image& image) {
    return {image.px, image.width, image.height, image.stride};
}

// Queues a copy with a snapshot of the source, in the spare pixels; it replaces a waiting copy
// into the same destination rectangle, whose pixels become the spare.
void QueueCopy(Context* dst, const pixels::Image& src, const pixels::StretchRects& rects) {
    // The caller holds DrawingLock. Reusing the spare buffer keeps its capacity, so steady copies
    // stop allocating.
    DrawingRecords& r = Records();
    std::vector<uint32_t> px = std::move(r.spare);
    r.spare.clear();
    px.clear();
    // Rows are packed tightly, so the snapshot's stride equals its width. For example, a 100x50
    // source with stride 128 gives 5000 values, and PresentPending reads it with stride 100.
    for (int y = 0; y < src.height; ++y) {
        const uint32_t* row = src.px + static_cast<size_t>(y) * src.stride;
        px.insert(px.end(), row, row + src.width);
    }
    // The destination's mode is taken now, so a later change of mode doesn't affect this copy.
    PendingCopy copy{dst, rects, dst->mode, std::move(px), src.width, src.height};
    // Only the destination and the four destination values are compared; the source rectangles may
    // differ. The swap keeps the waiting copy's place in the queue.
    for (PendingCopy& p : r.pending)
        if (p.dst == dst && p.rects.dx == rects.dx && p.rects.dy == rects.dy &&
            p.rects.dw == rects.dw && p.rects.dh == rects.dh) {
            std::swap(p, copy);
            r.spare = std::move(copy.px);
            return;
        }
    r.pending.push_back(std::move(copy));
}

// Turns position and size into edges: dx 10, dw 20 gives left 10, right 30.
Rect Area(const pixels::StretchRects& r) { return {r.dx, r.dy, r.dx + r.dw, r.dy + r.dh}; }

}  // namespace

namespace common {

// Shifts the rectangle by the target's origin and clips it to the image. The result, in image
// coordinates, may be empty; then no row runs and max(0, ...) keeps the count from going negative.
// For example, left -5 with ox 0 starts at 0.
Rect FillRect(const Target& t, const Rect& r, uint32_t colour) {
    const int left = std::max(r.left + t.ox, 0);
    const int top = std::max(r.top + t.oy, 0);
    const int right = std::min(r.right + t.ox, t.image.width);
    const int bottom = std::min(r.bottom + t.oy, t.image.height);
    for (int y = top; y < bottom; ++y)
        std::fill_n(t.image.px + y * t.image.stride + left, std::max(0, right - left), colour);
    return {left, top, right, bottom};
}

}  // namespace common

// Both contexts must still be live under the lock. The source's origin is added here, but the
// destination origin is added only when the copy is drawn now, because a queued copy gets its
// destination origin when PresentPending draws it.
void StretchCopy(Context* dst, int dx, int dy, int dw, int dh, Context* src, int sx, int sy,
                 int sw, int sh) {
    pixels::StretchRects r;
    Window* shown = nullptr;
    {
        std::lock_guard lock(DrawingLock());
        if (!LiveContext(dst) || !LiveContext(src)) return;
        const bool offMain = !OnMainThread();
        const bool windowsHere = !offMain || WindowPixelsOnAnyThread();
        // When window pixels can't be reached on this thread, only a memory source can be read, so
        // any other source drops the copy.
        if (!windowsHere && src->kind != ContextKind::Memory) return;
        Target from, to;
        if (!TargetOf(src, from)) return;
        r = {dx, dy, dw, dh, sx + from.ox, sy + from.oy, sw, sh};
        if (offMain && dst->kind != ContextKind::Memory) {
            // When window pixels are reachable here, a destination with no target drops the copy;
            // otherwise the copy is queued without checking the destination.
            if (windowsHere && !TargetOf(dst, to)) return;
            QueueCopy(dst, from.image, r);
            return;
        }
        if (!TargetOf(dst, to)) return;
        r.dx += to.ox;
        r.dy += to.oy;
        Stretch(dst->mode, Source(from.image), to.image, r);
        shown = to.window;
    }
    // The window is told of the change after the lock is released.
    if (shown) WindowPixelsChanged(shown, Area(r), true);
}

void FillWindowColour(Context* c, const Rect& r) {
    if (!OnMainThread() && !WindowPixelsOnAnyThread()) return;
    Rect filled;
    Window* shown = nullptr;
    {
        std::lock_guard lock(DrawingLock());
        Target t;
        if (!LiveContext(c) || !TargetOf(c, t)) return;
        filled = FillRect(t, r, kWindowColour);
        shown = t.window;
    }
    // A fill clipped to nothing is not reported.
    if (shown && filled.right > filled.left && filled.bottom > filled.top)
        WindowPixelsChanged(shown, filled, false);
}

// Only the main thread draws queued copies. Swapping the queue out under the lock lets other
// threads queue new copies while these are drawn.
void PresentPending() {
    if (!OnMainThread()) return;
    std::vector<PendingCopy>& presenting = Records().presenting;  // main thread only
    {
        std::lock_guard lock(DrawingLock());
        presenting.swap(Records().pending);
    }
    // Each copy takes the lock on its own. A destination that died or lost its target since it was
    // queued is skipped.
    for (PendingCopy& p : presenting) {
        pixels::StretchRects r = p.rects;
        Window* shown = nullptr;
        {
            std::lock_guard lock(DrawingLock());
            Target to;
            if (!LiveContext(p.dst) || !TargetOf(p.dst, to)) continue;
            r.dx += to.ox;
            r.dy += to.oy;
            // The snapshot's stride is its width, because QueueCopy packed it.
            Stretch(p.mode, {p.px.data(), p.width, p.height, p.width}, to.image, r);
            shown = to.window;
        }
        if (shown) WindowPixelsChanged(shown, Area(r), true);
    }
    std::lock_guard lock(DrawingLock());
    // At most one buffer goes back as the spare, and only if the spare has no capacity. Clearing
    // the list frees the other buffers.
    for (PendingCopy& p : presenting)
        if (Records().spare.capacity() == 0) Records().spare.swap(p.px);
    presenting.clear();
}

}  // namespace plat
