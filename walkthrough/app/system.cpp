/*
 * Holds the render threads' generator states and processor count, and sends both SystemError forms
 * to the shared error box with the window title.
 */
#include "walkthrough/app/system.h"

#include "common/window_routines.h"
#include "platform/platform.h"
#include "walkthrough/app/window.h"

namespace quvarin {

Rand2State g_Rand2Seeds[kMaxThreads];
uint32_t g_uNumCPUs = 0;

void SystemError(const char* text) { SystemError(text, plat::LastErrorCode()); }

void SystemError(const char* text, uint32_t code) {
    common::SystemErrorBox(g_hWnd, kTitle, text, code);
}

}  // namespace quvarin
