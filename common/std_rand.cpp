/*
 * Keeps one minstd generator for the whole process; StdRand keeps only the low 15 bits of each
 * draw.
 */
#include "common/std_rand.h"

#include <random>

namespace common {

namespace {

std::minstd_rand g_StdRand;

}  // namespace

void SeedStdRand(uint32_t seed) { g_StdRand.seed(seed); }

uint32_t StdRand() { return static_cast<uint32_t>(g_StdRand() & 0x7FFF); }

}  // namespace common
