// gtk drawing: surfaces are plain pixel arrays; the window's client picture is a cairo image
// that stretched copies write into and the draw handler shows. A copy into the window on the
// main thread is on the screen when it returns; other threads' copies wait for PresentPending.
#include <cstring>

#include "platform/gtk/gtk_state.h"

namespace plat {
using namespace gtkb;

namespace {

constexpr uint32_t kWindowColour = 0x00FFFFFF;
constexpr int kTextPixels = 13;

// Guards the surfaces, the contexts and the pending copies (render threads upload and copy).
std::mutex g_lock;
std::set<Surface*> g_surfaces;
std::map<Context*, std::unique_ptr<Context>> g_contexts;
std::map<Window*, Context*> g_paintContexts;

struct PendingCopy {
    Context* dst;
    pixels::StretchRects rects;  // destination in the context, source in the snapshot
    StretchMode mode;
    std::vector<uint32_t> px;
    int width, height;
};
std::vector<PendingCopy> g_pending;

Context* LiveContext(Context* c) {
    if (!c || !g_contexts.count(c)) {
        Fail(kErrInvalidHandle);
        return nullptr;
    }
    return c;
}

Surface* LiveSurface(Surface* s) {
    if (!s || !g_surfaces.count(s)) {
        Fail(kErrInvalidHandle);
        return nullptr;
    }
    return s;
}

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
    g_contexts.emplace(raw, std::move(c));
    return raw;
}

Surface* NewSurface(int width, int height) {
    auto* s = new (std::nothrow) Surface{width, height, {}, false, nullptr};
    if (!s) return nullptr;
    try {
        s->px.assign(static_cast<size_t>(width) * height, 0);
    } catch (const std::bad_alloc&) {
        delete s;
        Fail(kErrNoMemory);
        return nullptr;
    }
    g_surfaces.insert(s);
    return s;
}

// Where a context draws: the picture, the offset of the context's origin in it, and the
// window whose client picture it is (null for memory).
struct Target {
    pixels::Image image;
    int ox, oy;
    Window* window;
};

bool TargetOf(Context* c, Target& t) {
    if (c->kind == ContextKind::Memory) {
        Surface* s = c->surface;
        t = {{s->px.data(), s->width, s->height, s->width}, 0, 0, nullptr};
        return true;
    }
    Window* w = c->window;
    if (!IsLive(w) || !w->backing) {
        Fail(kErrInvalidWindow);
        return false;
    }
    cairo_surface_flush(w->backing);
    t = {{reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(w->backing)),
          cairo_image_surface_get_width(w->backing), cairo_image_surface_get_height(w->backing),
          cairo_image_surface_get_stride(w->backing) / 4},
         0, 0, w};
    if (c->kind == ContextKind::WholeWindow) {
        const Rect in = Insets(*w);
        t.ox = -in.left;
        t.oy = -in.top;
    }
    return true;
}

// After writing into a window's picture: show the changed rectangle (target coordinates).
void Shown(const Target& t, int x, int y, int width, int height) {
    if (!t.window) return;
    cairo_surface_mark_dirty(t.window->backing);
    ShowBacking(t.window, x, y, width, height);
}

void Stretch(StretchMode mode, const pixels::ConstImage& src, pixels::Image& dst,
             const pixels::StretchRects& r) {
    if (mode == StretchMode::Halftone)
        pixels::StretchAverage(src, dst, r);
    else
        pixels::StretchNearest(src, dst, r);
}

void FillRect(const Target& t, int left, int top, int right, int bottom, uint32_t colour) {
    left = std::max(left + t.ox, 0);
    top = std::max(top + t.oy, 0);
    right = std::min(right + t.ox, t.image.width);
    bottom = std::min(bottom + t.oy, t.image.height);
    for (int y = top; y < bottom; ++y)
        std::fill_n(t.image.px + y * t.image.stride + left, std::max(0, right - left), colour);
    if (right > left && bottom > top) Shown(t, left, top, right - left, bottom - top);
}

PangoFontDescription* TextFont() {
    static PangoFontDescription* font = [] {
        gchar* name = nullptr;
        if (GtkSettings* s = gtk_settings_get_default())
            g_object_get(s, "gtk-font-name", &name, nullptr);
        PangoFontDescription* f = pango_font_description_from_string(name ? name : "Sans");
        g_free(name);
        pango_font_description_set_absolute_size(f, kTextPixels * PANGO_SCALE);
        return f;
    }();
    return font;
}

