// Sounds through one SDL audio device, opened on first use: a wave file (a new one replaces
// the playing one) and a square-wave tone, mixed. Without a device nothing plays. The device is
// closed at exit, before the samples that its mixer reads are destroyed.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace plat {

namespace {

constexpr int kToneAmplitude = 6000;

// Samples in the device's format (signed 16-bit, interleaved); read by the audio callback
// while the device is locked.
struct Voice {
    std::vector<int16_t> samples;
    size_t pos = 0;
    bool Done() const { return pos >= samples.size(); }
};

std::mutex g_openLock;
bool g_openTried = false;
SDL_AudioDeviceID g_device = 0;
SDL_AudioSpec g_spec{};
Voice g_wave, g_tone;

void Mix(void*, Uint8* stream, int len) {
    auto* out = reinterpret_cast<int16_t*>(stream);
    const size_t n = static_cast<size_t>(len) / sizeof(int16_t);
    for (size_t i = 0; i < n; ++i) {
        int v = 0;
        if (!g_wave.Done()) v += g_wave.samples[g_wave.pos++];
        if (!g_tone.Done()) v += g_tone.samples[g_tone.pos++];
        out[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    }
}

// At exit, before the voices are destroyed: stops the mixer thread and closes the device.
void CloseDevice() {
    SDL_CloseAudioDevice(g_device);
    g_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool DeviceReady() {
    std::lock_guard lock(g_openLock);
    if (g_openTried) return g_device != 0;
    g_openTried = true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C and kill keep ending the program
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Mix;
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &g_spec, 0);
    if (g_device == 0) return false;
    std::atexit(CloseDevice);
    SDL_PauseAudioDevice(g_device, 0);
    return true;
}

void Replace(Voice& voice, std::vector<int16_t> samples) {
    SDL_LockAudioDevice(g_device);
    voice.samples = std::move(samples);
    voice.pos = 0;
    SDL_UnlockAudioDevice(g_device);
}

bool Playing(const Voice& voice) {
    SDL_LockAudioDevice(g_device);
    const bool playing = !voice.Done();
    SDL_UnlockAudioDevice(g_device);
    return playing;
}

}  // namespace

void Beep(unsigned frequencyHz, unsigned durationMs) {
    if (!DeviceReady()) {
        SDL_Delay(durationMs);
        return;
    }
    const size_t frames = static_cast<size_t>(g_spec.freq) * durationMs / 1000;
    std::vector<int16_t> samples(frames * g_spec.channels);
    const double period = frequencyHz ? static_cast<double>(g_spec.freq) / frequencyHz : 0.0;
    for (size_t f = 0; f < frames; ++f) {
        const bool high = period > 0 && static_cast<size_t>(2.0 * f / period) % 2 == 0;
        const auto v = static_cast<int16_t>(period > 0 ? (high ? kToneAmplitude : -kToneAmplitude) : 0);
        for (int c = 0; c < g_spec.channels; ++c) samples[f * g_spec.channels + c] = v;
    }
    Replace(g_tone, std::move(samples));
    const Uint32 deadline = SDL_GetTicks() + durationMs + 1000;
    while (Playing(g_tone) && !SDL_TICKS_PASSED(SDL_GetTicks(), deadline)) SDL_Delay(2);
}

void PlayWave(const char* fileName) {
    if (!fileName || !DeviceReady()) return;
    SDL_AudioSpec spec{};
    Uint8* buf = nullptr;
    Uint32 len = 0;
    if (!SDL_LoadWAV(fileName, &spec, &buf, &len)) return;
    if (len == 0) {  // a header without samples
        SDL_FreeWAV(buf);
        return;
    }
    SDL_AudioCVT cvt{};
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, g_spec.format,
                          g_spec.channels, g_spec.freq) < 0) {
        SDL_FreeWAV(buf);
        return;
    }
    std::vector<Uint8> work(static_cast<size_t>(len) * std::max(1, cvt.len_mult));
    std::memcpy(work.data(), buf, len);
    SDL_FreeWAV(buf);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(len);
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return;
    const size_t bytes = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : len;
    if (bytes < sizeof(int16_t)) return;  // nothing left at the device's rate
    std::vector<int16_t> samples(bytes / sizeof(int16_t));
    std::memcpy(samples.data(), work.data(), samples.size() * sizeof(int16_t));
    Replace(g_wave, std::move(samples));
}

}  // namespace plat
