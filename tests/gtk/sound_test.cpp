// The gtk backend's sounds on SDL's dummy audio driver (no sound card): starting the audio
// leaves the process's signal handling alone.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "platform/platform.h"

namespace {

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

}  // namespace
