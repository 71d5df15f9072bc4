// What the gtk backend's sound thread has done, for its tests.
#pragma once
#include <cstddef>

namespace plat::gtkb {

struct SoundStatus {
    bool deviceOpen = false;
    unsigned wavesStarted = 0;   // waves handed to the mixer
    size_t lastWaveSamples = 0;  // device samples of the last of them
};

// Waits until the sound thread, once started, has opened the device or failed to, and has
// handled every wave request made so far.
SoundStatus SettledSound();

}  // namespace plat::gtkb
