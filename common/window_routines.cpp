#include "common/window_routines.h"

#include <cstring>

namespace common {

void InitDC(const WindowRefs& refs) {
    std::memset(&refs.header, 0, sizeof refs.header);
    refs.header.size = sizeof(plat::BitmapHeader);
    refs.header.planes = 1;
    refs.header.bitCount = 32;
    refs.header.compression = plat::kCompressionRgb;
    refs.dc = plat::GetWindowContext(refs.wnd);
    refs.memDC = plat::CreateMemoryContext(refs.dc);
}

void EraseWindow(plat::Window* w) {
    plat::Context* dc = plat::GetWholeWindowContext(w);
    const plat::Rect r = plat::GetWindowRect(w);
    plat::FillWindowColour(dc, {0, 0, r.right - r.left, r.bottom - r.top});
    plat::ReleaseContext(w, dc);
}

}  // namespace common
