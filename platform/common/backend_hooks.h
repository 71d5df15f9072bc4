// What each backend supplies to the code that both backends share (platform/common). Every
// backend library defines these functions once; the shared sources are built into each.
#pragma once
#include <cstdint>
#include <mutex>

#include "platform/common/pixel_stretch.h"
#include "platform/platform.h"

namespace plat::common {

// Last-error codes.
enum : uint32_t {
    kErrInvalidHandle = 6,
    kErrNoMemory = 8,
    kErrInvalidParameter = 87,
    kErrInvalidWindow = 1400,
    kErrNoClass = 1407,
    kErrClassExists = 1410,
};
// Sets the calling thread's last-error code.
void Fail(uint32_t code);

bool OnMainThread();

// True when StartThread must fail (a test's choice; never in a real backend).
bool RefuseThreadStart();
// Called after StartThread started a thread (+1) and after JoinThread joined one (-1).
void CountThreads(int change);

// Another thread's MessageBox: hands the box to the main thread and returns when it has been
// closed (box_requests.cpp).
void AskMainThreadForBox(Window* owner, const char* text, const char* caption, BoxIcon icon);
// Called on the asking thread after a box was handed over: makes a main thread that is in its
// message loop show it soon.
void WakeForBoxes();

// Frame insets of a window: its outer rectangle less these is the client area.
Rect Insets(const Window& w);

// Guards the surfaces, contexts and pending copies; the backend may guard more with it.
std::mutex& DrawingLock();

// Called with the drawing lock held; none of them takes it.
// True when the window may have a client or whole-window context.
bool DrawableWindow(Window* w);
// BeginPaint: the window's client area is valid again.
void Validate(Window* w);
// The window's client picture; false when it has none now.
bool ClientPixels(Window* w, pixels::Image& out);
// True when threads other than the main one may read and write window pixels under the
// drawing lock. Otherwise, on such a thread, fills do nothing, stretched copies from a window
// do nothing, and copies from memory into a window wait for PresentPending unchecked.
bool WindowPixelsOnAnyThread();

// Called without the drawing lock after a window's client pixels changed in `r` (client
// coordinates): by a stretched copy (`copy`, always on the main thread) or by a fill.
void WindowPixelsChanged(Window* w, const Rect& r, bool copy);

}  // namespace plat::common
