// Headless windows, menus and the scripted message queue.
//
// A main window is a record with an outer rectangle, a style and a menu; its client size is the
// outer size less the frame (8 px each side and below, 31 px caption, 19 px menu bar: 16 x 58
// in all), or the whole outer size for a popup. Changes that the program makes (show, menu,
// frame change) send Size at once; the test's ResizeClient / Minimize / Restore queue it.
// Paint comes out of the queue when nothing is posted and the client area is invalid.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/common/window_frame.h"
#include "platform/headless/headless_state.h"

namespace plat {
using namespace headless::internal;

namespace {

// Matches by identity against every record since Reset, including destroyed ones. Records stay
// until Reset, so a handle kept after destruction still finds its record.
bool Known(const State& s, const Window* w) {
    if (!w) return false;
    for (const auto& p : s.windows)
        if (p.get() == w) return true;
    return false;
}

// The window if it is alive (or being destroyed); otherwise null with the error set.
Window* Live(Window* w) {
    // A dying window, whose Destroy is being sent, still counts as live, so its Destroy handler
    // can still use it.
    if (!Known(S(), w) || w->destroyed) {
        Fail(kErrInvalidWindow);
        return nullptr;
    }
    return w;
}

// Maximised fills the screen, minimised is a fixed 160 x 28 rectangle at (-32000, -32000), and
// normal uses the stored rectangle.
Rect OuterRect(const State& s, const Window& w) {
    switch (w.placement) {
        case Placement::Maximized: return {0, 0, s.screenW, s.screenH};
        case Placement::Minimized: return {-32000, -32000, -32000 + 160, -32000 + 28};
        case Placement::Normal: break;
    }
    return w.normal;
}

// Keeps the overlapping top-left block of the old pixels, and new area is zero. Example: going
// from 4 x 3 to 6 x 2 copies 2 rows of 4 pixels and leaves columns 4 and 5 zero.
void ResizeClientPixels(Window& w, int cw, int ch) {
    std::vector<uint32_t> px(static_cast<size_t>(cw) * ch, 0);
    const int rows = std::min(ch, w.clientH), cols = std::min(cw, w.clientW);
    for (int y = 0; y < rows; ++y)
        std::memcpy(&px[static_cast<size_t>(y) * cw], &w.client[static_cast<size_t>(y) * w.clientW],
                    sizeof(uint32_t) * cols);
    w.client.swap(px);
    w.clientW = cw;
    w.clientH = ch;
}

// Brings the client size in line with placement, style and menu; true when it changed.
// A client area that grows is invalidated.
bool Relayout(const State& s, Window& w) {
    // A minimised window's client is 0 x 0 whatever its outer rectangle.
    int cw = 0, ch = 0;
    if (w.placement != Placement::Minimized) {
        const Rect o = OuterRect(s, w), in = Insets(w);
        // Example: a normal 800 x 600 outer rectangle with a menu gives 800 - 16 = 784 by 600 - 58
        // = 542. Both sizes are clamped at 0, so a tiny outer rectangle gives an empty client
        // rather than a negative one.
        cw = std::max(0, (o.right - o.left) - (in.left + in.right));
        ch = std::max(0, (o.bottom - o.top) - (in.top + in.bottom));
    }
    if (cw == w.clientW && ch == w.clientH) return false;
    // Only growth invalidates; a shrink keeps the remaining pixels valid.
    if (cw > w.clientW || ch > w.clientH) w.needsPaint = true;
    ResizeClientPixels(w, cw, ch);
    return true;
}

Message SizeMessage(const Window& w) {
    const WParam kind = w.placement == Placement::Minimized   ? kSizeMinimized
                        : w.placement == Placement::Maximized ? kSizeMaximized
                                                              : kSizeRestored;
    // Height goes in the high 16 bits and width in the low 16: 784 x 542 packs as (542 << 16) |
    // 784.
    const LParam size = static_cast<LParam>((static_cast<uint32_t>(w.clientH) << 16) |
                                            (static_cast<uint32_t>(w.clientW) & 0xFFFF));
    return {const_cast<Window*>(&w), Msg::Size, kind, size};
}

// The message is built under the lock but sent after releasing it, because the window procedure
// may call back into the backend.
void SendSize(Window* w, bool changed) {
    if (!changed) return;
    Message m;
    {
        std::lock_guard lock(Lock());
        m = SizeMessage(*w);
    }
    SendMessage(m.window, m.msg, m.wParam, m.lParam);
}

// Returns the first main window, in creation order, that is invalid, visible, not destroyed and
// not empty. Children never get Paint.
Window* PaintableWindow(State& s) {
    for (const auto& p : s.windows) {
        Window& w = *p;
        if (w.kind == WindowKind::Main && w.needsPaint && w.visible && !w.destroyed &&
            w.clientW > 0 && w.clientH > 0)
            return &w;
    }
    return nullptr;
}

bool Pending(State& s) { return !s.queue.empty() || PaintableWindow(s) != nullptr; }

// Takes the next message: posted ones first, then a Paint for an invalid window.
bool TakeMessage(Message& out) {
    std::lock_guard lock(Lock());
    State& s = S();
    if (!s.queue.empty()) {
        out = s.queue.front();
        s.queue.pop_front();
        return true;
    }
    // Paint is made only when nothing is posted. needsPaint is cleared as it is taken, so one
    // invalidation yields one Paint.
    if (Window* w = PaintableWindow(s)) {
        w->needsPaint = false;
        out = {w, Msg::Paint, 0, 0};
        return true;
    }
    return false;
}

// The hook is copied under the lock and called unlocked, so it can post messages, which take the
// lock themselves.
void RunIdleHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(Lock());
        hook = S().idleHook;
    }
    if (hook) hook();
}

