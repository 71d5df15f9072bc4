// What is drawn over a frame: compass marks, the recording mark and the info lines.
#pragma once

namespace quvarin {

// Writes the compass marks into the pixel buffer, uploads it into the memory bitmap, then
// writes the recording mark and the info lines onto the bitmap.
void DrawOverlay();

}  // namespace quvarin