void PaintText(const Target& t, int x, int y, const char* text) {
    cairo_surface_t* cs = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(t.image.px), CAIRO_FORMAT_RGB24, t.image.width,
        t.image.height, static_cast<int>(t.image.stride * 4));
    cairo_t* cr = cairo_create(cs);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, TextFont());
    gchar* utf8 = g_utf8_make_valid(text, -1);
    pango_layout_set_text(layout, utf8, -1);
    g_free(utf8);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    const int left = x + t.ox, top = y + t.oy;
    cairo_rectangle(cr, left, top, width, height);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_move_to(cr, left, top);
    cairo_set_source_rgb(cr, 0, 0, 0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_flush(cs);
    cairo_surface_destroy(cs);
    Shown(t, left, top, width, height);
}

}  // namespace

namespace gtkb {

void ResizeBacking(Window* w, int width, int height) {
    cairo_surface_t* next =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, width), std::max(1, height));
    if (w->backing) {
        cairo_t* cr = cairo_create(next);
        cairo_set_source_surface(cr, w->backing, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(w->backing);
    }
    w->backing = next;
}

void PaintBacking(Window* w, cairo_t* cr) {
    if (!w->backing) return;
    cairo_set_source_surface(cr, w->backing, 0, 0);
    cairo_paint(cr);
}

void ShowBacking(Window* w, int x, int y, int width, int height) {
    if (!w->shown || w->destroyed || w->iconified || !gtk_widget_get_mapped(w->area)) return;
    GdkWindow* top = gtk_widget_get_window(w->widget);
    if (!top) return;
    gtk_widget_queue_draw_area(w->area, x, y, width, height);
    g_presenting = true;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(top, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_presenting = false;
    gdk_display_flush(gtk_widget_get_display(w->widget));
}

void ForgetWindowContexts(Window* w) {
    std::lock_guard lock(g_lock);
    std::erase_if(g_pending, [w](const PendingCopy& p) { return p.dst->window == w; });
    std::erase_if(g_contexts, [w](const auto& kv) { return kv.second->window == w; });
    g_paintContexts.erase(w);
}

}  // namespace gtkb

Context* GetWindowContext(Window* w) {
    if (!IsLive(w) || w->kind != WindowKind::Main) {
        Fail(kErrInvalidWindow);
        return nullptr;
    }
    std::lock_guard lock(g_lock);
    return NewContext(ContextKind::Client, w);
}

Context* GetWholeWindowContext(Window* w) {
    if (!IsLive(w) || w->kind != WindowKind::Main) {
        Fail(kErrInvalidWindow);
        return nullptr;
    }
    std::lock_guard lock(g_lock);
    return NewContext(ContextKind::WholeWindow, w);
}

void ReleaseContext(Window*, Context* c) {
    std::lock_guard lock(g_lock);
    if (!LiveContext(c) || c->kind == ContextKind::Memory) return;
    std::erase_if(g_pending, [c](const PendingCopy& p) { return p.dst == c; });
    for (auto& [w, paint] : g_paintContexts)
        if (paint == c) paint = nullptr;
    g_contexts.erase(c);
}

Context* CreateMemoryContext(Context*) {
    std::lock_guard lock(g_lock);
    return NewContext(ContextKind::Memory, nullptr);
}

Surface* CreateSurface(Context*, int width, int height) {
    std::lock_guard lock(g_lock);
    if (width <= 0 || height <= 0) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    return NewSurface(width, height);
}

Surface* CopySurfaceScaled(Surface* s, int width, int height) {
    std::lock_guard lock(g_lock);
    if (!LiveSurface(s)) return nullptr;
    if (width <= 0 || height <= 0) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    Surface* out = NewSurface(width, height);
    if (!out) return nullptr;
    pixels::Image dst{out->px.data(), width, height, width};
    pixels::StretchNearest({s->px.data(), s->width, s->height, s->width}, dst,
                           {0, 0, width, height, 0, 0, s->width, s->height});
    return out;
}

Surface* SelectSurface(Context* memory, Surface* s) {
    std::lock_guard lock(g_lock);
    if (!LiveContext(memory)) return nullptr;
    const bool stock = memory->stock && s == memory->stock.get();
    if (memory->kind != ContextKind::Memory || (!stock && !LiveSurface(s)) ||
        (s->selectedIn && s->selectedIn != memory)) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    Surface* old = memory->surface;
    old->selectedIn = nullptr;
    s->selectedIn = memory;
    memory->surface = s;
    return old;
}

void DeleteSurface(Surface* s) {
    std::lock_guard lock(g_lock);
    if (!LiveSurface(s) || s->selectedIn) {
        Fail(kErrInvalidParameter);
        return;
    }
    g_surfaces.erase(s);
    delete s;
}

