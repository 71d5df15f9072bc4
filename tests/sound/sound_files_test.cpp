// The shipped sounds against their generator, and the wave playback meeting broken files
// (SDL's dummy audio driver; the test runs under the address and undefined-behaviour sanitizers).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gtk/gtk_sound.h"
#include "platform/platform.h"
#include "walkthrough/app/movement.h"

namespace {

namespace fs = std::filesystem;

// The three shipped sounds; both ShippedSounds tests walk this same list, so a sound added here is
// checked against the generator and the format rules alike.
const char* const kSounds[] = {quvarin::kLandingSound, quvarin::kPortalSound,
                               quvarin::kBumpSound};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which the
// shipped-sound tests assert against.
std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Reads a little-endian unsigned field of `bytes` bytes, from the highest byte down, e.g. 0x44
// 0xAC 0x00 0x00 gives 0xAC44 = 44100; there is no bounds check, so at + bytes must lie within b.
uint32_t Get(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

// Writes the mirror of Get, lowest byte first, truncating v to `bytes` bytes; like Get it needs at
// + bytes within b.
void Set(std::string& b, size_t at, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// A folder of its own, removed at the end.
struct TempDir {
    // Named by the process id, so test processes running side by side get separate folders; the
    // destructor removes the folder with everything in it.
    fs::path path = fs::temp_directory_path() / ("sounds-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

TEST(ShippedSounds, AreWhatTheGeneratorWrites) {
    TempDir out;
    // Runs the generator with the fresh folder as its one argument; a non-zero exit status stops
    // the test before any comparison.
    const std::string command = std::string(MAKE_SOUNDS) + " " + out.path.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* name : kSounds) {
        const std::string shipped = ReadFile(fs::path(ZARNUK_ASSETS_DIR) / name);
        ASSERT_FALSE(shipped.empty()) << name;
        EXPECT_TRUE(shipped == ReadFile(out.path / name)) << name << " differs from its generator";
    }
}

TEST(ShippedSounds, AreShortAudibleMonoWaves) {
    for (const char* name : kSounds) {
        const std::string b = ReadFile(fs::path(ZARNUK_ASSETS_DIR) / name);
        // The offsets read below assume the 44-byte layout: a 16-byte fmt chunk followed directly
        // by the data chunk, whose size sits at 40.
        ASSERT_GE(b.size(), 44u) << name;
        EXPECT_EQ(b.substr(0, 4), "RIFF");
        EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(Get(b, 20, 2), 1u);  // PCM
        EXPECT_EQ(Get(b, 22, 2), 1u);  // mono
        EXPECT_EQ(Get(b, 34, 2), 16u);
        const uint32_t rate = Get(b, 24, 4), bytes = Get(b, 40, 4);
        // The data size must account for every byte after the header, so no trailing chunk or
        // padding is allowed.
        EXPECT_EQ(bytes + 44, b.size()) << name;
        // Two bytes per 16-bit mono sample, e.g. 22050 data bytes at 11025 Hz last 1.0 s.
        const double seconds = bytes / 2.0 / rate;
        EXPECT_GT(seconds, 0.1) << name;
        EXPECT_LT(seconds, 1.0) << name;
        int peak = 0;
        // i + 1 < size skips an odd trailing byte; the cast to int16_t restores the sample's sign
        // before abs.
        for (size_t i = 44; i + 1 < b.size(); i += 2)
            peak = std::max(peak, std::abs(static_cast<int16_t>(Get(b, i, 2))));
        EXPECT_GT(peak, 8000) << name;
        EXPECT_LT(peak, 32767) << name << " clips";
    }
}

// Broken and odd files in the working directory: each plays nothing or what it can, and the
// call returns.
TEST(WavePlayback, BrokenFilesPlayNothingAndNeverStopTheProgram) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    TempDir dir;
    // The cases are written and played by bare name, so they resolve inside the temporary folder;
    // the old directory is restored at the end, before TempDir removes the folder.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path);

    const std::string good = ReadFile(fs::path(ZARNUK_ASSETS_DIR) / quvarin::kBumpSound);
    ASSERT_GT(good.size(), 1000u);
    auto with = [&](size_t at, int bytes, uint32_t v) {
        std::string b = good;
        Set(b, at, bytes, v);
        return b;
    };
    // 8-bit stereo at 8000 Hz and 32-bit float mono: odd formats that play.
    std::string stereo8 = with(22, 2, 2);
    // Byte rate 16000 = 8000 Hz × block align 2, and block align 2 = 2 channels × 8 bits / 8.
    Set(stereo8, 24, 4, 8000);
    Set(stereo8, 28, 4, 16000);
    Set(stereo8, 32, 2, 2);
    Set(stereo8, 34, 2, 8);
    std::string float32 = with(20, 2, 3);
    Set(float32, 28, 4, 22050 * 4);
    Set(float32, 32, 2, 4);
    Set(float32, 34, 2, 32);
    // A single frame at a high rate: it converts to no samples at the device's rate.
    auto oneFrame = [&](uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits) {
        // e.g. 2 channels × 16 bits / 8 = 4 bytes in the one frame.
        const uint16_t frame = static_cast<uint16_t>(channels * bits / 8);
        std::string b = good.substr(0, 44) + std::string(frame, '\x40');
        // The RIFF size counts from offset 8, so it is the 36 remaining header bytes plus the
        // frame.
        Set(b, 4, 4, 36 + frame);
        Set(b, 20, 2, format);
        Set(b, 22, 2, channels);
        Set(b, 24, 4, rate);
        Set(b, 28, 4, rate * frame);
        Set(b, 32, 2, frame);
        Set(b, 34, 2, bits);
        Set(b, 40, 4, frame);
        return b;
    };

    struct Case {
        const char* name;
        std::string bytes;
        bool plays;
    };
    // plays says whether PlayWave of that file must start exactly one wave.
    const Case cases[] = {
        {"empty.wav", "", false},
        {"text.wav", "This is not a wave file.\n", false},
        {"header-only.wav", good.substr(0, 44), false},
        {"truncated.wav", good.substr(0, good.size() / 2 + 1), true},
        {"short-header.wav", good.substr(0, 30), false},
        {"data-size-huge.wav", with(40, 4, 0x7FFFFFF0), true},
        {"riff-size-huge.wav", with(4, 4, 0xFFFFFFFF), true},
        {"fmt-size-huge.wav", with(16, 4, 0x7FFFFFF0), false},
        {"no-channels.wav", with(22, 2, 0), false},
        {"rate-zero.wav", with(24, 4, 0), false},
        {"unknown-format.wav", with(20, 2, 0x1234), false},
        {"bits-zero.wav", with(34, 2, 0), false},
        {"bits-odd.wav", with(34, 2, 13), false},
        {"block-align-odd.wav", with(32, 2, 3), false},
        {"stereo8.wav", stereo8, true},
        {"float32.wav", float32, true},
        {"one-sample-192k.wav", oneFrame(1, 1, 192000, 16), false},
        {"one-frame-stereo-384k.wav", oneFrame(1, 2, 384000, 16), false},
        {"one-float-96k.wav", oneFrame(3, 1, 96000, 32), false},
        {"good.wav", good, true},
    };
    for (const Case& c : cases) WriteFile(c.name, c.bytes);
    // Neither a missing file nor a null name may start a wave, as the check on wavesStarted below
    // requires.
    const char* const silent[] = {"missing.wav", nullptr};
    for (const char* name : silent) plat::PlayWave(name);
    const auto silence = plat::gtkb::SettledSound();
    ASSERT_TRUE(silence);
    EXPECT_EQ(silence->wavesStarted, 0u);
    // One at a time: a newer request would overtake the one being loaded.
    for (const Case& c : cases) {
        const auto was = plat::gtkb::SettledSound();
        ASSERT_TRUE(was) << c.name;
        plat::PlayWave(c.name);
        const auto now = plat::gtkb::SettledSound();
        ASSERT_TRUE(now) << c.name;
        EXPECT_EQ(now->wavesStarted - was->wavesStarted, c.plays ? 1u : 0u) << c.name;
    }
    fs::current_path(before);
}

}  // namespace
