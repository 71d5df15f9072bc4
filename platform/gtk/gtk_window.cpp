// The gtk main window (menu bar over an overlay holding the drawing area and label children),
// its placement, style and menus.
//
// The drawing area is the client area; the window is sized so that it comes out at the outer
// size less 16 x 58, and the outer rectangle is reported around the client area with those
// insets, whatever the real frame measures.
#include "platform/common/window_frame.h"
#include "platform/gtk/gtk_placement.h"
#include "platform/gtk/gtk_state.h"
#include "platform/gtk/program_icon.h"
// After our header: the X11 headers define macros (None, ...) that clash with its names.
#include <gdk/gdkx.h>

#include <string>

namespace plat {
using namespace gtkb;

namespace {

// This is the only icon id for which NewIcon returns the program's image.
constexpr int kIconId = 103;

// RegisterWindowClass keeps one of these per class name. CreateMainWindow takes the procedure from
// it, picks the icon by iconId and builds a fresh menu from the template for each window.
struct ClassRecord {
    WindowProc proc;
    int iconId;
    const MenuTemplate* menu;
};

// The map is built on first use. Names are unique keys, so a second registration of a name is
// refused.
std::map<std::string, ClassRecord>& Classes() {
    static std::map<std::string, ClassRecord> all;
    return all;
}

// Owns every menu that BuildMenu makes; windows hold raw pointers into it, and nothing here
// removes one.
std::vector<std::unique_ptr<Menu>>& Menus() {
    static std::vector<std::unique_ptr<Menu>> all;
    return all;
}

// For a record that is not live, this reports kErrInvalidWindow and returns null, so callers can
// bail out with one test.
Window* Live(Window* w) {
    if (!IsLive(w)) {
        Fail(kErrInvalidWindow);
        return nullptr;
    }
    return w;
}

// '&' marks a mnemonic ("&&" is a plain '&'); GTK marks it with '_'.
std::string MnemonicText(const char* text) {
    // "&File" gives "_File", "A&&B" gives "A&B", and "a_b" gives "a__b", so GTK shows the
    // underscore instead of taking it as a mnemonic. Null text gives an empty string.
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '&' && p[1] == '&') {
            out += '&';
            ++p;
        } else if (*p == '&') {
            out += '_';
        } else if (*p == '_') {
            out += "__";
        } else {
            out += *p;
        }
    }
    return out;
}

Menu* BuildMenu(const MenuTemplate* tmpl) {
    auto m = std::make_unique<Menu>();
    m->tmpl = tmpl;
    m->bar = gtk_menu_bar_new();
    m->inMenuLoop = false;
    // Each popup becomes one bar title with its own submenu. Items are recorded by command id, and
    // a repeated id keeps only the last widget in items.
    for (size_t p = 0; p < tmpl->count; ++p) {
        const MenuPopup& popup = tmpl->popups[p];
        GtkWidget* title = gtk_menu_item_new_with_mnemonic(MnemonicText(popup.title).c_str());
        GtkWidget* sub = gtk_menu_new();
        for (size_t i = 0; i < popup.count; ++i) {
            const MenuItem& item = popup.items[i];
            const std::string text = MnemonicText(item.text);
            // A popup of several items holds radio groups; a lone item is a plain command.
            GtkWidget* widget;
            if (popup.count > 1) {
                widget = gtk_check_menu_item_new_with_mnemonic(text.c_str());
                gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(widget), TRUE);
            } else {
                widget = gtk_menu_item_new_with_mnemonic(text.c_str());
            }
            // The command id is stored on the widget as object data so it can be read back from
            // the widget.
            g_object_set_data(G_OBJECT(widget), "zarnuk-id", GUINT_TO_POINTER(item.id));
            gtk_menu_shell_append(GTK_MENU_SHELL(sub), widget);
            m->items[item.id] = widget;
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), sub);
        gtk_menu_shell_append(GTK_MENU_SHELL(m->bar), title);
    }
    Menus().push_back(std::move(m));
    return Menus().back().get();
}

bool MenuHas(const Menu* m, uint32_t id) { return m->items.count(id) != 0; }

// The menu bar shows while the window's own menu is attached and the window is framed.
void UpdateMenuBar(Window* w) {
    if (!w->ownMenu) return;
    // The bar is hidden for a popup style or while another menu or no menu is attached. A window
    // without its own menu has no bar to change.
    const bool visible = w->menu == w->ownMenu && !(w->style & kPopupBit);
    gtk_widget_set_visible(w->ownMenu->bar, visible);
}

