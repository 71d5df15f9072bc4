// Entry and main loop of the test walk-through.
#pragma once

namespace testwalk {

// Opens the window, runs the message and frame loop; returns the exit code.
int WinMain();

}  // namespace testwalk
