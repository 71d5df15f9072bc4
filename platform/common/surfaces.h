// The records behind surface and context handles, shared by both backends, with the helpers
// that the backends' own drawing (text, the clipboard, window teardown) uses.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/common/backend_hooks.h"
#include "platform/common/pixel_stretch.h"
#include "platform/platform.h"

namespace plat {

enum class ContextKind { Client, WholeWindow, Memory };

struct Surface {
    int width, height;
    std::vector<uint32_t> px;  // top row first
    bool stock;                // a memory context's initial 1 x 1 picture
    Context* selectedIn;
};

struct Context {
    ContextKind kind;
    Window* window;
    Surface* surface;
    std::unique_ptr<Surface> stock;
    StretchMode mode;
    Point brushOrigin;
};

namespace common {

// Where a context draws: the picture, the offset of the context's origin in it, and the
// window whose client picture it is (null for memory).
struct Target {
    pixels::Image image;
    int ox, oy;
    Window* window;
};

// A window copy asked for by another thread, with the source pixels taken at that time.
struct PendingCopy {
    Context* dst;
    pixels::StretchRects rects;  // destination in the context, source in the snapshot
    StretchMode mode;
    std::vector<uint32_t> px;
    int width, height;
};

// Everything behind the handles; guarded by DrawingLock().
struct DrawingRecords {
    std::set<Surface*> surfaces;                            // until deleted
    std::map<Context*, std::unique_ptr<Context>> contexts;  // until released
    std::map<Window*, Context*> paintContexts;
    // Queued copies, and those PresentPending carries out (main thread); both keep their
    // room, and `spare` holds the pixels of the next copy, sized with the newest surface, so
    // that queueing a copy allocates nothing.
    std::vector<PendingCopy> pending, presenting;
    std::vector<uint32_t> spare;
};
DrawingRecords& Records();

// With the drawing lock held.
// The context or surface if it is alive; otherwise null with kErrInvalidHandle.
Context* LiveContext(Context* c);
Surface* LiveSurface(Surface* s);
// Where a live context draws; false with kErrInvalidWindow for a window without pixels.
bool TargetOf(Context* c, Target& t);
// Fills a rectangle given in context coordinates, clipped to the picture; returns the part
// filled, in picture coordinates (empty when none).
Rect FillRect(const Target& t, const Rect& r, uint32_t colour);

// These take the drawing lock.
// A copy of a surface's pixels (empty, with kErrInvalidHandle, for an unknown surface).
std::vector<uint32_t> SurfaceCopy(Surface* s, int* width, int* height);
// Forgets a window's contexts and the copies waiting for it.
void ForgetWindow(Window* w);
// Frees every surface and forgets every context and waiting copy.
void ForgetAll();

}  // namespace common
}  // namespace plat