// The program's icon from the image carried in the executable; null for any other id.
GdkPixbuf* NewIcon(int iconId) {
    if (iconId != kIconId) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // The image needs both a successful write and a successful close. The loader owns the pixbuf,
    // so the pixbuf is referenced before the loader is released, and the caller must unref it.
    const bool loaded = gdk_pixbuf_loader_write(loader, kProgramIcon, kProgramIconSize, nullptr);
    GdkPixbuf* icon = gdk_pixbuf_loader_close(loader, nullptr) && loaded
                          ? gdk_pixbuf_loader_get_pixbuf(loader)
                          : nullptr;
    if (icon) g_object_ref(icon);
    g_object_unref(loader);
    return icon;
}

bool WindowManagerDoesFullscreen(GtkWidget* window) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    // Only an X11 screen whose window manager announces the fullscreen state counts; any other
    // screen takes the manual path.
    return GDK_IS_X11_SCREEN(screen) &&
           gdk_x11_screen_supports_net_wm_hint(
               screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

void EnterFullscreen(Window* w) {
    GtkWindow* win = GTK_WINDOW(w->widget);
    if (w->fullscreen) return;
    // The flag is set before either path, so a second call does nothing. Without window-manager
    // support, the current root position and size are saved, and the window is moved and resized
    // to cover the primary monitor.
    w->fullscreen = true;
    if (WindowManagerDoesFullscreen(w->widget)) {
        gtk_window_fullscreen(win);
        return;
    }
    int x, y, width, height;
    gtk_window_get_position(win, &x, &y);
    gtk_window_get_size(win, &width, &height);
    w->beforeFullscreen = {x, y, x + width, y + height};
    const GdkRectangle m = MonitorArea();
    gtk_window_move(win, m.x, m.y);
    gtk_window_resize(win, m.width, m.height);
}

void LeaveFullscreen(Window* w) {
    GtkWindow* win = GTK_WINDOW(w->widget);
    if (!w->fullscreen) return;
    w->fullscreen = false;
    if (WindowManagerDoesFullscreen(w->widget)) {
        gtk_window_unfullscreen(win);
        return;
    }
    // Restores the rectangle that EnterFullscreen saved on the manual path.
    const Rect& r = w->beforeFullscreen;
    gtk_window_move(win, r.left, r.top);
    gtk_window_resize(win, r.right - r.left, r.bottom - r.top);
}

Window* NewRecord(WindowKind kind, Window* parent) {
    // The record starts zeroed, with null pointers, false flags and zero sizes. The unique_ptr
    // keeps its address fixed while Windows() grows, until ForgetRecord erases it.
    auto w = std::make_unique<Window>();
    *w = Window{};
    w->kind = kind;
    w->parent = parent;
    Windows().push_back(std::move(w));
    return Windows().back().get();
}

// Labels look like the system's static text: theme colours on an opaque background.
void InstallLabelStyle() {
    // The style is installed once per process on the default screen. The screen keeps its own
    // reference to the provider, so ours is dropped.
    static bool installed = false;
    if (installed) return;
    installed = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        css, "label.zarnuk-label { background-color: @theme_bg_color; color: @theme_fg_color; }",
        -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

void ForgetRecord(Window* w) {
    // Erasing the owning unique_ptr destroys the record, so any pointer still held to it must not
    // be used afterwards.
    std::erase_if(Windows(), [w](const std::unique_ptr<Window>& p) { return p.get() == w; });
}

}  // namespace

namespace gtkb {

GdkRectangle MonitorArea() {
    // Returns 1024 x 768 at the origin when there is no display. Otherwise it uses the primary
    // monitor, or the first monitor when none is marked primary.
    GdkRectangle r{0, 0, 1024, 768};
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return r;
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
    if (m) gdk_monitor_get_geometry(m, &r);
    return r;
}

Point PrimaryOrigin() {
    const GdkRectangle m = MonitorArea();
    return {m.x, m.y};
}

}  // namespace gtkb

namespace common {

// 16 x 58 around the client area of a framed window with its menu.
Rect Insets(const Window& w) {
    // Children and popup-style windows have no insets. The menu bar's share is counted only while
    // some menu is attached.
    if (w.kind != WindowKind::Main || (w.style & kPopupBit)) return {0, 0, 0, 0};
    const int menu = w.menu ? kMenuBar : 0;
    return {kBorder, kCaption + menu, kBorder, kBorder};
}

}  // namespace common

bool RegisterWindowClass(const WindowClass& wc) {
    if (!wc.name || !wc.proc) {
        Fail(kErrInvalidParameter);
        return false;
    }
    // A duplicate name fails with kErrClassExists and leaves the first registration in place.
    if (!Classes().emplace(wc.name, ClassRecord{wc.proc, wc.iconId, wc.menu}).second) {
        Fail(kErrClassExists);
        return false;
    }
    return true;
}

Window* CreateMainWindow(const char* className, const char* title, int x, int y, int outerWidth,
                         int outerHeight) {
    // A null class name is treated as an unknown class.
    const auto cls = className ? Classes().find(className) : Classes().end();
    if (cls == Classes().end()) {
        Fail(kErrNoClass);
        return nullptr;
    }
    Window* w = NewRecord(WindowKind::Main, nullptr);
    w->proc = cls->second.proc;
    w->style = static_cast<uint32_t>(Style::Overlapped) | kClipChildren;
    w->requested = {x, y, x + outerWidth, y + outerHeight};

    GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    w->widget = GTK_WIDGET(win);
    gtk_window_set_title(win, title ? title : "");
    if (GdkPixbuf* icon = NewIcon(cls->second.iconId)) {
        gtk_window_set_icon(win, icon);
        g_object_unref(icon);
    }

    w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(win), w->box);
    int menuHeight = 0;
    if (cls->second.menu) {
        w->ownMenu = w->menu = BuildMenu(cls->second.menu);
        gtk_box_pack_start(GTK_BOX(w->box), w->ownMenu->bar, FALSE, FALSE, 0);
        gtk_widget_show_all(w->ownMenu->bar);
        gtk_widget_get_preferred_height(w->ownMenu->bar, nullptr, &menuHeight);
        ConnectMenuEvents(w, w->ownMenu);
    }
    w->overlay = gtk_overlay_new();
    w->area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(w->overlay), w->area);
    gtk_box_pack_start(GTK_BOX(w->box), w->overlay, TRUE, TRUE, 0);

    const Rect in = Insets(*w);
    // The client size is the outer size less the insets, never negative: an outer 656 x 538 with a
    // menu gives 640 x 480. The default size adds the measured menu bar height, since the bar sits
    // in the same toplevel above the overlay. The default size is at least 1 x 1.
    w->clientW = std::max(0, outerWidth - in.left - in.right);
    w->clientH = std::max(0, outerHeight - in.top - in.bottom);
    // sentW and sentH start at the creation size, which ShowWindow's first Size message reports.
    w->sentW = w->clientW;
    w->sentH = w->clientH;
    gtk_window_set_default_size(win, std::max(1, w->clientW), std::max(1, w->clientH + menuHeight));
    // The position is that of the toplevel's own window, frame or no frame.
    gtk_window_set_gravity(win, GDK_GRAVITY_STATIC);
    const Point at = ToplevelRootPosition({x, y}, in, menuHeight, PrimaryOrigin());
    gtk_window_move(win, at.x, at.y);
    ResizeBacking(w, w->clientW, w->clientH);
    ConnectWindowEvents(w);

    // Create goes out last, once the widgets, backing and signals exist. A reply of -1 destroys
    // the window, and creation returns null.
    if (SendMessage(w, Msg::Create, 0, 0) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    return w;
}

