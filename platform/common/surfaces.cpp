// Surfaces and drawing contexts behind the handles: creation, selection, pixel upload, scaled
// copies, deletion, the paint context, and forgetting them.
#include "platform/common/surfaces.h"

#include <cstring>
#include <new>

#include "platform/common/pages.h"

namespace plat {
using namespace common;

namespace {

// Needs the drawing lock. The contexts table owns the new context. A memory context starts with
// its own 1 x 1 stock picture, already selected in it but kept out of the surfaces set, so
// LiveSurface and DeleteSurface never accept it.
Context* NewContext(ContextKind kind, Window* w) {
    auto c = std::make_unique<Context>();
    c->kind = kind;
    c->window = w;
    c->surface = nullptr;
    c->mode = StretchMode::ColorOnColor;
    c->brushOrigin = {0, 0};
    if (kind == ContextKind::Memory) {
        c->stock = std::make_unique<Surface>(Surface{1, 1, {0}, true, c.get()});
        c->surface = c->stock.get();
    }
    Context* raw = c.get();
    Records().contexts.emplace(raw, std::move(c));
    return raw;
}

// Needs the drawing lock, and the caller has checked that both sizes are positive. Returns a
// zeroed, registered picture, or null with kErrNoMemory.
Surface* NewSurface(int width, int height) {
    auto* s = new (std::nothrow) Surface{width, height, {}, false, nullptr};
    if (!s) {
        Fail(kErrNoMemory);
        return nullptr;
    }
    const size_t pixels = static_cast<size_t>(width) * height;
    DrawingRecords& r = Records();
    try {
        s->px.reserve(pixels);
        // The advice comes after reserve and before assign, so the zero fill is the first touch of
        // the fresh pages.
        AdviseLargePages(s->px.data(), pixels * sizeof(uint32_t));
        s->px.assign(pixels, 0);
        // Room for a queued window copy of this picture (address space until it is used).
        if (r.spare.capacity() != pixels) {
            // Swapping with an empty vector frees the old room before the new reserve, so two
            // spares are never held at once.
            std::vector<uint32_t>().swap(r.spare);
            r.spare.reserve(pixels);
        }
    } catch (const std::bad_alloc&) {
        // The surface is not in the set yet, so deleting it leaves no record behind.
        delete s;
        Fail(kErrNoMemory);
        return nullptr;
    }
    r.surfaces.insert(s);
    return s;
}

Context* WindowContext(Window* w, ContextKind kind) {
    std::lock_guard lock(DrawingLock());
    if (!DrawableWindow(w)) {
        Fail(kErrInvalidWindow);
        return nullptr;
    }
    return NewContext(kind, w);
}

// The handle if the table holds it; otherwise null with kErrInvalidHandle.
template <typename Handle, typename Table>
Handle* Known(Handle* h, const Table& table) {
    if (!h || !table.count(h)) {
        Fail(kErrInvalidHandle);
        return nullptr;
    }
    return h;
}

}  // namespace

namespace common {

DrawingRecords& Records() {
    // Built on first use. The room for four copies in each queue lets the first few queued copies
    // be stored without allocating.
    static DrawingRecords records = [] {
        DrawingRecords r;
        r.pending.reserve(4);
        r.presenting.reserve(4);
        return r;
    }();
    return records;
}

Context* LiveContext(Context* c) { return Known(c, Records().contexts); }
Surface* LiveSurface(Surface* s) { return Known(s, Records().surfaces); }

bool TargetOf(Context* c, Target& t) {
    // A memory target is the selected surface, with its stride equal to its width.
    if (c->kind == ContextKind::Memory) {
        Surface* s = c->surface;
        t = {{s->px.data(), s->width, s->height, s->width}, 0, 0, nullptr};
        return true;
    }
    Window* w = c->window;
    t = {{}, 0, 0, w};
    if (!ClientPixels(w, t.image)) {
        Fail(kErrInvalidWindow);
        return false;
    }
    // A whole-window context puts its origin at the outer corner. Insets of left 4 and top 30 give
    // ox -4 and oy -30, so context point (4, 30) is client pixel (0, 0).
    if (c->kind == ContextKind::WholeWindow) {
        const Rect in = Insets(*w);
        t.ox = -in.left;
        t.oy = -in.top;
    }
    return true;
}

std::vector<uint32_t> SurfaceCopy(Surface* s, int* width, int* height) {
    std::lock_guard lock(DrawingLock());
    // For an unknown surface the sizes are left untouched.
    if (!LiveSurface(s)) return {};
    *width = s->width;
    *height = s->height;
    return s->px;
}

void ForgetWindow(Window* w) {
    std::lock_guard lock(DrawingLock());
    DrawingRecords& r = Records();
    // Queued copies are dropped first. Their test reads p.dst->window, so it must run before the
    // contexts it points to are destroyed.
    std::erase_if(r.pending, [w](const PendingCopy& p) { return p.dst->window == w; });
    std::erase_if(r.contexts, [w](const auto& kv) { return kv.second->window == w; });
    r.paintContexts.erase(w);
}

void ForgetAll() {
    std::lock_guard lock(DrawingLock());
    DrawingRecords& r = Records();
    // Surfaces are raw pointers and are deleted one by one. Clearing the contexts map destroys
    // each context together with its stock picture.
    for (Surface* s : r.surfaces) delete s;
    r.surfaces.clear();
    r.contexts.clear();
    r.paintContexts.clear();
    r.pending.clear();
}

}  // namespace common

Context* GetWindowContext(Window* w) { return WindowContext(w, ContextKind::Client); }

Context* GetWholeWindowContext(Window* w) { return WindowContext(w, ContextKind::WholeWindow); }

void ReleaseContext(Window*, Context* c) {
    std::lock_guard lock(DrawingLock());
    // Memory contexts are not released here.
    if (!LiveContext(c) || c->kind == ContextKind::Memory) return;
    DrawingRecords& r = Records();
    std::erase_if(r.pending, [c](const PendingCopy& p) { return p.dst == c; });
    // The paint slot is set to null, so the window's next BeginPaint makes a new context instead
    // of returning the freed one.
    for (auto& [w, paint] : r.paintContexts)
        if (paint == c) paint = nullptr;
    r.contexts.erase(c);
}

Context* CreateMemoryContext(Context*) {
    std::lock_guard lock(DrawingLock());
    return NewContext(ContextKind::Memory, nullptr);
}

Surface* CreateSurface(Context*, int width, int height) {
    std::lock_guard lock(DrawingLock());
    if (width <= 0 || height <= 0) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    return NewSurface(width, height);
}

Surface* CopySurfaceScaled(Surface* s, int width, int height) {
    std::lock_guard lock(DrawingLock());
    if (!LiveSurface(s)) return nullptr;
    if (width <= 0 || height <= 0) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    Surface* out = NewSurface(width, height);
    if (!out) return nullptr;
    pixels::Image dst{out->px.data(), width, height, width};
    // Nearest-neighbour scaling of the whole source. Both pictures are tightly packed, so the
    // stride equals the width.
    pixels::StretchNearest({s->px.data(), s->width, s->height, s->width}, dst,
                           {0, 0, width, height, 0, 0, s->width, s->height});
    return out;
}

Surface* SelectSurface(Context* memory, Surface* s) {
    std::lock_guard lock(DrawingLock());
    if (!LiveContext(memory)) return nullptr;
    // The stock picture is accepted even though it is not in the surfaces set.
    const bool stock = memory->stock && s == memory->stock.get();
    if (memory->kind != ContextKind::Memory || (!stock && !LiveSurface(s)) ||
        (s->selectedIn && s->selectedIn != memory)) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    Surface* old = memory->surface;
    // Reselecting the current surface returns it and leaves it selected, because its mark is
    // cleared here and set again on the next line.
    old->selectedIn = nullptr;
    s->selectedIn = memory;
    memory->surface = s;
    return old;
}

void DeleteSurface(Surface* s) {
    std::lock_guard lock(DrawingLock());
    // A surface still selected in a context cannot be deleted.
    if (!LiveSurface(s) || s->selectedIn) {
        Fail(kErrInvalidParameter);
        return;
    }
    Records().surfaces.erase(s);
    delete s;
}

int UploadPixels(Surface* s, const BitmapInfo& info, const void* pixels) {
    std::lock_guard lock(DrawingLock());
    const BitmapHeader& h = info.header;
    if (!LiveSurface(s)) return 0;
    if (!pixels || h.bitCount != 32 || h.compression != kCompressionRgb || h.width <= 0 ||
        h.height == 0) {
        Fail(kErrInvalidParameter);
        return 0;
    }
    // A positive height means bottom-up rows. For example, height 3 on a 5-row surface puts source
    // rows 0, 1, 2 on rows 4, 3, 2. Rows and columns are clipped to the surface, and the source
    // stride is h.width words. Returns the number of rows copied.
    const bool bottomUp = h.height > 0;
    const int rows = std::min(bottomUp ? h.height : -h.height, s->height);
    const int cols = std::min(h.width, s->width);
    const auto* src = static_cast<const uint32_t*>(pixels);
    for (int r = 0; r < rows; ++r) {
        const int y = bottomUp ? s->height - 1 - r : r;
        std::memcpy(&s->px[static_cast<size_t>(y) * s->width], src + static_cast<size_t>(r) * h.width,
                    sizeof(uint32_t) * cols);
    }
    return rows;
}

uint32_t* SurfacePixels(Surface* s, int* width, int* height) {
    std::lock_guard lock(DrawingLock());
    const bool live = LiveSurface(s) != nullptr;
    // An unknown surface gives null and zero sizes. Either size pointer may be null.
    if (width) *width = live ? s->width : 0;
    if (height) *height = live ? s->height : 0;
    return live ? s->px.data() : nullptr;
}

void SetStretchMode(Context* c, StretchMode mode) {
    std::lock_guard lock(DrawingLock());
    if (LiveContext(c)) c->mode = mode;
}

void SetBrushOrigin(Context* c, int x, int y) {
    std::lock_guard lock(DrawingLock());
    if (LiveContext(c)) c->brushOrigin = {x, y};
}

Context* BeginPaint(Window* w) {
    std::lock_guard lock(DrawingLock());
    if (!DrawableWindow(w)) {
        Fail(kErrInvalidWindow);
        return nullptr;
    }
    Validate(w);
    // Each window keeps one paint context across paints, made on first use. Its mode and brush
    // origin are reset every time.
    Context*& c = Records().paintContexts[w];
    if (!c) c = NewContext(ContextKind::Client, w);
    c->mode = StretchMode::ColorOnColor;
    c->brushOrigin = {0, 0};
    return c;
}

// The paint context stays until ReleaseContext or ForgetWindow.
void EndPaint(Window*) {}

}  // namespace plat
