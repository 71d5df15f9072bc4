// The standard generator of both programs: seeded with the tick count at start-up, each draw
// 15 bits wide (0 .. 32767), whatever the C library's rand would give.
#pragma once
#include <cstdint>

namespace common {

void SeedStdRand(uint32_t seed);
uint32_t StdRand();

}  // namespace common
