// What happens to a rendered frame between the renderer and the window.
#pragma once

namespace quvarin {

// Rewrites the pixel buffer from the floating-point frame with glare (when switched on).
void HighQualityExposure();
// Uploads the pixel buffer into the memory bitmap.
void DrawOverlay();

}  // namespace quvarin
