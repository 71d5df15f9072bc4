// gtk pointer (position, warp, confinement by clamping, hiding) and the system services:
// clock, sleep, processors, priority, floating-point control, timer period.
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cerrno>
#include <ctime>
#include <thread>

#include "platform/common/priority_guard.h"
#include "platform/gtk/gtk_placement.h"
#include "platform/gtk/gtk_state.h"

namespace plat {
using namespace gtkb;

namespace {

constexpr unsigned kDenormalBits = 0x8040;  // MXCSR flush-to-zero and denormals-are-zero

// The confinement state is shared by ConfineCursor, SetCursorPos and KeepPointerConfined.
// g_confine is in the layer's screen coordinates, with right and bottom exclusive.
bool g_confined = false;
Rect g_confine{0, 0, 0, 0};
// Show counter: the cursor is hidden while it is below zero.
int g_cursorShow = 0;

GdkDevice* Pointer() {
    GdkDisplay* d = gdk_display_get_default();
    GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// An empty or inverted rectangle confines nothing. With {0, 0, 640, 480}, the point (700, -5)
// becomes (639, 0).
Point Clamped(Point p) {
    if (!g_confined || g_confine.right <= g_confine.left || g_confine.bottom <= g_confine.top)
        return p;
    return {std::clamp(p.x, g_confine.left, g_confine.right - 1),
            std::clamp(p.y, g_confine.top, g_confine.bottom - 1)};
}

// To a point in the layer's screen coordinates. The warp is sent at once: left in the output
// buffer until the frame's drawing flushes it, it would undo every motion made meanwhile.
void Warp(GdkDevice* device, Point p) {
    if (!device) return;
    const Point root = ToRoot(p, PrimaryOrigin());
    GdkDisplay* display = gdk_device_get_display(device);
    gdk_device_warp(device, gdk_display_get_default_screen(display), root.x, root.y);
    gdk_display_flush(display);
}

}  // namespace

namespace gtkb {

void KeepPointerConfined(GdkDevice* device) {
    // Only mouse-source devices are held in, and a warp happens only when clamping moved the
    // point.
    if (!g_confined || !device || gdk_device_get_source(device) != GDK_SOURCE_MOUSE) return;
    const Point now = GetCursorPos();
    const Point inside = Clamped(now);
    if (inside.x != now.x || inside.y != now.y) Warp(device, inside);
}

void ApplyCursor(Window* w) {
    if (!IsLive(w) || !w->area) return;
    GdkWindow* g = gtk_widget_get_window(w->area);
    if (!g) return;
    // A null cursor makes the window use its parent's cursor again. gdk_window_set_cursor keeps
    // its own reference, so ours is dropped right after.
    GdkCursor* blank = g_cursorShow < 0
                           ? gdk_cursor_new_for_display(gdk_window_get_display(g), GDK_BLANK_CURSOR)
                           : nullptr;
    gdk_window_set_cursor(g, blank);
    if (blank) g_object_unref(blank);
}

}  // namespace gtkb

// ---- pointer -----------------------------------------------------------------------------

Point GetCursorPos() {
    GdkDevice* device = Pointer();
    if (!device) return {0, 0};
    Point root{0, 0};
    gdk_device_get_position(device, nullptr, &root.x, &root.y);
    return FromRoot(root, PrimaryOrigin());
}

// The target is clamped first, so a warp cannot leave the confinement rectangle.
void SetCursorPos(int x, int y) { Warp(Pointer(), Clamped({x, y})); }

void ConfineCursor(const Rect* r) {
    // Null lifts confinement; a rectangle is copied and applied to the pointer at once.
    g_confined = r != nullptr;
    if (r) g_confine = *r;
    KeepPointerConfined(Pointer());
}

void ShowCursor(bool show) {
    const bool hiddenBefore = g_cursorShow < 0;
    g_cursorShow += show ? 1 : -1;
    // Windows are updated only when the counter crosses zero. Starting from 0, the sequence hide,
    // hide, show, show changes the cursor on the first and last calls only.
    if (hiddenBefore == (g_cursorShow < 0)) return;
    for (const auto& w : Windows())
        if (w->kind == WindowKind::Main && !w->destroyed) ApplyCursor(w.get());
}

// ---- system ------------------------------------------------------------------------------

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // These are monotonic-clock milliseconds cut to 32 bits, so the count wraps about every 49.7
    // days.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void Sleep(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    // nanosleep writes the remaining time back into ts, so a sleep cut short by a signal resumes
    // for just the rest. A request of 1500 ms starts as {1, 500000000}.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// hardware_concurrency may report 0 when the count is unknown, so at least 1 is returned.
unsigned ProcessorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

namespace {

common::PriorityGuard g_priorityGuard;

common::RaisePermission CurrentRaisePermission() {
    common::RaisePermission p{false, 0};
    // Version 3 capability data comes as two 32-bit words, and CAP_SYS_NICE is found by its word
    // and bit. A failing call leaves capSysNice false, and a failing getrlimit leaves niceLimit 0.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) == 0)
        p.capSysNice = (data[CAP_SYS_NICE / 32].effective >> (CAP_SYS_NICE % 32)) & 1u;
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) == 0)
        p.niceLimit = limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : limit.rlim_cur;
    return p;
}

int CurrentNice() {
    // getpriority can legitimately return -1, so errno is cleared first and alone signals failure;
    // a failure reads as 0.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? nice : 0;
}

}  // namespace

void SetPriority(Priority p) {
    const int nice = p == Priority::Idle ? 19 : p == Priority::AboveNormal ? -5 : 0;
    const common::RaisePermission permission = CurrentRaisePermission();
    // Lowering to Idle is skipped when the guard's MayLower refuses for the current permission.
    if (p == Priority::Idle && !g_priorityGuard.MayLower(permission)) return;
    // A raise is judged against the nice value before the change, and the guard then learns
    // whether the new value took effect. From 0, AboveNormal counts as a raise to -5.
    const bool raise = nice < CurrentNice();
    setpriority(PRIO_PROCESS, 0, nice);  // a raise without permission fails; that is ignored
    if (raise) g_priorityGuard.NoteRaise(nice, CurrentNice() == nice, permission);
}

// The bits are ORed into the calling thread's MXCSR, leaving its other settings as they were.
void FlushDenormalsToZero() { _mm_setcsr(_mm_getcsr() | kDenormalBits); }

// This backend has no timer period to set, so both calls do nothing.
void BeginTimerPeriod(unsigned) {}
void EndTimerPeriod(unsigned) {}

}  // namespace plat
