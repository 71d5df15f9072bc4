// When the process may lower its priority: only while it can raise it back again. An ordinary
// user (or root without CAP_SYS_NICE, as in many containers) who lowered it would stay low.
#pragma once
#include <cstdint>

namespace plat::common {

// What the system grants this process for raising its priority.
struct RaisePermission {
    bool capSysNice;     // CAP_SYS_NICE in the effective set
    uint64_t niceLimit;  // RLIMIT_NICE's soft value: nice values down to 20 - it; UINT64_MAX none
};

// True when the permission lets the process set its nice value to `nice`.
bool MayRaiseTo(int nice, const RaisePermission& p);

// Refuses to lower the priority when the way back to normal (nice 0) is not granted, and for
// good once the kernel refused a raise that the permission allowed (a permission that counts
// only inside a user namespace, for one).
class PriorityGuard {
public:
    bool MayLower(const RaisePermission& p) const { return !distrusted_ && MayRaiseTo(0, p); }
    // After a raise to `nice` was tried: `reached` tells whether the process got there.
    void NoteRaise(int nice, bool reached, const RaisePermission& p) {
        if (!reached && MayRaiseTo(nice, p)) distrusted_ = true;
    }

private:
    bool distrusted_ = false;
};

}  // namespace plat::common
