#include "walkthrough/render/overlay.h"

#include "platform/platform.h"
#include "walkthrough/app/window.h"
#include "walkthrough/render/frame_buffers.h"

namespace quvarin {

void HighQualityExposure() {}

void DrawOverlay() { plat::UploadPixels(g_hDDBitmap, g_bmi, g_uXYbuf); }

}  // namespace quvarin
