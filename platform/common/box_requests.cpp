// Message boxes asked for on other threads than the main one: the main thread shows them and
// each asking thread waits until its own has been closed.
#include <string>
#include <vector>

#include "platform/common/backend_hooks.h"

namespace plat {

namespace {

struct Request {
    Window* owner;
    std::string text, caption;
    BoxIcon icon;
    bool closed;
};

// Never destroyed, so that a thread may still ask while the process ends.
struct Requests {
    std::mutex mutex;
    std::condition_variable closed;
    std::vector<Request*> waiting;
    std::stop_source asked;  // stopped once a request waits; a fresh one when they are taken
};
Requests& R() {
    static Requests* r = new Requests;
    return *r;
}

}  // namespace

namespace common {

void AskMainThreadForBox(Window* owner, const char* text, const char* caption, BoxIcon icon) {
    Requests& r = R();
    Request request{owner, text ? text : "", caption ? caption : "", icon, false};
    {
        std::lock_guard lock(r.mutex);
        r.waiting.push_back(&request);
        r.asked.request_stop();
    }
    WakeForBoxes();
    std::unique_lock lock(r.mutex);
    r.closed.wait(lock, [&] { return request.closed; });
}

}  // namespace common

std::stop_token BoxRequests() {
    if (!common::OnMainThread()) return {};
    std::lock_guard lock(R().mutex);
    return R().asked.get_token();
}

void ShowRequestedBoxes() {
    if (!common::OnMainThread()) return;
    Requests& r = R();
    std::vector<Request*> taken;
    {
        std::lock_guard lock(r.mutex);
        if (r.waiting.empty()) return;
        taken.swap(r.waiting);
        r.asked = std::stop_source();
    }
    for (Request* q : taken) {
        MessageBox(q->owner, q->text.c_str(), q->caption.c_str(), q->icon);
        {
            std::lock_guard lock(r.mutex);
            q->closed = true;
        }
        r.closed.notify_all();
    }
}

}  // namespace plat
