// The x87 unit's precision control, the same on every backend.
#include <cstdint>

#include "platform/platform.h"

namespace plat {

void SetDoublePrecision() {
    constexpr uint16_t kPrecisionField = 0x0300, kDoublePrecision = 0x0200;
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    cw = static_cast<uint16_t>((cw & ~kPrecisionField) | kDoublePrecision);
    asm volatile("fldcw %0" : : "m"(cw));
}

}  // namespace plat
