// Fatal errors, the random generator and the shared numeric helpers of the walk-through.
#pragma once
#include <cstdint>

namespace quvarin {

// Shows "System Error %u. %s" in an error box captioned with the window title, then ends the
// process with 1 at once (no exit handlers or static destructors run). The code is the
// platform's last error; after a failing C library call, its errno is passed.
[[noreturn]] void SystemError(const char* text);
[[noreturn]] void SystemError(const char* text, uint32_t code);

struct Rand2State {
    uint32_t o;
    uint32_t s;
};

// 21-bit generator; one state per render thread.
inline uint32_t rand2(Rand2State& st) {
    if (st.o == 0) st.s = st.s * 21301u + 7u;
    st.o = st.o * 214013u + 2531011u;
    return (st.s + st.o) >> 11;
}

// Scales a rand2 draw to 0 .. 1 (exactly 1 / (2^21 - 1)).
inline constexpr double kRand2Scale = 4.768373855769089e-07;

inline constexpr unsigned kMaxThreads = 64;
extern Rand2State g_Rand2Seeds[kMaxThreads];
extern uint32_t g_uNumCPUs;

// pi in the widest floating type available.
inline long double Pi() { return 3.141592653589793238462643383279502884L; }

// Self-test of a generator scaled to 0 .. 1: within 1000 draws (and after more than 101) it
// must have hit below 0.01, between 0.5 and 0.51 and above 0.99, and never above 1.
template <class Draw>
bool Rand2SelfTest(Draw draw) {
    bool low = false, middle = false, high = false;
    for (int i = 0; i < 1000; ++i) {
        const double x = draw() * kRand2Scale;
        if (x < 0.01) low = true;
        if (x > 0.5 && x < 0.51) middle = true;
        if (x > 0.99) high = true;
        if (x > 1.0) return false;
        if (i > 100 && low && middle && high) return true;
    }
    return false;
}

// Ends the program through SystemError when the generator fails its self-test.
template <class Draw>
void CheckRand2(Draw draw) {
    if (!Rand2SelfTest(draw)) SystemError("L3353 rand2() check failure.");
}

// The fixed start state of the start-up self-test.
inline constexpr Rand2State kRand2SelfTestState = {0x2545F491u, 0x6A09E667u};

}  // namespace quvarin
