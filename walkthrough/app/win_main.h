// Program entry and main loop of the walk-through.
#pragma once

namespace quvarin {

// Checks the random generator, opens the window, runs the main loop; returns the exit code.
int WinMain();
// One frame: timing, movement, scene, render, presentation.
void ComputeFrame();

}  // namespace quvarin
