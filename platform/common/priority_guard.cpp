/*
 * Allows any nice value with CAP_SYS_NICE or unlimited RLIMIT_NICE; otherwise limit 20 allows nice
 * 0 upward.
 */
#include "platform/common/priority_guard.h"

#include <cstdint>

namespace plat::common {

bool MayRaiseTo(int nice, const RaisePermission& p) {
    if (p.capSysNice || p.niceLimit == UINT64_MAX) return true;
    return 20 - static_cast<int64_t>(p.niceLimit) <= nice;
}

}  // namespace plat::common
