// Message boxes asked for on other threads than the main one: the main thread shows them and
// each asking thread waits until its own has been closed. Asking allocates nothing, as the
// box often reports that memory ran out.
#include "platform/common/backend_hooks.h"

namespace plat {

namespace {

// On the asking thread's stack, which waits until the box is closed.
struct Request {
    Window* owner;
    const char* text;
    const char* caption;
    BoxIcon icon;
    bool closed;
    Request* next;
};

struct Requests {
    std::mutex mutex;
    std::condition_variable closed;
    Request* waiting = nullptr;  // the latest first
    std::stop_source asked;      // stopped once a request waits; a fresh one when they are taken
};
// Made at start-up and never destroyed: a thread may ask at any time, even while the process
// ends.
Requests* const g_requests = new Requests;

}  // namespace

namespace common {

void AskMainThreadForBox(Window* owner, const char* text, const char* caption, BoxIcon icon) {
    Requests& r = *g_requests;
    Request request{owner, text ? text : "", caption ? caption : "", icon, false, nullptr};
    {
        std::lock_guard lock(r.mutex);
        request.next = r.waiting;
        r.waiting = &request;
        r.asked.request_stop();
    }
    WakeForBoxes();
    std::unique_lock lock(r.mutex);
    r.closed.wait(lock, [&] { return request.closed; });
}

}  // namespace common

std::stop_token BoxRequests() {
    if (!common::OnMainThread()) return {};
    std::lock_guard lock(g_requests->mutex);
    return g_requests->asked.get_token();
}

void ShowRequestedBoxes() {
    if (!common::OnMainThread()) return;
    Requests& r = *g_requests;
    Request* taken = nullptr;
    {
        std::lock_guard lock(r.mutex);
        if (!r.waiting) return;
        // Oldest first.
        while (Request* q = r.waiting) {
            r.waiting = q->next;
            q->next = taken;
            taken = q;
        }
        r.asked = std::stop_source();
    }
    while (Request* q = taken) {
        taken = q->next;
        MessageBox(q->owner, q->text, q->caption, q->icon);
        {
            std::lock_guard lock(r.mutex);
            q->closed = true;
        }
        r.closed.notify_all();
    }
}

}  // namespace plat
