/*
 * Holds the shared window routines that are not templates: context set-up, the wheel's walk state,
 * the full-window erase and the fatal error box.
 */
#include "common/window_routines.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace common {

void InitDC(const WindowRefs& refs) {
    std::memset(&refs.header, 0, sizeof refs.header);
    refs.header.size = sizeof(plat::BitmapHeader);
    refs.header.planes = 1;
    refs.header.bitCount = 32;
    refs.header.compression = plat::kCompressionRgb;
    // refs is const but its members are references, so these handles land in the caller's own
    // variables.
    refs.dc = plat::GetWindowContext(refs.wnd);
    refs.memDC = plat::CreateMemoryContext(refs.dc);
}

// Example: while walking forward, a delta of -201 stops the walk; from rest, 2201 starts it, but
// 2200 does not.
void WheelWalk(int32_t& forward, int32_t delta) {
    if (forward > 0) {
        if (delta < -200) forward = 0;
    } else if (forward < 0) {
        if (delta > 200) forward = 0;
    } else if (delta > 2200) {
        forward = 1;
    } else if (delta < -2200) {
        forward = -1;
    }
}

void EraseWindow(plat::Window* w) {
    plat::Context* dc = plat::GetWholeWindowContext(w);
    const plat::Rect r = plat::GetWindowRect(w);
    plat::FillWindowColour(dc, {0, 0, r.right - r.left, r.bottom - r.top});
    plat::ReleaseContext(w, dc);
}

void SystemErrorBox(plat::Window* w, const char* caption, const char* text, uint32_t code) {
    char message[200];
    // snprintf cuts the message at 199 characters plus the terminator.
    std::snprintf(message, sizeof message, "System Error %u. %s", code, text);
    plat::MessageBox(w, message, caption, plat::BoxIcon::Error);
    std::_Exit(1);
}

}  // namespace common
