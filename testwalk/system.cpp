/*
 * Shows fatal errors with the platform's last error code in a box on the main window. It also sets
 * the x87 unit to double-precision rounding, but only in x87 builds.
 */
#include "testwalk/system.h"

#include "common/window_routines.h"
#include "platform/platform.h"
#include "testwalk/variant.h"
#include "testwalk/window.h"

namespace testwalk {

uint32_t g_uNumCPUs = 0;

void SystemError(const char* text) { SystemError(text, plat::LastErrorCode()); }

void SystemError(const char* text, uint32_t code) {
    common::SystemErrorBox(g_hWnd, kTitle, text, code);
}

void UseDoublePrecision() {
    if constexpr (kVariant.x87) plat::SetDoublePrecision();
}

}  // namespace testwalk
