// Headless clock, processor and priority settings, pointer, dialogs and sounds (recorded),
// last-error codes, and Reset.
#include <xmmintrin.h>

#include <cstdio>

#include "platform/headless/headless_state.h"

namespace plat {
using namespace headless::internal;

namespace {

// Both bits are OR-ed into MXCSR by FlushDenormalsToZero and masked out again by Reset.
constexpr unsigned kDenormalBits = 0x8040;  // MXCSR flush-to-zero and denormals-are-zero
constexpr uint16_t kExtendedPrecision = 0x0300;  // x87 precision control: 64 bits

// The main thread is whichever thread last ran SetMainThread (through Init or Reset); before that,
// it is the thread that initialised this static.
std::atomic<std::thread::id> g_mainThread{std::this_thread::get_id()};
// Each error is tagged with the generation current when it was set. ClearErrors bumps the
// generation, so every thread's stored error reads as 0 without touching other threads'
// thread_local storage. Counting starts at 1, so a thread that has never failed (generation 0) can
// never match.
std::atomic<uint64_t> g_errorGeneration{1};
std::atomic<bool> g_printBoxes{false};  // kept across Reset

struct ThreadError {
    uint64_t generation = 0;
    uint32_t code = 0;
};
// Per thread, so one thread's failure never shows up in another thread's LastErrorCode.
thread_local ThreadError t_error;

// The tick hook has its own lock so that a render thread's clock reading never waits for a
// long drawing call.
std::mutex& HookLock() {
    static std::mutex m;
    return m;
}
// Guarded by HookLock rather than Lock.
std::function<void()>& TickHook() {
    static std::function<void()> hook;
    return hook;
}

// Called while a message box is open (main thread only).
std::function<void()>& BoxHook() {
    static std::function<void()> hook;
    return hook;
}

// Clamps to the screen first, then to the confinement rectangle, whose right and bottom edges are
// exclusive. Example: on a 1920 x 1080 screen, (2500, -3) becomes (1919, 0), and a confinement of
// {100, 100, 200, 200} then makes it (199, 100).
Point ClampCursor(const State& s, Point p) {
    p.x = std::clamp(p.x, 0, std::max(0, s.screenW - 1));
    p.y = std::clamp(p.y, 0, std::max(0, s.screenH - 1));
    // An empty or inverted rectangle would give clamp a low bound above its high bound, so such a
    // confinement is ignored.
    if (s.confined && s.confine.right > s.confine.left && s.confine.bottom > s.confine.top) {
        p.x = std::clamp(p.x, s.confine.left, s.confine.right - 1);
        p.y = std::clamp(p.y, s.confine.top, s.confine.bottom - 1);
    }
    return p;
}

}  // namespace

namespace headless::internal {

std::mutex& Lock() {
    static std::mutex m;
    return m;
}

State& S() {
    static State s;
    return s;
}

std::atomic<uint32_t>& Tick() {
    static std::atomic<uint32_t> tick{0};
    return tick;
}

std::atomic<uint16_t>* Keys() {
    static std::atomic<uint16_t> keys[256];
    return keys;
}

void SetMainThread() { g_mainThread.store(std::this_thread::get_id()); }

void ClearErrors() { g_errorGeneration.fetch_add(1); }

}  // namespace headless::internal

namespace common {

bool OnMainThread() { return std::this_thread::get_id() == g_mainThread.load(); }

// Returns true (refuse) when the budget is 0. A positive budget is spent one start at a time, and
// -1 never runs out. Example: after FailThreadStartsAfter(2), the budget goes 2 to 1, then 1 to 0,
// and the third call is refused.
bool RefuseThreadStart() {
    std::lock_guard lock(Lock());
    int& left = S().threadStartsLeft;
    if (left == 0) return true;
    if (left > 0) --left;
    return false;
}

void CountThreads(int change) {
    std::lock_guard lock(Lock());
    S().unjoinedThreads += change;
}

void Fail(uint32_t code) {
    t_error.generation = g_errorGeneration.load();
    t_error.code = code;
}

// The main thread shows other threads' boxes when it takes messages or waits for threads.
void WakeForBoxes() {}

}  // namespace common

// ---- dialogs, sound ----------------------------------------------------------------------

void MessageBox(Window* owner, const char* text, const char* caption, BoxIcon icon) {
    // Off the main thread, the box is handed to the main thread, which records and opens it when
    // it takes messages or waits for threads.
    if (!OnMainThread()) {
        AskMainThreadForBox(owner, text, caption, icon);
        return;
    }
    {
        // Recording and printing happen under the lock. The hook runs after the lock is released,
        // so it may call back into the backend without blocking on this non-recursive mutex.
        std::lock_guard lock(Lock());
        S().boxes.push_back({text ? text : "", caption ? caption : "", icon});
        if (g_printBoxes.load()) {
            static const char* const kIcons[] = {"none", "error", "information"};
            std::fprintf(stderr, "[%s] caption \"%s\" icon %s\n", S().boxes.back().text.c_str(),
                         S().boxes.back().caption.c_str(), kIcons[static_cast<int>(icon)]);
        }
    }
    if (BoxHook()) BoxHook()();
}

void MessageBeep() {
    std::lock_guard lock(Lock());
    ++S().beeps;
}

void Beep(unsigned frequencyHz, unsigned durationMs) {
    std::lock_guard lock(Lock());
    S().tones.emplace_back(frequencyHz, durationMs);
}

void PlayWave(const char* fileName) {
    std::lock_guard lock(Lock());
    if (fileName) S().sounds.emplace_back(fileName);
}

// ---- pointer -----------------------------------------------------------------------------

Point GetCursorPos() { return Read(&State::cursor); }

void SetCursorPos(int x, int y) {
    std::lock_guard lock(Lock());
    S().cursor = ClampCursor(S(), {x, y});
}

void ConfineCursor(const Rect* r) {
    std::lock_guard lock(Lock());
    State& s = S();
    s.confined = r != nullptr;
    if (r) s.confine = *r;
    s.cursor = ClampCursor(s, s.cursor);
}

void ShowCursor(bool show) {
    std::lock_guard lock(Lock());
    S().cursorShow += show ? 1 : -1;
}

// ---- system ------------------------------------------------------------------------------

uint32_t TickCount() {
    // The hook is copied under HookLock and called unlocked, so it may replace itself or read
    // state. The clock is read after the hook, so an advance made by the hook is seen.
    std::function<void()> hook;
    {
        std::lock_guard lock(HookLock());
        hook = TickHook();
    }
    if (hook) hook();
    return Tick().load();
}

// Advances the clock instead of waiting, so timed loops finish at once; the total is kept for
// SleptMs.
void Sleep(uint32_t ms) {
    Tick().fetch_add(ms);
    std::lock_guard lock(Lock());
    S().slept += ms;
}

unsigned ProcessorCount() { return Read(&State::processors); }

void SetPriority(Priority p) { Write(&State::priority, p); }

void FlushDenormalsToZero() {
    // Changes only the calling thread's MXCSR; the recorded flag tells Reset to clear the bits
    // again.
    _mm_setcsr(_mm_getcsr() | kDenormalBits);
    std::lock_guard lock(Lock());
    S().denormalsFlushed = true;
}

void BeginTimerPeriod(unsigned ms) { Write(&State::timerPeriod, ms); }

// Only the period currently in effect is ended; ending any other period leaves it in place.
void EndTimerPeriod(unsigned ms) {
    std::lock_guard lock(Lock());
    if (S().timerPeriod == ms) S().timerPeriod = 0;
}

uint32_t LastErrorCode() {
    // An error set before the last ClearErrors carries an older generation and reads as 0.
    return t_error.generation == g_errorGeneration.load() ? t_error.code : 0;
}

void Init(int, char**) { SetMainThread(); }

// ---- controls ----------------------------------------------------------------------------

namespace headless {

// Whether denormals were flushed is read before the whole State is replaced by a default one,
// which wipes that flag.
void Reset() {
    SetTickHook(nullptr);
    SetBoxHook(nullptr);
    ForgetAll();
    bool flushed = false;
    {
        std::lock_guard lock(Lock());
        flushed = S().denormalsFlushed;
        S() = State{};
    }
    // The bits are cleared only if FlushDenormalsToZero ran since the last Reset, and only on the
    // calling thread.
    if (flushed) _mm_setcsr(_mm_getcsr() & ~kDenormalBits);
    uint16_t cw;
    // Reads the x87 control word and sets precision control back to extended, undoing
    // SetDoublePrecision on this thread.
    asm volatile("fnstcw %0" : "=m"(cw));
    cw |= kExtendedPrecision;
    asm volatile("fldcw %0" : : "m"(cw));
    Tick().store(0);
    for (int k = 0; k < 256; ++k) Keys()[k].store(0);
    ClearErrors();
    // The thread that calls Reset becomes the main thread.
    SetMainThread();
}

void SetTick(uint32_t ms) { Tick().store(ms); }
void AdvanceTick(uint32_t ms) { Tick().fetch_add(ms); }

uint32_t SleptMs() { return Read(&State::slept); }

void SetTickHook(std::function<void()> hook) {
    std::lock_guard lock(HookLock());
    TickHook() = std::move(hook);
}

void SetBoxHook(std::function<void()> hook) { BoxHook() = std::move(hook); }

void SetProcessorCount(unsigned n) { Write(&State::processors, n); }
// false restores the unlimited budget (-1); true sets it to 0.
void FailThreadStarts(bool fail) { Write(&State::threadStartsLeft, fail ? 0 : -1); }
void FailThreadStartsAfter(unsigned started) {
    Write(&State::threadStartsLeft, static_cast<int>(started));
}
int UnjoinedThreads() { return Read(&State::unjoinedThreads); }

void SetScreenSize(int width, int height) {
    std::lock_guard lock(Lock());
    S().screenW = width;
    S().screenH = height;
}

void SetCursor(int x, int y) {
    std::lock_guard lock(Lock());
    S().cursor = ClampCursor(S(), {x, y});
}

void PrintBoxes(bool on) { g_printBoxes.store(on); }

const std::vector<Box>& Boxes() { return S().boxes; }

unsigned MessageBeeps() { return Read(&State::beeps); }

const std::vector<std::pair<unsigned, unsigned>>& Tones() { return S().tones; }
const std::vector<std::string>& Sounds() { return S().sounds; }

int CursorShowCount() { return Read(&State::cursorShow); }
bool CursorConfined() { return Read(&State::confined); }
Priority CurrentPriority() { return Read(&State::priority); }
bool DenormalsFlushed() { return Read(&State::denormalsFlushed); }
unsigned TimerPeriod() { return Read(&State::timerPeriod); }

}  // namespace headless
}  // namespace plat
