// Sounds through one SDL audio device: a wave file (a new one replaces the playing one) and a
// square-wave tone, mixed. A sound thread, started by the first call, owns SDL audio: it opens
// the device and reads and converts the wave files, so PlayWave only hands it a name; the newest
// name wins. Without a device nothing plays. At a normal exit the thread closes the device, before
// the samples that its mixer reads are destroyed, and ends SDL.
#include "platform/gtk/gtk_sound.h"

#include <SDL.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace plat {

namespace gtkb {
namespace {

constexpr int kToneAmplitude = 6000;

// Samples in the device's format (signed 16-bit, interleaved); read by the audio callback
// while the device is locked.
struct Voice {
    std::vector<int16_t> samples;
    size_t pos = 0;
    bool Done() const { return pos >= samples.size(); }
};

enum class Device { Opening, Open, None };

// Shared by the callers and the sound thread, under g_lock.
std::mutex g_lock;
std::condition_variable g_wake;     // a request or the stop, for the sound thread
std::condition_variable g_settled;  // the sound thread finished a step
bool g_started = false, g_stop = false, g_busy = false;
Device g_deviceState = Device::Opening;
std::optional<std::string> g_request;  // the newest wave file not yet taken
SoundStatus g_status;
void (*g_loadHook)(const char*) = nullptr;
std::thread g_thread;

// Written by the sound thread before it reports the device open; then read-only but for the
// voices, which the device lock guards.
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

bool OpenDevice() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C and kill keep ending the program
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Mix;
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &g_spec, 0);
    if (g_device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(g_device, 0);
    return true;
}

// Closes the device, if open, and ends SDL: besides the audio subsystem this frees what starting
// it keeps for the life of SDL (the hint, this thread's data).
void CloseAudio(bool open) {
    if (open) SDL_CloseAudioDevice(g_device);
    g_device = 0;
    SDL_Quit();
}

// The file's samples in the device's format; none for a missing, broken or empty file.
std::vector<int16_t> LoadWave(const char* fileName) {
    SDL_AudioSpec spec{};
    Uint8* buf = nullptr;
    Uint32 len = 0;
    if (!SDL_LoadWAV(fileName, &spec, &buf, &len)) return {};
    if (len == 0) {  // a header without samples
        SDL_FreeWAV(buf);
        return {};
    }
    SDL_AudioCVT cvt{};
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, g_spec.format,
                          g_spec.channels, g_spec.freq) < 0) {
        SDL_FreeWAV(buf);
        return {};
    }
    std::vector<Uint8> work(static_cast<size_t>(len) * std::max(1, cvt.len_mult));
    std::memcpy(work.data(), buf, len);
    SDL_FreeWAV(buf);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(len);
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return {};
    const size_t bytes = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : len;
    if (bytes < sizeof(int16_t)) return {};  // nothing left at the device's rate
    std::vector<int16_t> samples(bytes / sizeof(int16_t));
    std::memcpy(samples.data(), work.data(), samples.size() * sizeof(int16_t));
    return samples;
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

// Opens the device, then loads the newest requested wave until told to stop; a wave whose
// request was overtaken while it loaded is dropped.
void SoundThread() {
    const bool open = OpenDevice();
    std::unique_lock lock(g_lock);
    g_deviceState = open ? Device::Open : Device::None;
    g_status.deviceOpen = open;
    for (;;) {
        g_busy = false;
        g_settled.notify_all();
        g_wake.wait(lock, [] { return g_stop || g_request; });
        if (g_stop) break;
        const std::string name = std::move(*g_request);
        g_request.reset();
        if (!open) continue;
        g_busy = true;
        const auto hook = g_loadHook;
        lock.unlock();
        if (hook) hook(name.c_str());
        std::vector<int16_t> samples = LoadWave(name.c_str());
        lock.lock();
        if (samples.empty() || g_request || g_stop) continue;
        g_status.lastWaveSamples = samples.size();
        ++g_status.wavesStarted;
        Replace(g_wave, std::move(samples));
    }
    lock.unlock();
    CloseAudio(open);
}

// At exit, before the voices are destroyed: the sound thread closes the device and ends.
void StopSoundThread() {
    {
        std::lock_guard lock(g_lock);
        g_stop = true;
    }
    g_wake.notify_one();
    g_thread.join();
}

// Under g_lock. Without a thread there is no device either.
void StartSoundThread() {
    if (g_started) return;
    g_started = true;
    try {
        g_thread = std::thread(SoundThread);
    } catch (const std::system_error&) {
        g_deviceState = Device::None;
        return;
    }
    std::atexit(StopSoundThread);
}

// Starts the sound thread and waits for its device.
bool DeviceReady() {
    std::unique_lock lock(g_lock);
    StartSoundThread();
    g_settled.wait(lock, [] { return g_deviceState != Device::Opening; });
    return g_deviceState == Device::Open;
}

}  // namespace

std::optional<SoundStatus> SettledSound(std::chrono::milliseconds limit) {
    std::unique_lock lock(g_lock);
    if (!g_started) return g_status;
    if (!g_settled.wait_for(lock, limit, [] {
            return g_deviceState != Device::Opening && !g_busy && !g_request;
        }))
        return std::nullopt;
    return g_status;
}

void SetWaveLoadHook(void (*hook)(const char* fileName)) {
    std::lock_guard lock(g_lock);
    g_loadHook = hook;
}

}  // namespace gtkb

void Beep(unsigned frequencyHz, unsigned durationMs) {
    using namespace gtkb;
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
    using namespace gtkb;
    if (!fileName) return;
    {
        std::lock_guard lock(g_lock);
        StartSoundThread();
        if (g_deviceState == Device::None) return;
        g_request = fileName;
    }
    g_wake.notify_one();
}

}  // namespace plat
