// The guard that keeps a focus loss from leaving the process at idle priority for good.
#include "platform/common/priority_guard.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using plat::common::MayRaiseTo;
using plat::common::PriorityGuard;
using plat::common::RaisePermission;

// Stands for no limit at all; the "unlimited" case below shows it allowing the lowest value, -20.
constexpr uint64_t kNoLimit = UINT64_MAX;

// Without the capability, a nice limit L lets the value go down to 20 - L: 20 reaches 0 and 19
// stops at 1, 25 reaches -5 and 24 stops at -4, and 40 reaches -20.
TEST(PriorityGuard, RaisingNeedsTheCapabilityOrANiceLimitThatReaches) {
    struct Case {
        const char* name;
        RaisePermission permission;
        int nice;
        bool may;
    };
    const Case cases[] = {
        {"capability", {true, 0}, -20, true},
        {"no capability, no limit (root in a container)", {false, 0}, 0, false},
        {"limit 20 reaches 0", {false, 20}, 0, true},
        {"limit 19 stops at 1", {false, 19}, 0, false},
        {"limit 25 reaches -5", {false, 25}, -5, true},
        {"limit 24 stops at -4", {false, 24}, -5, false},
        {"limit 40 reaches -20", {false, 40}, -20, true},
        {"unlimited", {false, kNoLimit}, -20, true},
    };
    // The case name follows each failure, so a failing row can be found in the output.
    for (const Case& c : cases) EXPECT_EQ(MayRaiseTo(c.nice, c.permission), c.may) << c.name;
}

// Lowering is allowed only while a later raise back to 0 looks possible, and a refused raise that
// the grant should have allowed closes that way for good.
TEST(PriorityGuard, LowersOnlyWhileTheWayBackIsOpen) {
    struct Case {
        const char* name;
        RaisePermission permission;
        int raisedTo;
        bool reached;
        bool mayLowerAfter;
    };
    const Case cases[] = {
        {"raise back works", {true, 0}, 0, true, true},
        {"granted raise refused: never again", {true, 0}, 0, false, false},
        {"granted by the limit, refused", {false, 20}, 0, false, false},
        {"a raise beyond the grant fails as expected", {false, 20}, -5, false, true},
        {"never granted", {false, 0}, 0, false, false},
    };
    for (const Case& c : cases) {
        PriorityGuard guard;
        // Before any raise, the answer equals whether a raise to 0 is permitted.
        EXPECT_EQ(guard.MayLower(c.permission), MayRaiseTo(0, c.permission)) << c.name;
        // A refused raise to -5 under limit 20 asks for more than the grant allows, so it leaves
        // lowering open; a refused raise to 0 does not.
        guard.NoteRaise(c.raisedTo, c.reached, c.permission);
        EXPECT_EQ(guard.MayLower(c.permission), c.mayLowerAfter) << c.name;
    }
}

}  // namespace
