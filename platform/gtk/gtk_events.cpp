// GTK events of the main window turned into our messages: keys with our key codes, the mouse,
// focus, closing, sizes, exposure and the menu.
#include <cctype>

#include "platform/common/window_frame.h"
#include "platform/gtk/gtk_input.h"
#include "platform/gtk/gtk_state.h"

namespace plat {
using namespace gtkb;

namespace {

// Set while SyncMenuChecks changes check items, so the activate signals that this causes post no
// commands.
bool g_syncingMenu = false;

KeyTranslator g_keys;

// x fills the low 16 bits and y the high 16. For example, (300, 200) gives 0x00C8012C, and x = -1
// gives a low word of 0xFFFF.
LParam PackXY(int x, int y) {
    return static_cast<LParam>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                               static_cast<uint32_t>(x & 0xFFFF));
}

// The key's code, with the layout's meaning of the key without modifiers.
uint32_t KeyCode(const GdkEventKey* e) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    guint unshifted = 0;  // stays 0 when the keymap does not know the key
    gdk_keymap_translate_keyboard_state(keymap, e->hardware_keycode, GdkModifierType(0), 0,
                                        &unshifted, nullptr, nullptr, nullptr);
    return KeyCodeFor(e->hardware_keycode, e->keyval, unshifted);
}

// The character a key with Alt stands for in the menu: printable ASCII as typed, Enter, Backspace.
uint32_t MenuCharacter(const GdkEventKey* e, uint32_t code) {
    // Returns 0 for space, control characters and anything outside printable ASCII.
    if (code == key::Enter) return '\r';
    if (code == key::Backspace) return '\b';
    const gunichar c = gdk_keyval_to_unicode(e->keyval);
    return c > ' ' && c < 0x7F ? c : 0;
}

// True when a top-level popup of the visible menu bar has this mnemonic.
bool IsMenuMnemonic(const Window* w, uint32_t ch) {
    // A doubled '&' stands for a literal ampersand and is skipped; a '&' at the end of the title
    // is ignored. The check ignores case: "&File" matches 'f'.
    const Menu* m = w->menu;
    if (!m || !gtk_widget_get_visible(m->bar)) return false;
    for (size_t p = 0; p < m->tmpl->count; ++p) {
        const char* t = m->tmpl->popups[p].title;
        for (const char* q = t ? t : ""; *q; ++q) {
            if (*q != '&') continue;
            if (q[1] == '&') {
                ++q;
                continue;
            }
            if (q[1] && std::toupper(static_cast<unsigned char>(q[1])) ==
                            std::toupper(static_cast<int>(ch)))
                return true;
        }
    }
    return false;
}

// Set while a key event of our own making goes to the toolkit's handling.
bool g_toToolkit = false;

// Returning TRUE keeps GTK from handling the key, while FALSE passes it on. A key with code 0 is
// swallowed. The key made by OpenMenuFromKeyboard passes straight through.
gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->destroyed || g_toToolkit) return FALSE;
    const bool press = e->type == GDK_KEY_PRESS;
    const uint32_t code = KeyCode(e);
    if (code == 0) return TRUE;
    const KeyMessage k = g_keys.Translate(code, press, e->state);
    Post({w, k.msg, k.code, KeyLParam(press, e->hardware_keycode)});
    // Every translated key has been posted by now; only system key-downs other than Alt go on to
    // the menu checks.
    if (k.msg != Msg::SysKeyDown || k.code == key::Alt) return TRUE;
    const uint32_t ch = MenuCharacter(e, k.code);
    if (ch && IsMenuMnemonic(w, ch)) return FALSE;  // GTK opens the menu
    if (ch) {
        // The menu character is sent synchronously, so its result is known here. A high word of
        // zero makes a beep.
        const LResult r = SendMessage(w, Msg::MenuChar, ch, 0);
        if (HighWord(static_cast<uintptr_t>(r)) == 0) gdk_display_beep(gdk_display_get_default());
    }
    return TRUE;
}

gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->destroyed) return FALSE;
    // g_keys.Focus picks the message for gaining or losing focus. Returning FALSE leaves GTK's own
    // focus handling in place.
    Post({w, g_keys.Focus(e->in), 0, 0});
    return FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->destroyed) Post({w, Msg::Close, 0, 0});
    return TRUE;  // the program decides whether to destroy
}

// Posts only when the client size differs from the last size posted. Iconified takes precedence
// over maximized, so a minimize posts 0x0 with kSizeMinimized.
void PostSizeIfChanged(Window* w) {
    if (w->clientW == w->sentW && w->clientH == w->sentH) return;
    w->sentW = w->clientW;
    w->sentH = w->clientH;
    const WParam kind = w->iconified ? kSizeMinimized : w->maximized ? kSizeMaximized : kSizeRestored;
    Post({w, Msg::Size, kind, PackXY(w->clientW, w->clientH)});
}

