#include "walkthrough/render/row_bands.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace quvarin {

namespace {

// Worker threads that live across calls; indices are handed out under the lock, so a worker
// late from one call can never take an index of the next.
class BandPool {
public:
    void Run(int32_t count, uint32_t helpers, void (*run)(void*, int32_t), void* arg) {
        std::unique_lock lock(mutex_);
        while (started_ < std::min(helpers, kMaxThreads)) {
            if (!plat::StartThread(Work, this)) break;
            ++started_;
        }
        run_ = run;
        arg_ = arg;
        count_ = count;
        next_ = done_ = 0;
        wake_.notify_all();
        TakeAll(lock);
        plat::WaitShowingBoxes(finished_, lock, [&] { return done_ == count_; });
    }

private:
    static void Work(void* p) {
        BandPool& pool = *static_cast<BandPool*>(p);
        std::unique_lock lock(pool.mutex_);
        for (;;) {
            pool.wake_.wait(lock, [&] { return pool.next_ < pool.count_; });
            pool.TakeAll(lock);
        }
    }
    void TakeAll(std::unique_lock<std::mutex>& lock) {
        while (next_ < count_) {
            const int32_t i = next_++;
            void (*run)(void*, int32_t) = run_;
            void* arg = arg_;
            lock.unlock();
            run(arg, i);
            lock.lock();
            if (++done_ == count_) finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable_any finished_;  // the caller shows a worker's fatal box meanwhile
    uint32_t started_ = 0;
    void (*run_)(void*, int32_t) = nullptr;
    void* arg_ = nullptr;
    int32_t count_ = 0, next_ = 0, done_ = 0;
};

}  // namespace

void RunBands(int32_t count, uint32_t helpers, void (*run)(void*, int32_t), void* arg) {
    static BandPool* pool = new BandPool;  // never destroyed: its workers wait to the exit
    pool->Run(count, helpers, run, arg);
}

}  // namespace quvarin
