// What the gtk backend's sound thread has done, for its tests.
#pragma once
#include <chrono>
#include <cstddef>
#include <optional>

namespace plat::gtkb {

struct SoundStatus {
    bool deviceOpen = false;
    unsigned wavesStarted = 0;   // waves handed to the mixer
    size_t lastWaveSamples = 0;  // device samples of the last of them
};

// Waits until the sound thread, once started, has opened the device or failed to, and has
// handled every wave request made so far; none if it has not within `limit`.
std::optional<SoundStatus> SettledSound(
    std::chrono::milliseconds limit = std::chrono::seconds(30));

// Called on the sound thread with each wave file's name as it starts loading it; none when null.
void SetWaveLoadHook(void (*hook)(const char* fileName));

}  // namespace plat::gtkb