int UploadPixels(Surface* s, const BitmapInfo& info, const void* pixels) {
    std::lock_guard lock(g_lock);
    const BitmapHeader& h = info.header;
    if (!LiveSurface(s)) return 0;
    if (!pixels || h.bitCount != 32 || h.compression != kCompressionRgb || h.width <= 0 ||
        h.height == 0) {
        Fail(kErrInvalidParameter);
        return 0;
    }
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

void DrawText(Context* c, int x, int y, const char* text) {
    if (!OnMainThread()) return;
    Target t;
    {
        std::lock_guard lock(g_lock);
        if (!LiveContext(c) || !TargetOf(c, t)) return;
    }
    PaintText(t, x, y, text ? text : "");
}

uint32_t* SurfacePixels(Surface* s, int* width, int* height) {
    std::lock_guard lock(g_lock);
    const bool live = LiveSurface(s) != nullptr;
    if (width) *width = live ? s->width : 0;
    if (height) *height = live ? s->height : 0;
    return live ? s->px.data() : nullptr;
}

void SetStretchMode(Context* c, StretchMode mode) {
    std::lock_guard lock(g_lock);
    if (LiveContext(c)) c->mode = mode;
}

void SetBrushOrigin(Context* c, int x, int y) {
    std::lock_guard lock(g_lock);
    if (LiveContext(c)) c->brushOrigin = {x, y};
}

void StretchCopy(Context* dst, int dx, int dy, int dw, int dh, Context* src, int sx, int sy,
                 int sw, int sh) {
    Target from, to;
    StretchMode mode;
    {
        std::lock_guard lock(g_lock);
        if (!LiveContext(dst) || !LiveContext(src)) return;
        const bool toWindow = dst->kind != ContextKind::Memory;
        const bool fromWindow = src->kind != ContextKind::Memory;
        if ((toWindow || fromWindow) && !OnMainThread()) {
            if (fromWindow) return;
            // Keep the source pixels as they are now; PresentPending draws them.
            const Surface* s = src->surface;
            PendingCopy copy{dst, {dx, dy, dw, dh, sx, sy, sw, sh}, dst->mode, s->px, s->width,
                             s->height};
            for (PendingCopy& p : g_pending)
                if (p.dst == dst && p.rects.dx == dx && p.rects.dy == dy && p.rects.dw == dw &&
                    p.rects.dh == dh) {
                    p = std::move(copy);
                    return;
                }
            g_pending.push_back(std::move(copy));
            return;
        }
        if (!TargetOf(src, from) || !TargetOf(dst, to)) return;
        mode = dst->mode;
        const pixels::StretchRects r{dx + to.ox, dy + to.oy, dw, dh, sx + from.ox, sy + from.oy, sw, sh};
        Stretch(mode, {from.image.px, from.image.width, from.image.height, from.image.stride},
                to.image, r);
    }
    Shown(to, dx + to.ox, dy + to.oy, dw, dh);
}

void FillWindowColour(Context* c, const Rect& r) {
    if (!OnMainThread()) return;
    Target t;
    {
        std::lock_guard lock(g_lock);
        if (!LiveContext(c) || !TargetOf(c, t)) return;
    }
    FillRect(t, r.left, r.top, r.right, r.bottom, kWindowColour);
}

void FlushDrawing() {
    if (OnMainThread()) gdk_display_flush(gdk_display_get_default());
}

void PresentPending() {
    if (!OnMainThread()) return;
    std::vector<PendingCopy> pending;
    {
        std::lock_guard lock(g_lock);
        pending.swap(g_pending);
    }
    for (PendingCopy& p : pending) {
        Target to;
        {
            std::lock_guard lock(g_lock);
            if (!LiveContext(p.dst) || !TargetOf(p.dst, to)) continue;
        }
        pixels::StretchRects r = p.rects;
        r.dx += to.ox;
        r.dy += to.oy;
        Stretch(p.mode, {p.px.data(), p.width, p.height, p.width}, to.image, r);
        Shown(to, r.dx, r.dy, r.dw, r.dh);
    }
}

Context* BeginPaint(Window* w) {
    if (!IsLive(w) || w->kind != WindowKind::Main) {
        Fail(kErrInvalidWindow);
        return nullptr;
    }
    w->needsPaint = false;
    std::lock_guard lock(g_lock);
    Context*& c = g_paintContexts[w];
    if (!c) c = NewContext(ContextKind::Client, w);
    c->mode = StretchMode::ColorOnColor;
    c->brushOrigin = {0, 0};
    return c;
}

void EndPaint(Window*) {}

namespace gtkb {

std::vector<uint32_t> SurfaceCopy(Surface* s, int* width, int* height) {
    std::lock_guard lock(g_lock);
    if (!LiveSurface(s)) return {};
    *width = s->width;
    *height = s->height;
    return s->px;
}

}  // namespace gtkb
}  // namespace plat