// The record is owned by state.windows until Reset, so the returned pointer stays a valid handle
// even after the window is destroyed.
Window* NewWindow(State& s, WindowKind kind, Window* parent, const char* text) {
    auto w = std::make_unique<Window>();
    w->kind = kind;
    w->parent = parent;
    w->proc = nullptr;
    w->title = text ? text : "";
    w->normal = {0, 0, 0, 0};
    w->placement = w->beforeMinimize = Placement::Normal;
    w->style = 0;
    w->ownMenu = w->menu = nullptr;
    w->clientW = w->clientH = 0;
    w->visible = w->shown = w->dying = w->destroyed = w->needsPaint = false;
    s.windows.push_back(std::move(w));
    return s.windows.back().get();
}

// Searches every item of every popup; a null template contains nothing.
bool MenuHas(const MenuTemplate* t, uint32_t id) {
    if (!t) return false;
    for (size_t p = 0; p < t->count; ++p)
        for (size_t i = 0; i < t->popups[p].count; ++i)
            if (t->popups[p].items[i].id == id) return true;
    return false;
}

}  // namespace

namespace common {

// Children have no frame. A popup keeps only the menu bar height, so its client is its outer
// height less 19 with a menu, or the full outer size without one.
Rect Insets(const Window& w) {
    const int menu = w.menu ? kMenuBar : 0;
    if (w.kind != WindowKind::Main) return {0, 0, 0, 0};
    if (w.style & kPopupBit) return {0, menu, 0, 0};
    return {kBorder, kCaption + menu, kBorder, kBorder};
}

}  // namespace common

// ---- keys and the queue ------------------------------------------------------------------

uint16_t KeyState(uint32_t keyCode) { return Keys()[keyCode & 0xFF].load(); }

// Boxes asked for by other threads are opened first. The idle hook runs only when nothing is
// pending, and pending is checked again so that a message the hook posts is reported.
bool PeekMessagePresent() {
    ShowRequestedBoxes();
    {
        std::lock_guard lock(Lock());
        if (Pending(S())) return true;
    }
    RunIdleHook();
    std::lock_guard lock(Lock());
    return Pending(S());
}

// With the queue empty and the idle hook having posted nothing, nothing on this thread could fill
// the queue, so the program aborts instead of blocking.
int GetMessage(Message& out) {
    ShowRequestedBoxes();
    if (!TakeMessage(out)) {
        RunIdleHook();
        if (!TakeMessage(out)) {
            std::fprintf(stderr,
                         "headless backend: GetMessage would wait for ever: the queue is empty "
                         "and the idle hook posted nothing (set one with SetIdleHook).\n");
            std::fflush(stderr);
            std::abort();
        }
    }
    // Quit yields 0 to end the caller's loop; the message, with the exit code in wParam, is still
    // in out.
    return out.msg == Msg::Quit ? 0 : 1;
}