void OnSizeAllocate(GtkWidget*, GdkRectangle* a, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Allocations are ignored while iconified, and the backing is rebuilt only when the size
    // really changes.
    if (w->destroyed || w->iconified) return;
    if (a->width != w->clientW || a->height != w->clientH) {
        w->clientW = a->width;
        w->clientH = a->height;
        ResizeBacking(w, a->width, a->height);
    }
    PostSizeIfChanged(w);
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->destroyed) return FALSE;
    // Maximized is followed on every state change; the rest runs only when the iconified state
    // flips.
    w->maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    const bool iconified = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (iconified == w->iconified) return FALSE;
    w->iconified = iconified;
    if (iconified) {
        w->clientW = w->clientH = 0;
    } else {
        // On restore, the size is read back from the area, and the window is marked for a repaint.
        w->clientW = gtk_widget_get_allocated_width(w->area);
        w->clientH = gtk_widget_get_allocated_height(w->area);
        ResizeBacking(w, w->clientW, w->clientH);
        w->needsPaint = true;
    }
    PostSizeIfChanged(w);
    return FALSE;
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->destroyed) return FALSE;
    PaintBacking(w, cr);
    if (!g_presenting) w->needsPaint = true;  // exposed: the program repaints
    return TRUE;
}

// Positions are cut to int and are relative to the client area.
gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->destroyed) return FALSE;
    Post({w, Msg::MouseMove, 0, PackXY(static_cast<int>(e->x), static_cast<int>(e->y))});
    KeepPointerConfined(e->device);
    return TRUE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->destroyed) return FALSE;
    // Buttons that have no message are swallowed without posting anything.
    if (const std::optional<Msg> msg = ButtonMessage(e->type, e->button))
        Post({w, *msg, 0, PackXY(static_cast<int>(e->x), static_cast<int>(e->y))});
    return TRUE;
}

WheelSpin g_spin;

void PostWheel(Window* w, double notches, const GdkEventScroll* e) {
    // The spin may return 0, for example for a partial notch; then nothing is posted. The position
    // is given in screen coordinates.
    const int delta = g_spin.Turn(notches, e->time);
    if (delta == 0) return;
    Post({w, Msg::MouseWheel, WheelWParam(delta),
          PackXY(static_cast<int>(e->x_root), static_cast<int>(e->y_root))});
}

// Sideways scrolling (tilt wheel, two-finger swipe) acts as the scroll bar child's line
// notifications while it lasts and ends with an end-scroll when it pauses.
constexpr guint kSideScrollEndMs = 150;
guint g_sideEndTimer = 0;
Window* g_sideWindow = nullptr;

// Clears the timer id first and returns G_SOURCE_REMOVE, so each timer fires once. The window may
// be destroyed in the meantime, hence the liveness check.
gboolean EndSideScroll(gpointer) {
    g_sideEndTimer = 0;
    if (IsLive(g_sideWindow)) Post({g_sideWindow, Msg::HScroll, ScrollEnd, 0});
    return G_SOURCE_REMOVE;
}

void SideScroll(Window* w, const ScrollAction& a) {
    // Any earlier timer is cancelled, so the end-scroll comes once, 150 ms after the last sideways
    // event.
    if (g_sideEndTimer) g_source_remove(g_sideEndTimer);
    g_sideEndTimer = 0;
    g_sideWindow = w;
    if (a.sideLine) Post({w, Msg::HScroll, a.line, 0});
    if (a.sideEnd) EndSideScroll(nullptr);
    if (a.sideTimer) g_sideEndTimer = g_timeout_add(kSideScrollEndMs, EndSideScroll, nullptr);
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->destroyed) return FALSE;
    // Only smooth scroll events can be stop events.
    const bool stop = e->direction == GDK_SCROLL_SMOOTH &&
                      gdk_event_is_scroll_stop_event(reinterpret_cast<GdkEvent*>(e));
    const ScrollAction a = ScrollActionOf(e->direction, e->delta_x, e->delta_y, stop,
                                          g_sideEndTimer != 0);
    // Unhandled scrolls go back to GTK.
    if (!a.handled) return FALSE;
    if (a.sideLine || a.sideEnd || a.sideTimer) SideScroll(w, a);
    if (a.notches != 0) PostWheel(w, a.notches, e);
    return TRUE;
}

gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer) {
    KeepPointerConfined(gdk_event_get_device(reinterpret_cast<GdkEvent*>(e)));
    return FALSE;
}

// Setting the cursor needs the widget's GdkWindow, which exists once the widget is realized.
void OnRealize(GtkWidget*, gpointer data) { ApplyCursor(static_cast<Window*>(data)); }

void OnMenuActivate(GtkMenuItem* item, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (g_syncingMenu || w->destroyed) return;
    // The id was stored on the item under this key.
    const auto id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "zarnuk-id"));
    // Any toggle that GTK made on the item is undone, back to the program's checked set.
    SyncMenuChecks(w->ownMenu);  // checks change only when the program says so
    Post({w, Msg::Command, id, 0});
}

