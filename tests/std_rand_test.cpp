// The 15-bit standard generator: x' = 48271 x mod (2^31 - 1), each draw the low 15 bits of x.
#include <gtest/gtest.h>

#include <vector>

#include "common/std_rand.h"

namespace {

TEST(StdRand, DrawsFollowTheRecurrence) {
    struct Case {
        uint32_t seed;
        std::vector<uint32_t> draws;  // worked by hand from the recurrence
    };
    const Case cases[] = {
        // x = 48271, 182605794, 1291394886, 1914720637, 2078669041
        {1, {15503, 22498, 8006, 20861, 30961}},
        // x = 1478492459 and 1113129260: the high bits are dropped
        {30629, {299}},
        {23060, {300}},
    };
    for (const Case& c : cases) {
        common::SeedStdRand(c.seed);
        std::vector<uint32_t> got;
        for (size_t i = 0; i < c.draws.size(); ++i) got.push_back(common::StdRand());
        EXPECT_EQ(got, c.draws) << "seed " << c.seed;
    }
}

}  // namespace