Window* CreateScrollBarChild(Window* parent) {
    if (!Live(parent)) return nullptr;
    // A scroll-bar child is only a record, with no widget.
    return NewRecord(WindowKind::ScrollBar, parent);
}

Window* CreateLabelChild(Window* parent, const char* text, int x, int y, int width, int height) {
    if (!Live(parent) || !parent->overlay) {
        Fail(kErrInvalidWindow);
        return nullptr;
    }
    InstallLabelStyle();
    Window* w = NewRecord(WindowKind::Label, parent);
    GtkWidget* label = gtk_label_new(text ? text : "");
    w->widget = label;
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    // The margins place the label at (x, y) inside the overlay. Pass-through lets pointer events
    // reach the drawing area beneath it.
    gtk_widget_set_valign(label, GTK_ALIGN_START);
    gtk_widget_set_margin_start(label, x);
    gtk_widget_set_margin_top(label, y);
    gtk_widget_set_size_request(label, width, height);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), "zarnuk-label");
    gtk_overlay_add_overlay(GTK_OVERLAY(parent->overlay), label);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(parent->overlay), label, TRUE);
    gtk_widget_show(label);
    return w;
}

void DestroyWindow(Window* w) {
    if (!Live(w)) return;
    if (w->kind != WindowKind::Main) {
        if (w->widget) gtk_widget_destroy(w->widget);
        ForgetRecord(w);
        return;
    }
    // Destroy is sent while the record is still whole. The child records are then erased, and a
    // label's widget goes with the toplevel it sits in.
    SendMessage(w, Msg::Destroy, 0, 0);
    std::vector<Window*> children;
    for (const auto& p : Windows())
        if (p->parent == w) children.push_back(p.get());
    for (Window* c : children) ForgetRecord(c);
    // The record stays (destroyed) so that signals still in flight find it.
    w->destroyed = true;
    w->needsPaint = false;
    ForgetWindow(w);
    gtk_widget_destroy(w->widget);
    // The backing surface is released and the pointer cleared, so the destroyed record keeps no
    // freed surface.
    if (w->backing) cairo_surface_destroy(w->backing);
    w->backing = nullptr;
}

