// gtk drawing: the window's client picture is a cairo image that the shared copies and fills
// write into and the draw handler shows; a change made on the main thread is on the screen
// when the call returns. Text is drawn with pango in the desktop's font.
#include "platform/gtk/gtk_state.h"

namespace plat {
using namespace gtkb;

namespace {

// An absolute size in pixels, which replaces the size in the desktop's font setting.
constexpr int kTextPixels = 13;

PangoFontDescription* TextFont() {
    // Built once, on first use, and never freed. It takes the family from the desktop's font
    // setting, or "Sans" when there is none.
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
    // Wraps the target's pixels without copying them. The stride is counted in 32-bit pixels, so
    // it is multiplied by 4 to give cairo bytes.
    cairo_surface_t* cs = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(t.image.px), CAIRO_FORMAT_RGB24, t.image.width,
        t.image.height, static_cast<int>(t.image.stride * 4));
    cairo_t* cr = cairo_create(cs);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, TextFont());
    // Invalid UTF-8 is replaced, so pango always gets a valid string.
    gchar* utf8 = g_utf8_make_valid(text, -1);
    pango_layout_set_text(layout, utf8, -1);
    g_free(utf8);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    const int left = x + t.ox, top = y + t.oy;
    // A white box the size of the text is filled first, then the text is drawn in black over it.
    cairo_rectangle(cr, left, top, width, height);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_move_to(cr, left, top);
    cairo_set_source_rgb(cr, 0, 0, 0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_destroy(cr);
    // Flushing before destroying the surface puts cairo's drawing into the target's pixels.
    cairo_surface_flush(cs);
    cairo_surface_destroy(cs);
    // The changed area is given in image coordinates, offset included.
    if (t.window) WindowPixelsChanged(t.window, {left, top, left + width, top + height}, false);
}

}  // namespace

namespace common {

// Render threads upload and copy; window pixels stay on the main thread.
std::mutex& DrawingLock() {
    static std::mutex m;
    return m;
}

// Only live main windows have client pixels to draw into.
bool DrawableWindow(Window* w) { return IsLive(w) && w->kind == WindowKind::Main; }

// Does not check that the window is live, so the caller must pass a live one.
void Validate(Window* w) { w->needsPaint = false; }

bool ClientPixels(Window* w, pixels::Image& out) {
    if (!IsLive(w) || !w->backing) return false;
    // The flush finishes cairo's pending drawing before the pixels are read directly; the stride
    // is turned from bytes into 32-bit pixels.
    cairo_surface_flush(w->backing);
    out = {reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(w->backing)),
           cairo_image_surface_get_width(w->backing), cairo_image_surface_get_height(w->backing),
           cairo_image_surface_get_stride(w->backing) / 4};
    return true;
}

// Window pixels are reached only on the main thread, so StretchCopy queues copies made into
// windows from other threads.
bool WindowPixelsOnAnyThread() { return false; }

// Marking the surface dirty tells cairo its pixels were changed outside it. The third argument is
// ignored; the area is shown at once.
void WindowPixelsChanged(Window* w, const Rect& r, bool) {
    cairo_surface_mark_dirty(w->backing);
    ShowBacking(w, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace common

namespace gtkb {

void ResizeBacking(Window* w, int width, int height) {
    // Never smaller than 1x1. The old contents are painted at the top-left, so a smaller size
    // crops them.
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

// Does nothing for a window that is hidden, destroyed, iconified or unmapped.
void ShowBacking(Window* w, int x, int y, int width, int height) {
    if (!w->shown || w->destroyed || w->iconified || !gtk_widget_get_mapped(w->area)) return;
    GdkWindow* top = gtk_widget_get_window(w->widget);
    if (!top) return;
    gtk_widget_queue_draw_area(w->area, x, y, width, height);
    // Updates are processed at once, so OnDraw runs before this returns. g_presenting tells OnDraw
    // that this draw is not an exposure.
    g_presenting = true;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(top, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_presenting = false;
    gdk_display_flush(gtk_widget_get_display(w->widget));
}

}  // namespace gtkb

void DrawText(Context* c, int x, int y, const char* text) {
    if (!OnMainThread()) return;
    Target t;
    {
        std::lock_guard lock(DrawingLock());
        // The lock is held only to find the target; the text is drawn after it is released, on the
        // main thread.
        if (!LiveContext(c) || !TargetOf(c, t)) return;
    }
    PaintText(t, x, y, text ? text : "");
}

void FlushDrawing() {
    if (OnMainThread()) gdk_display_flush(gdk_display_get_default());
}

}  // namespace plat