void OnPopupShow(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // EnterMenuLoop is posted once per menu loop; OnMenuDeactivate ends the loop.
    if (w->destroyed || !w->ownMenu || w->ownMenu->inMenuLoop) return;
    w->ownMenu->inMenuLoop = true;
    Post({w, Msg::EnterMenuLoop, 0, 0});
}

void OnMenuDeactivate(GtkMenuShell*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->destroyed && w->ownMenu) w->ownMenu->inMenuLoop = false;
}

// The handlers of a main window's signals: the top-level window's, then the client area's.
struct Handler {
    // A pointer to a member, so one table serves both the top-level window and its drawing area.
    GtkWidget* Window::*widget;
    const char* signal;
    GCallback callback;
};

// OnKey takes both press and release; OnFocus and OnButton likewise serve both of their signals.
const Handler kHandlers[] = {
    {&Window::widget, "key-press-event", G_CALLBACK(OnKey)},
    {&Window::widget, "key-release-event", G_CALLBACK(OnKey)},
    {&Window::widget, "focus-in-event", G_CALLBACK(OnFocus)},
    {&Window::widget, "focus-out-event", G_CALLBACK(OnFocus)},
    {&Window::widget, "delete-event", G_CALLBACK(OnDelete)},
    {&Window::widget, "window-state-event", G_CALLBACK(OnWindowState)},
    {&Window::area, "size-allocate", G_CALLBACK(OnSizeAllocate)},
    {&Window::area, "draw", G_CALLBACK(OnDraw)},
    {&Window::area, "motion-notify-event", G_CALLBACK(OnMotion)},
    {&Window::area, "button-press-event", G_CALLBACK(OnButton)},
    {&Window::area, "button-release-event", G_CALLBACK(OnButton)},
    {&Window::area, "scroll-event", G_CALLBACK(OnScroll)},
    {&Window::area, "leave-notify-event", G_CALLBACK(OnLeave)},
    {&Window::area, "realize", G_CALLBACK(OnRealize)},
};

}  // namespace

namespace gtkb {

// True only while ShowBacking forces a draw.
bool g_presenting = false;

void OpenMenuFromKeyboard(Window* w) {
    if (!IsLive(w) || !w->menu || !gtk_widget_get_visible(w->menu->bar)) return;
    GdkWindow* gw = gtk_widget_get_window(w->widget);
    if (!gw) return;
    // The toolkit's own menu key, as if typed: it opens the bar for keyboard navigation.
    GdkEvent* ev = gdk_event_new(GDK_KEY_PRESS);
    ev->key.window = GDK_WINDOW(g_object_ref(gw));
    ev->key.send_event = TRUE;
    ev->key.time = GDK_CURRENT_TIME;
    // The hardware keycode comes from the first keymap entry for F10, or stays 0 when there is
    // none.
    ev->key.keyval = GDK_KEY_F10;
    GdkDisplay* display = gdk_window_get_display(gw);
    gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_F10, &keys,
                                          &n) && n > 0)
        ev->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    // With this flag set, OnKey returns FALSE, so GTK's own handlers act on the event.
    g_toToolkit = true;
    gtk_main_do_event(ev);
    g_toToolkit = false;
    // The window reference taken above belongs to the event and is released with it.
    gdk_event_free(ev);
}

void ConnectWindowEvents(Window* w) {
    // These events must be enabled on the drawing area, or GTK won't deliver the signals below for
    // it.
    gtk_widget_add_events(w->area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                       GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                       GDK_SMOOTH_SCROLL_MASK |
                                       GDK_LEAVE_NOTIFY_MASK);
    // Each handler gets the window as its data, so each one checks destroyed itself.
    for (const Handler& h : kHandlers) g_signal_connect(w->*h.widget, h.signal, h.callback, w);
}

void ConnectMenuEvents(Window* w, Menu* m) {
    g_signal_connect(m->bar, "deactivate", G_CALLBACK(OnMenuDeactivate), w);
    for (const auto& [id, item] : m->items) {
        g_signal_connect(item, "activate", G_CALLBACK(OnMenuActivate), w);
        (void)id;
    }
    GList* titles = gtk_container_get_children(GTK_CONTAINER(m->bar));
    // Only the submenus of top-level titles get a show handler.
    for (GList* t = titles; t; t = t->next)
        if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(t->data)))
            g_signal_connect(sub, "show", G_CALLBACK(OnPopupShow), w);
    g_list_free(titles);
}

void SyncMenuChecks(Menu* m) {
    // Set for the duration, so the activate signals caused by set_active are ignored.
    g_syncingMenu = true;
    for (const auto& [id, item] : m->items)
        if (GTK_IS_CHECK_MENU_ITEM(item))
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), m->checked.count(id) != 0);
    g_syncingMenu = false;
}

}  // namespace gtkb
}  // namespace plat