// A message whose window was destroyed after posting is dropped without setting an error; Quit has
// no window and also yields 0.
LResult DispatchMessage(const Message& m) {
    WindowProc proc = nullptr;
    {
        std::lock_guard lock(Lock());
        if (Known(S(), m.window) && !m.window->destroyed) proc = m.window->proc;
    }
    return proc ? proc(m.window, m.msg, m.wParam, m.lParam) : 0;
}

// The procedure runs on the caller's thread with the lock released. A dead window sets the
// invalid-window error and yields 0.
LResult SendMessage(Window* w, Msg msg, WParam wParam, LParam lParam) {
    WindowProc proc = nullptr;
    {
        std::lock_guard lock(Lock());
        if (Live(w)) proc = w->proc;
    }
    return proc ? proc(w, msg, wParam, lParam) : 0;
}

void PostMessage(Window* w, Msg msg, WParam wParam, LParam lParam) {
    std::lock_guard lock(Lock());
    if (!Live(w)) return;
    S().queue.push_back({w, msg, wParam, lParam});
}

// Quit carries no window, so DestroyWindow's purge of queued messages never removes it.
void PostQuit(int exitCode) {
    std::lock_guard lock(Lock());
    S().queue.push_back({nullptr, Msg::Quit, static_cast<WParam>(exitCode), 0});
}

// Every message is recorded for DefaultedMessages before it is handled. Close destroys the window
// and Paint validates it.
LResult DefaultWindowProc(Window* w, Msg msg, WParam, LParam) {
    {
        std::lock_guard lock(Lock());
        S().defaulted.push_back(msg);
    }
    switch (msg) {
        case Msg::Close: DestroyWindow(w); return 0;
        case Msg::Paint: {
            std::lock_guard lock(Lock());
            if (Live(w)) w->needsPaint = false;
            return 0;
        }
        default: return 0;
    }
}

// ---- windows -----------------------------------------------------------------------------

bool RegisterWindowClass(const WindowClass& wc) {
    std::lock_guard lock(Lock());
    if (!wc.name || !wc.proc) {
        Fail(kErrInvalidParameter);
        return false;
    }
    // A duplicate name fails with the class-exists error and keeps the first registration.
    if (!S().classes.emplace(wc.name, ClassRecord{wc.proc, wc.menu}).second) {
        Fail(kErrClassExists);
        return false;
    }
    return true;
}

