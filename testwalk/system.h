// The test walk-through's fatal errors, render-thread count and floating-point precision.
#pragma once
#include <cstdint>

namespace testwalk {

inline constexpr uint32_t kMaxThreads = 64;
extern uint32_t g_uNumCPUs;  // render threads: the processor count, at most 64

// Shows "System Error %u. %s" in an error box captioned "Zarnuk 3D test", exits with 1. The
// code is the platform's last error; after a failing C library call, its errno is passed.
[[noreturn]] void SystemError(const char* text);
[[noreturn]] void SystemError(const char* text, uint32_t code);

// In the x87 builds, the calling thread's x87 unit rounds its results to double precision, as
// SSE2 arithmetic does (a new thread starts at extended precision); nothing in the others.
void UseDoublePrecision();

}  // namespace testwalk
