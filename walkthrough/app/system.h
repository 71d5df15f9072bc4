// Fatal errors, the random generator and the shared numeric helpers of the walk-through.
#pragma once
#include <cstdint>

namespace quvarin {

// Shows "System Error %u. %s" in an error box captioned with the window title, exits with 1.
[[noreturn]] void SystemError(const char* text);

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

// Runs the self-test of rand2 from the given state; true when it passes.
bool Rand2SelfTest(Rand2State state);

}  // namespace quvarin
