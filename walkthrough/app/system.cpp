#include "walkthrough/app/system.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "walkthrough/app/window.h"

namespace quvarin {

Rand2State g_Rand2Seeds[kMaxThreads];
uint32_t g_uNumCPUs = 0;

void SystemError(const char* text) { SystemError(text, plat::LastErrorCode()); }

void SystemError(const char* text, uint32_t code) {
    char message[200];
    std::snprintf(message, sizeof message, "System Error %u. %s", code, text);
    plat::MessageBox(g_hWnd, message, kTitle, plat::BoxIcon::Error);
    // Render threads may still run: no static destructor may pull their data away.
    std::_Exit(1);
}

}  // namespace quvarin