Window* CreateMainWindow(const char* className, const char* title, int x, int y, int outerWidth,
                         int outerHeight) {
    Window* w = nullptr;
    {
        std::lock_guard lock(Lock());
        State& s = S();
        // A null class name is treated as unknown.
        const auto cls = className ? s.classes.find(className) : s.classes.end();
        if (cls == s.classes.end()) {
            Fail(kErrNoClass);
            return nullptr;
        }
        w = NewWindow(s, WindowKind::Main, nullptr, title);
        w->proc = cls->second.proc;
        w->style = static_cast<uint32_t>(Style::Overlapped) | kClipChildren;
        if (cls->second.menu) {
            s.menus.push_back(std::make_unique<Menu>(Menu{cls->second.menu, {}}));
            w->ownMenu = w->menu = s.menus.back().get();
        }
        w->normal = {x, y, x + outerWidth, y + outerHeight};
        // Sizes the client from the outer rectangle and clears needsPaint, so no Paint comes
        // before the first ShowWindow invalidates the window.
        Relayout(s, *w);
        w->needsPaint = false;
        // The latest main window created is the one that the test controls act on.
        s.mainWindow = w;
    }
    // Create is sent unlocked; a result of -1 destroys the window and creation fails.
    if (SendMessage(w, Msg::Create, 0, 0) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    return w;
}

Window* CreateScrollBarChild(Window* parent) {
    std::lock_guard lock(Lock());
    if (!Live(parent)) return nullptr;
    Window* w = NewWindow(S(), WindowKind::ScrollBar, parent, "");
    w->visible = true;
    return w;
}

Window* CreateLabelChild(Window* parent, const char* text, int x, int y, int width, int height) {
    std::lock_guard lock(Lock());
    if (!Live(parent)) return nullptr;
    Window* w = NewWindow(S(), WindowKind::Label, parent, text);
    w->normal = {x, y, x + width, y + height};
    w->visible = true;
    return w;
}

// Works in two steps. Under the lock, the window is marked dying and hidden, so a repeat call from
// its own Destroy handler returns at once. Destroy is then sent unlocked, and afterwards the
// window and its direct children are marked destroyed.
void DestroyWindow(Window* w) {
    bool sendDestroy = false;
    {
        std::lock_guard lock(Lock());
        if (!Live(w) || w->dying) return;
        w->dying = true;
        w->visible = false;
        sendDestroy = w->kind == WindowKind::Main;
    }
    if (sendDestroy) SendMessage(w, Msg::Destroy, 0, 0);
    std::lock_guard lock(Lock());
    State& s = S();
    for (auto& p : s.windows)
        if (p.get() == w || p->parent == w) {
            p->destroyed = true;
            p->visible = false;
            p->needsPaint = false;
        }
    // Drops queued messages of every destroyed window, not only this one's.
    std::erase_if(s.queue, [](const Message& m) { return m.window && m.window->destroyed; });
}

// A child only becomes visible. A main window also takes its placement from how, and anything but
// Maximized means normal.
void ShowWindow(Window* w, Show how) {
    bool first = false, changed = false;
    {
        std::lock_guard lock(Lock());
        if (!Live(w)) return;
        w->visible = true;
        if (w->kind != WindowKind::Main) return;
        w->placement = how == Show::Maximized ? Placement::Maximized : Placement::Normal;
        // The first show invalidates the window, gives it focus and always sends Size. Later shows
        // send Size only when the client size changed.
        first = !w->shown;
        w->shown = true;
        changed = Relayout(S(), *w);
        if (first) w->needsPaint = true;
    }
    if (first) SendMessage(w, Msg::SetFocus, 0, 0);
    SendSize(w, first || changed);
}

// Only records the style. The client size follows when ApplyFrameChange relayouts the window.
// Returns the old style, or 0 for a dead window.
uint32_t SetWindowStyle(Window* w, Style style) {
    std::lock_guard lock(Lock());
    if (!Live(w)) return 0;
    const uint32_t old = w->style;
    w->style = static_cast<uint32_t>(style);
    return old;
}

void ApplyFrameChange(Window* w) {
    bool changed = false;
    {
        std::lock_guard lock(Lock());
        if (!Live(w)) return;
        changed = Relayout(S(), *w);
    }
    SendSize(w, changed);
}

void SetWindowTitle(Window* w, const char* title) {
    std::lock_guard lock(Lock());
    if (!Live(w)) return;
    w->title = title ? title : "";
    S().titles.push_back(w->title);
}

Rect GetClientRect(Window* w) {
    std::lock_guard lock(Lock());
    if (!Live(w)) return {0, 0, 0, 0};
    return {0, 0, w->clientW, w->clientH};
}

Rect GetWindowRect(Window* w) {
    std::lock_guard lock(Lock());
    if (!Live(w)) return {0, 0, 0, 0};
    // A child reports its creation rectangle, and a main window its placement-dependent outer
    // rectangle.
    if (w->kind != WindowKind::Main) return w->normal;
    return OuterRect(S(), *w);
}

int ScreenWidth() { return Read(&State::screenW); }
int ScreenHeight() { return Read(&State::screenH); }

void InvalidateClient(Window* w) {
    std::lock_guard lock(Lock());
    if (Live(w)) w->needsPaint = true;
}

// ---- menus -------------------------------------------------------------------------------

Menu* GetWindowMenu(Window* w) {
    std::lock_guard lock(Lock());
    return Live(w) ? w->menu : nullptr;
}

// Attaching or removing a menu (null removes it) changes the top inset by the menu bar height,
// hence the relayout and Size.
void SetWindowMenu(Window* w, Menu* menu) {
    bool changed = false;
    {
        std::lock_guard lock(Lock());
        if (!Live(w)) return;
        w->menu = menu;
        changed = Relayout(S(), *w);
    }
    SendSize(w, changed);
}

// Every checked id within [first, last] is cleared, then id is checked; id must lie in the range
// and in the template. Example: with {3, 7} checked, (5, 9, 6) leaves {3, 6}.
void CheckMenuRadio(Menu* menu, uint32_t first, uint32_t last, uint32_t id) {
    std::lock_guard lock(Lock());
    if (!menu || id < first || id > last || !MenuHas(menu->tmpl, id)) {
        Fail(kErrInvalidParameter);
        return;
    }
    std::erase_if(menu->checked, [&](uint32_t c) { return c >= first && c <= last; });
    menu->checked.insert(id);
}

// ---- controls ----------------------------------------------------------------------------

namespace headless {

void SetKeyHeld(uint32_t keyCode, bool held) {
    // Only the low 8 bits of the code pick the slot, so codes 0x141 and 0x41 share one state.
    Keys()[keyCode & 0xFF].store(held ? 0xFF80 : 0);
}

void SetIdleHook(std::function<void()> hook) { Write(&State::idleHook, std::move(hook)); }

Window* MainWindow() {
    std::lock_guard lock(Lock());
    Window* w = S().mainWindow;
    // Null once the main window is destroyed, though its record lives on until Reset.
    return w && !w->destroyed ? w : nullptr;
}

namespace {

// Applies a user's change of the main window and queues its Size message.
template <typename Change>
void UserResize(Change change) {
    // Unlike the program's own changes, this Size is queued rather than sent, even when the size
    // did not change. No procedure runs here, so the lock is held throughout.
    std::lock_guard lock(Lock());
    State& s = S();
    Window* w = s.mainWindow;
    if (!w || w->destroyed) return;
    change(s, *w);
    Relayout(s, *w);
    s.queue.push_back(SizeMessage(*w));
}

}  // namespace

void ResizeClient(int width, int height) {
    // Outer size is the client size plus the current insets, with the top-left corner kept, and
    // the window leaves maximised or minimised. Example: 640 x 480 with a menu gives 656 x 538.
    UserResize([&](State&, Window& w) {
        const Rect in = Insets(w);
        w.placement = Placement::Normal;
        w.normal.right = w.normal.left + width + in.left + in.right;
        w.normal.bottom = w.normal.top + height + in.top + in.bottom;
    });
}

void Minimize() {
    UserResize([](State&, Window& w) {
        // The earlier placement is remembered only when leaving a non-minimised state, so
        // minimising twice still restores to, for example, Maximized.
        if (w.placement != Placement::Minimized) w.beforeMinimize = w.placement;
        w.placement = Placement::Minimized;
    });
}

void Restore() {
    UserResize([](State&, Window& w) {
        // Returns to the placement held before minimising. From any other placement nothing
        // changes, but Size is still queued.
        if (w.placement == Placement::Minimized) {
            w.placement = w.beforeMinimize;
            w.needsPaint = true;
        }
    });
}

const std::vector<std::string>& Titles() { return S().titles; }

bool MenuChecked(uint32_t id) {
    std::lock_guard lock(Lock());
    const Window* w = S().mainWindow;
    // Reads the window's own menu even while it is detached, so checks survive removal; unlike
    // MenuAttached, it does not look at destroyed.
    return w && w->ownMenu && w->ownMenu->checked.count(id) != 0;
}

bool MenuAttached() {
    std::lock_guard lock(Lock());
    const Window* w = S().mainWindow;
    return w && !w->destroyed && w->menu != nullptr;
}

bool Fullscreen() {
    std::lock_guard lock(Lock());
    const Window* w = S().mainWindow;
    // Fullscreen means only that the popup bit is set, whatever the placement.
    return w && (w->style & kPopupBit) != 0;
}

std::vector<std::string> Labels() {
    std::lock_guard lock(Lock());
    std::vector<std::string> out;
    for (const auto& p : S().windows)
        if (p->kind == WindowKind::Label && !p->destroyed) out.push_back(p->title);
    return out;
}

const std::vector<Msg>& DefaultedMessages() { return S().defaulted; }

}  // namespace headless
}  // namespace plat
