// The gtk backend's sounds on SDL's dummy audio driver (no sound card): starting the audio
// leaves the process's signal handling alone, and the sound thread plays the newest request only.
#include "platform/gtk/gtk_sound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using plat::gtkb::SettledSound;

struct SoundEnvironment : testing::Environment {
    void SetUp() override { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new SoundEnvironment);

TEST(GtkSound, StartingTheAudioKeepsTheStopSignalsDefault) {
    const int signals[] = {SIGINT, SIGTERM};
    for (int sig : signals) {
        struct sigaction before {};
        ASSERT_EQ(::sigaction(sig, nullptr, &before), 0);
        ASSERT_EQ(before.sa_handler, SIG_DFL) << sig;
    }
    plat::Beep(440, 20);  // returns once the device has played the tone
    for (int sig : signals) {
        struct sigaction after {};
        ASSERT_EQ(::sigaction(sig, nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, SIG_DFL) << "signal " << sig << " taken over";
    }
}

// A working directory with a long and a short wave (16-bit mono at the device's 44100 Hz, so
// each frame becomes two device samples).
class GtkWaves : public testing::Test {
protected:
    static constexpr uint32_t kLongFrames = 44100, kShortFrames = 4410;
    static constexpr size_t kLongSamples = 2 * kLongFrames, kShortSamples = 2 * kShortFrames;

    void SetUp() override {
        fs::create_directories(dir_);
        fs::current_path(dir_);
        Write("long.wav", kLongFrames);
        Write("short.wav", kShortFrames);
        plat::Beep(1, 1);  // starts the sound thread
        const auto status = SettledSound();
        ASSERT_TRUE(status);
        ASSERT_TRUE(status->deviceOpen);
    }
    void TearDown() override {
        fs::current_path(before_);
        fs::remove_all(dir_);
    }

    static void Write(const char* name, uint32_t frames) {
        const auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); };
        const auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<char*>(&v), 2); };
        const uint32_t bytes = 2 * frames;
        std::ofstream f(name, std::ios::binary);
        f << "RIFF" << u32(36 + bytes) << "WAVEfmt " << u32(16) << u16(1) << u16(1)
          << u32(44100) << u32(88200) << u16(2) << u16(16) << "data" << u32(bytes)
          << std::string(bytes, '\x10');
    }

    const fs::path before_ = fs::current_path();
    const fs::path dir_ = fs::temp_directory_path() / ("gtk-waves-" + std::to_string(::getpid()));
};

TEST_F(GtkWaves, TheNewestRequestPlays) {
    const struct {
        const char* first;
        const char* last;
        size_t samples;
    } cases[] = {{"long.wav", "short.wav", kShortSamples}, {"short.wav", "long.wav", kLongSamples}};
    for (const auto& c : cases) {
        plat::PlayWave(c.first);
        plat::PlayWave(c.last);
        const auto status = SettledSound();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->lastWaveSamples, c.samples) << c.first << " then " << c.last;
    }
}

// A request made while the sound thread loads the previous one's wave: only the newer plays.
TEST_F(GtkWaves, ARequestOvertakenWhileItsWaveLoadsIsNotPlayed) {
    static std::atomic<const char*> newer;
    plat::gtkb::SetWaveLoadHook([](const char*) {
        if (const char* name = newer.exchange(nullptr)) plat::PlayWave(name);
    });
    const struct {
        const char* loading;
        const char* newer;
        size_t samples;
    } cases[] = {{"long.wav", "short.wav", kShortSamples}, {"short.wav", "long.wav", kLongSamples}};
    for (const auto& c : cases) {
        const auto before = SettledSound();
        ASSERT_TRUE(before);
        newer = c.newer;
        plat::PlayWave(c.loading);
        const auto after = SettledSound();
        ASSERT_TRUE(after);
        EXPECT_EQ(newer.load(), nullptr) << "no wave loaded";
        EXPECT_EQ(after->wavesStarted - before->wavesStarted, 1u) << c.loading << " overtaken";
        EXPECT_EQ(after->lastWaveSamples, c.samples) << c.loading << " overtaken by " << c.newer;
    }
    plat::gtkb::SetWaveLoadHook(nullptr);
}

TEST_F(GtkWaves, AMissingFileOrNoNamePlaysNothing) {
    plat::PlayWave("short.wav");
    const auto playing = SettledSound();
    ASSERT_TRUE(playing);
    ASSERT_EQ(playing->lastWaveSamples, kShortSamples);
    plat::PlayWave("missing.wav");
    plat::PlayWave(nullptr);
    const auto after = SettledSound();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->wavesStarted, playing->wavesStarted);
    EXPECT_EQ(after->lastWaveSamples, kShortSamples);
}

// A walker bumping every frame: the calls pile up faster than waves load; the last one plays,
// and the tone still sounds.
TEST_F(GtkWaves, ManyRapidCallsEndWithTheLastOne) {
    const auto before = SettledSound();
    ASSERT_TRUE(before);
    const char* const names[] = {"long.wav", "missing.wav", "short.wav"};
    constexpr unsigned kCalls = 3000;
    for (unsigned i = 0; i < kCalls; ++i) plat::PlayWave(names[i % 3]);
    plat::PlayWave("long.wav");
    const auto after = SettledSound();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->lastWaveSamples, kLongSamples);
    EXPECT_GE(after->wavesStarted - before->wavesStarted, 1u);
    EXPECT_LE(after->wavesStarted - before->wavesStarted, kCalls);
    plat::Beep(880, 10);
    const auto afterBeep = SettledSound();
    ASSERT_TRUE(afterBeep);
    EXPECT_EQ(afterBeep->wavesStarted, after->wavesStarted);
}

}  // namespace
