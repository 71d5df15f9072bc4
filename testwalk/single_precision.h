// Values the program holds in single precision.
#pragma once
#include <cfloat>
#include <type_traits>

namespace testwalk {

// Rounds to single precision and widens back to double, also where float arithmetic runs in the
// x87 unit's wider registers: there a store to memory rounds it.
constexpr double Single(float v) {
    if (std::is_constant_evaluated() || FLT_EVAL_METHOD == 0) return v;
    volatile float stored = v;
    return stored;
}

}  // namespace testwalk
