#include "testwalk/system.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "testwalk/variant.h"
#include "testwalk/window.h"

namespace testwalk {

uint32_t g_uNumCPUs = 0;

void SystemError(const char* text) { SystemError(text, plat::LastErrorCode()); }

void SystemError(const char* text, uint32_t code) {
    char message[200];
    std::snprintf(message, sizeof message, "System Error %u. %s", code, text);
    plat::MessageBox(g_hWnd, message, kTitle, plat::BoxIcon::Error);
    // Render threads may still run: end without static destructors.
    std::_Exit(1);
}

void UseDoublePrecision() {
    if constexpr (kVariant.x87) plat::SetDoublePrecision();
}

}  // namespace testwalk
