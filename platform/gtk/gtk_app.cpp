// The gtk backend's start-up, message queue and window-procedure calls.
//
// Our own messages wait in a FIFO that the GTK event handlers and the program post to; taking
// a message runs GTK's main loop until one is there. Paint is made when nothing is posted and
// the client area is invalid.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/gtk/gtk_input.h"
#include "platform/gtk/gtk_state.h"

namespace plat {
using namespace gtkb;

namespace {

// Set at static start-up, then set again by Init on the thread that calls it.
std::thread::id g_mainThread = std::this_thread::get_id();
std::atomic<bool> g_displayOpen{false};

// Guards g_queue. Post may run on any thread, while only the main thread takes messages out.
std::mutex g_queueLock;
std::deque<Message> g_queue;

HeldKeys g_held;

// Each thread has its own code: Fail sets it and LastErrorCode reads the calling thread's value.
thread_local uint32_t t_lastError = 0;

// Takes messages in the order they were posted.
bool TakePosted(Message& out) {
    std::lock_guard lock(g_queueLock);
    if (g_queue.empty()) return false;
    out = g_queue.front();
    g_queue.pop_front();
    return true;
}

bool AnyPosted() {
    std::lock_guard lock(g_queueLock);
    return !g_queue.empty();
}

// Returns the first main window in Windows() order that still needs a paint and can be seen. A
// window with zero width or height is never painted.
Window* PaintableWindow() {
    for (const auto& p : Windows()) {
        Window& w = *p;
        if (w.kind == WindowKind::Main && w.needsPaint && !w.destroyed && w.shown &&
            !w.iconified && w.clientW > 0 && w.clientH > 0 && gtk_widget_get_mapped(w.widget))
            return &w;
    }
    return nullptr;
}

// Handles what GTK has waiting, with a bound so that a steady stream cannot hold a frame back.
void PumpPendingEvents() {
    // A bound of 200 events, so a steady stream can't hold the frame back.
    for (int i = 0; i < 200 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

}  // namespace

namespace common {

void Fail(uint32_t code) { t_lastError = code; }

bool OnMainThread() { return std::this_thread::get_id() == g_mainThread; }

// This backend never refuses a thread and keeps no count of them.
bool RefuseThreadStart() { return false; }

void CountThreads(int) {}

}  // namespace common

namespace gtkb {

// A function-local static, built on first use.
std::vector<std::unique_ptr<Window>>& Windows() {
    static std::vector<std::unique_ptr<Window>> all;
    return all;
}

bool DisplayOpen() { return g_displayOpen.load(); }

// The pointer is only compared with the windows in the list, so it is dereferenced only after it
// matches one.
bool IsLive(const Window* w) {
    if (!w) return false;
    for (const auto& p : Windows())
        if (p.get() == w) return !p->destroyed;
    return false;
}

void Post(const Message& m) {
    {
        std::lock_guard lock(g_queueLock);
        g_queue.push_back(m);
    }
    // The main thread isn't blocked in GTK while it posts, so only other threads need to wake the
    // main context.
    if (!OnMainThread()) g_main_context_wakeup(nullptr);
}

}  // namespace gtkb

void Init(int argc, char** argv) {
    g_mainThread = std::this_thread::get_id();
    // Only the X11 backend of GDK is allowed. If it can't start, the process exits with code 1.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Cannot open the X display (is DISPLAY set?).\n");
        std::exit(1);
    }
    // The box source is attached before the display is marked open, so any thread that sees it
    // open finds the source ready.
    AttachBoxSource();
    g_displayOpen.store(true);
}

uint16_t KeyState(uint32_t keyCode) { return g_held.State(keyCode); }

// Takes no message out; it only handles GTK's waiting events and then looks.
bool PeekMessagePresent() {
    PumpPendingEvents();
    return AnyPosted() || PaintableWindow() != nullptr;
}

// Posted messages come before paints. A paint is made by clearing needsPaint, so each invalidation
// yields one Paint. Otherwise GetMessage blocks in GTK until an event arrives. It returns 0 only
// for Quit.
int GetMessage(Message& out) {
    for (;;) {
        if (TakePosted(out)) break;
        if (Window* w = PaintableWindow()) {
            w->needsPaint = false;
            out = {w, Msg::Paint, 0, 0};
            break;
        }
        gtk_main_iteration_do(TRUE);
    }
    // The held-key state sees every message that is returned, including paints.
    g_held.Note(out);
    return out.msg == Msg::Quit ? 0 : 1;
}

LResult DispatchMessage(const Message& m) {
    // A message whose window is null or dead, such as Quit, goes nowhere and returns 0.
    if (!IsLive(m.window) || !m.window->proc) return 0;
    return m.window->proc(m.window, m.msg, m.wParam, m.lParam);
}

// Calls the window procedure directly, without the queue. A dead window sets kErrInvalidWindow.
LResult SendMessage(Window* w, Msg msg, WParam wParam, LParam lParam) {
    if (!IsLive(w)) {
        Fail(kErrInvalidWindow);
        return 0;
    }
    return w->proc ? w->proc(w, msg, wParam, lParam) : 0;
}

void PostMessage(Window* w, Msg msg, WParam wParam, LParam lParam) {
    Post({w, msg, wParam, lParam});
}

void PostQuit(int exitCode) { Post({nullptr, Msg::Quit, static_cast<WParam>(exitCode), 0}); }

// F10 on a system key-down and Alt on its release both open the menu. Paint only marks the window
// valid.
LResult DefaultWindowProc(Window* w, Msg msg, WParam wParam, LParam) {
    switch (msg) {
        case Msg::Close: DestroyWindow(w); return 0;
        case Msg::SysKeyDown:
            if (wParam == key::F10) OpenMenuFromKeyboard(w);
            return 0;
        case Msg::SysKeyUp:
            if (wParam == key::Alt) OpenMenuFromKeyboard(w);
            return 0;
        case Msg::Paint:
            if (IsLive(w)) w->needsPaint = false;
            return 0;
        default: return 0;
    }
}

uint32_t LastErrorCode() { return t_lastError; }

}  // namespace plat
