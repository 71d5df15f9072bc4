// The gtk backend's sound device in processes of their own: at exit its mixer reads the sample
// vectors, so it must be stopped, and the sound thread ended, before they are destroyed; Ctrl+C
// and kill still end a process whose sound device is open; what it plays, through SDL's disk
// driver; and a process that cannot start the sound thread. Runs on SDL's dummy audio driver
// otherwise (no sound card).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gtk/gtk_sound.h"
#include "platform/platform.h"
#include "tests/address_limit.h"

namespace {

// A 16-bit stereo wave file of a 440 Hz tone of the given amplitude, or without one a constant
// level of `level`.
void WriteWave(const std::string& path, double seconds, double amplitude = 8000, int level = 0) {
    constexpr uint32_t kRate = 44100;
    const auto frames = static_cast<uint32_t>(kRate * seconds);
    std::vector<int16_t> samples(2 * static_cast<size_t>(frames));
    for (uint32_t f = 0; f < frames; ++f)
        samples[2 * f] = samples[2 * f + 1] = static_cast<int16_t>(
            level + amplitude * std::sin(2 * 3.141592653589793 * 440 * f / kRate));
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    const auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const std::string header = "RIFF" + u32(36 + bytes) + "WAVEfmt " + u32(16) + u16(1) +
                               u16(2) + u32(kRate) + u32(kRate * 4) + u16(4) + u16(16) +
                               "data" + u32(bytes);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(header.data(), 1, header.size(), f);
    std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
}

// Exit with the device playing, and exit at once after a burst of calls, while the sound
// thread opens the device or loads a wave.
TEST(GtkSoundDeathTest, ExitStopsTheMixerBeforeStaticDestruction) {
    const std::string path = testing::TempDir() + "sound_exit_test.wav";
    WriteWave(path, 2.0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    struct Case {
        const char* name;
        int calls;
        bool settle;  // waits for the device to play first
    };
    const Case cases[] = {{"playing", 1, true}, {"loading", 200, false}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                // Registered before the sound thread starts, so it runs after what the backend
                // registers then, and before the destructors of the backend's statics.
                std::atexit([] { std::_Exit(SDL_WasInit(SDL_INIT_AUDIO) ? 3 : 0); });
                for (int i = 0; i < c.calls; ++i) plat::PlayWave(path.c_str());
                if (c.settle) {
                    const auto s = plat::gtkb::SettledSound();
                    if (!s || !s->deviceOpen || s->wavesStarted != 1 ||
                        SDL_GetAudioDeviceStatus(2) != SDL_AUDIO_PLAYING)
                        std::_Exit(4);  // no sound playing: nothing would be tested
                    SDL_Delay(50);
                }
                std::exit(0);
            },
            testing::ExitedWithCode(0), "")
            << c.name;
    }
    std::remove(path.c_str());
}

// The sound device catches neither Ctrl+C nor kill, nor does the program's start-up: either
// ends the process after a sound has played.
TEST(GtkSoundDeathTest, InterruptAndTerminateEndTheProcessAfterASound) {
    const std::string path = testing::TempDir() + "sound_signal_test.wav";
    WriteWave(path, 2.0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (int signal : {SIGINT, SIGTERM}) {
        EXPECT_EXIT(
            {
                plat::FailWritesPastFileSizeLimit();
                plat::PlayWave(path.c_str());
                const auto s = plat::gtkb::SettledSound();
                if (!s || !s->deviceOpen || s->wavesStarted != 1) std::_Exit(4);  // no sound
                std::raise(signal);
                std::_Exit(5);  // caught
            },
            testing::KilledBySignal(signal), "")
            << signal;
    }
    std::remove(path.c_str());
}

// What the device plays, written by SDL's disk driver: a loud wave with the beep over it stays at
// full scale where the sum passes it, instead of wrapping round to a loud negative sample.
TEST(GtkSoundDeathTest, ALoudWaveAndTheBeepClip) {
    const std::string wave = testing::TempDir() + "sound_clip_test.wav";
    const std::string played = testing::TempDir() + "sound_clip_test.raw";
    constexpr int kLevel = 30000;  // the beep's square wave adds and takes 6000
    WriteWave(wave, 5.0, 0, kLevel);  // long enough for a busy machine to start the beep in it
    std::remove(played.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    EXPECT_EXIT(
        {
            plat::PlayWave(wave.c_str());
            const auto s = plat::gtkb::SettledSound();
            if (!s || !s->deviceOpen || s->wavesStarted != 1) std::_Exit(4);
            plat::Beep(440, 50);  // returns once the device has played it
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    FILE* f = std::fopen(played.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<int16_t> out;
    int16_t buf[4096];
    for (size_t n; (n = std::fread(buf, sizeof buf[0], 4096, f)) > 0;)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    size_t full = 0, low = 0, wrapped = 0;
    for (const int16_t v : out) {
        full += v == 32767;
        low += v == kLevel - 6000;
        wrapped += v < -6000;
    }
    EXPECT_GT(full, 0u) << "the beep's high half over the wave";
    EXPECT_GT(low, 0u) << "the beep's low half over the wave";
    EXPECT_EQ(wrapped, 0u);
    std::remove(wave.c_str());
    std::remove(played.c_str());
}

// Without the memory for the sound thread's stack the calls return at once and play nothing.
TEST(GtkSoundDeathTest, NoSoundThreadMeansNoSound) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EXIT(
        {
            test_limits::LimitAddressSpace(1 << 20);
            plat::PlayWave("sound_exit_test.wav");
            plat::Beep(440, 10);
            plat::PlayWave("sound_exit_test.wav");
            const auto s = plat::gtkb::SettledSound(std::chrono::seconds(5));
            std::exit(s && !s->deviceOpen && s->wavesStarted == 0 ? 0 : 5);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
