// Render threads with a small stack: the system's cache of freed stacks then holds a whole
// frame's worth, so starting them every frame costs no fresh mappings. Each starts in the
// default floating-point mode, not in its starter's (no flush-to-zero, rounding to nearest).
// A join waits for the thread's end as a WaitShowingBoxes, so the main thread shows the fatal box
// of the thread that it joins.
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cfenv>
#include <new>

#include "platform/common/backend_hooks.h"
#include "platform/platform.h"

namespace plat {

struct Thread {
    pthread_t id;
    void (*fn)(void*);
    void* arg;
    bool ended;  // fn has returned (under Ends().mutex)
};

namespace {

constexpr size_t kStackBytes = size_t{1} << 20;

// Made at start-up, so that no thread allocates when it ends, and never destroyed: threads
// may end while the process exits.
struct ThreadEnds {
    std::mutex mutex;
    std::condition_variable_any ended;
};
ThreadEnds* const g_ends = new ThreadEnds;
ThreadEnds& Ends() { return *g_ends; }

void* Run(void* p) {
    Thread* t = static_cast<Thread*>(p);
    std::fesetenv(FE_DFL_ENV);
    t->fn(t->arg);
    {
        std::lock_guard lock(Ends().mutex);
        t->ended = true;
    }
    Ends().ended.notify_all();
    return nullptr;
}

}  // namespace

Thread* StartThread(void (*fn)(void*), void* arg) {
    if (common::RefuseThreadStart()) {
        common::Fail(common::kErrNoMemory);
        return nullptr;
    }
    Thread* t = new (std::nothrow) Thread{{}, fn, arg, false};
    if (!t) {
        common::Fail(common::kErrNoMemory);
        return nullptr;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackBytes);
    const int rc = pthread_create(&t->id, &attr, Run, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete t;
        common::Fail(rc == EAGAIN ? common::kErrNoMemory : common::kErrInvalidParameter);
        return nullptr;
    }
    common::CountThreads(1);
    return t;
}

bool JoinThread(Thread* t) {
    if (t) {
        std::unique_lock lock(Ends().mutex);
        WaitShowingBoxes(Ends().ended, lock, [&] { return t->ended; });
    }
    if (!t || pthread_join(t->id, nullptr) != 0) {
        common::Fail(common::kErrInvalidHandle);
        return false;
    }
    delete t;
    common::CountThreads(-1);
    return true;
}

uint64_t ThreadCpuNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace plat
