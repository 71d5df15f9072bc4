// What the gtk backend's PlayWave costs its caller, the main thread, on SDL's dummy audio
// driver: the first call of the process (it starts the audio) and then the walker's three
// sounds in turn.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

const std::string kSounds[] = {ZARNUK_ASSETS_DIR "/bump.wav", ZARNUK_ASSETS_DIR "/FallOy.wav",
                               ZARNUK_ASSETS_DIR "/portal.wav"};

void UseDummyAudio() { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }

// Runs first: one iteration, since only the process's first call starts the audio.
void BM_PlayWaveFirstCall(benchmark::State& state) {
    UseDummyAudio();
    for (auto _ : state) plat::PlayWave(kSounds[0].c_str());
}
BENCHMARK(BM_PlayWaveFirstCall)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlayWave(benchmark::State& state) {
    UseDummyAudio();
    size_t i = 0;
    for (auto _ : state) plat::PlayWave(kSounds[i++ % 3].c_str());
}
BENCHMARK(BM_PlayWave)->Unit(benchmark::kMicrosecond);

}  // namespace