void ShowWindow(Window* w, Show how) {
    if (!Live(w)) return;
    if (w->kind != WindowKind::Main) {
        if (w->widget) gtk_widget_show(w->widget);
        return;
    }
    GtkWindow* win = GTK_WINDOW(w->widget);
    if (!w->shown) {
        // The first showing reports the client size, as every later size change does.
        w->shown = true;
        w->needsPaint = true;
        gtk_widget_show_all(w->widget);
        UpdateMenuBar(w);
        // lParam packs the height in the high word and the width in the low word: 640 x 480 gives
        // 0x01E00280.
        Post({w, Msg::Size, 0,
              static_cast<LParam>((static_cast<uint32_t>(w->clientH) << 16) |
                                  (static_cast<uint32_t>(w->clientW) & 0xFFFF))});
    }
    switch (how) {
        case Show::Maximized:
            gtk_window_deiconify(win);
            // A popup-style window is made fullscreen rather than maximised.
            if (w->style & kPopupBit)
                EnterFullscreen(w);
            else
                gtk_window_maximize(win);
            break;
        case Show::Normal:
        case Show::Restore:
            // Normal and Restore undo fullscreen and maximisation and deiconify the window.
            LeaveFullscreen(w);
            gtk_window_unmaximize(win);
            gtk_window_deiconify(win);
            break;
    }
}

uint32_t SetWindowStyle(Window* w, Style style) {
    if (!Live(w) || w->kind != WindowKind::Main) return 0;
    const uint32_t old = w->style;
    // The whole style is replaced, and the popup bit alone decides the decorations and the menu
    // bar's visibility. The previous style is returned.
    w->style = static_cast<uint32_t>(style);
    gtk_window_set_decorated(GTK_WINDOW(w->widget), !(w->style & kPopupBit));
    UpdateMenuBar(w);
    return old;
}

void ApplyFrameChange(Window* w) {
    // This only asks GTK to lay the window out again.
    if (Live(w)) gtk_widget_queue_resize(w->widget);
}

void SetWindowTitle(Window* w, const char* title) {
    if (Live(w) && w->kind == WindowKind::Main)
        gtk_window_set_title(GTK_WINDOW(w->widget), title ? title : "");
}

Rect GetClientRect(Window* w) {
    if (!Live(w)) return {0, 0, 0, 0};
    return {0, 0, w->clientW, w->clientH};
}

Rect GetWindowRect(Window* w) {
    if (!Live(w)) return {0, 0, 0, 0};
    const Rect in = Insets(*w);
    const Point primary = PrimaryOrigin();
    // Until the drawing area has a GdkWindow, the client origin comes from the requested
    // rectangle; once it has one, the real root origin replaces it. The size always comes from the
    // stored client size.
    Point client = ToRoot({w->requested.left + in.left, w->requested.top + in.top}, primary);
    if (GdkWindow* g = w->area ? gtk_widget_get_window(w->area) : nullptr)
        gdk_window_get_origin(g, &client.x, &client.y);
    return OuterRect(client, w->clientW, w->clientH, in, primary);
}

// Both functions measure the primary monitor only.
int ScreenWidth() { return MonitorArea().width; }
int ScreenHeight() { return MonitorArea().height; }

void InvalidateClient(Window* w) {
    // This only marks the window; no repaint is requested here.
    if (Live(w)) w->needsPaint = true;
}

Menu* GetWindowMenu(Window* w) { return Live(w) ? w->menu : nullptr; }

void SetWindowMenu(Window* w, Menu* menu) {
    if (!Live(w)) return;
    // Only null or the window's own menu is accepted.
    if (menu && menu != w->ownMenu) {
        Fail(kErrInvalidParameter);
        return;
    }
    w->menu = menu;
    UpdateMenuBar(w);
}

void CheckMenuRadio(Menu* menu, uint32_t first, uint32_t last, uint32_t id) {
    if (!menu || id < first || id > last || !MenuHas(menu, id)) {
        Fail(kErrInvalidParameter);
        return;
    }
    // Checks inside first..last are cleared before id is added, and checks outside the range are
    // kept. With first 10, last 12 and 10 checked, id 11 leaves only 11 checked in that range. The
    // widgets then follow the record.
    std::erase_if(menu->checked, [&](uint32_t c) { return c >= first && c <= last; });
    menu->checked.insert(id);
    SyncMenuChecks(menu);
}

}  // namespace plat
