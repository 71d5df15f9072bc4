// The whole program on the headless backend: start-up, frames, title statistics, close.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "walkthrough/app/system.h"
#include "walkthrough/app/win_main.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"

namespace quvarin {
namespace {

namespace hl = plat::headless;

// Runs the program in this (forked) process: `script` is called on every idle turn with the
// turn's number and posts what a user would do. Exits with WinMain's code, or with 3 when
// `check` finds a fault (printed to stderr).
template <class Script, class Check>
[[noreturn]] void RunProgram(Script script, Check check) {
    hl::Reset();
    hl::SetProcessorCount(4);
    hl::SetTickHook([] { hl::AdvanceTick(1); });
    static int turn = 0;
    static Script s = script;
    hl::SetIdleHook([] { s(turn++); });
    const int code = WinMain();
    const std::string fault = check();
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::exit(3);
    }
    std::exit(code);
}

void Close() { plat::PostMessage(hl::MainWindow(), plat::Msg::Close, 0, 0); }

TEST(ProgramDeath, StartsRendersAndClosesWithZero) {
    EXPECT_EXIT(RunProgram(
                    [](int turn) {
                        if (turn == 12) Close();
                    },
                    [] {
                        std::string fault;
                        if (hl::Presents() < 10) fault += "too few frames presented; ";
                        if (hl::DenormalsFlushed() == false) fault += "denormals not flushed; ";
                        if (hl::TimerPeriod() != 0) fault += "timer period not ended; ";
                        if (hl::MainWindow() != nullptr) fault += "window not destroyed; ";
                        if (g_uNumCPUs != 4) fault += "wrong thread count; ";
                        int w = 0, h = 0;
                        const auto pixels = hl::WindowPixels(&w, &h);
                        if (w != 472 || h != 266) fault += "wrong client size; ";
                        return fault;
                    }),
                testing::ExitedWithCode(0), "");
}

TEST(ProgramDeath, TitleShowsStatisticsAfterTwoSeconds) {
    EXPECT_EXIT(RunProgram(
                    [](int turn) {
                        // A Light mode without a renderer keeps the frames cheap.
                        if (turn == 0)
                            plat::PostMessage(hl::MainWindow(), plat::Msg::Command,
                                              ID_LIGHT_EMISSION, 0);
                        if (turn == 200) Close();
                    },
                    [] {
                        const std::regex line(
                            "Zarnuk's Quvarin: [0-9]+\\.[0-9]{2} fps  [0-9]+\\.[0-9]{3} long  "
                            "2 sec\\.  [0-9]+\\.[0-9]{2} full fps \\(i 4\\)");
                        for (const std::string& t : hl::Titles())
                            if (std::regex_match(t, line)) return std::string();
                        return std::string("no statistics title among ") +
                               std::to_string(hl::Titles().size()) + " titles";
                    }),
                testing::ExitedWithCode(0), "");
}

TEST(ProgramDeath, CloseWhilePausedStillEnds) {
    EXPECT_EXIT(RunProgram(
                    [](int turn) {
                        if (turn == 3) {
                            g_bPaused = 1;
                            Close();
                        }
                    },
                    [] { return std::string(); }),
                testing::ExitedWithCode(0), "");
}

TEST(ProgramDeath, RecordsWithRAndReplaysWithPUntilPaused) {
    EXPECT_EXIT(
        {
            const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                              ("quvarin-program-" + std::to_string(std::rand()));
            std::filesystem::create_directory(dir);
            std::filesystem::current_path(dir);
            static bool pausedAtTheEnd = false;
            RunProgram(
                [](int turn) {
                    auto key = [](uint32_t code, bool ctrl) {
                        hl::SetKeyHeld(plat::key::Control, ctrl);
                        plat::PostMessage(hl::MainWindow(), plat::Msg::KeyDown, code, 0);
                    };
                    if (turn == 0)
                        plat::PostMessage(hl::MainWindow(), plat::Msg::Command, ID_LIGHT_EMISSION, 0);
                    if (turn == 1) key('R', false);
                    if (turn == 60) key('R', true);
                    if (turn == 61) key('P', false);
                    const bool finished = !hl::Boxes().empty() && hl::Boxes().back().text == "Play finished.";
                    if (finished || turn == 400) {
                        pausedAtTheEnd = g_bPaused && hl::Labels() == std::vector<std::string>{" Paused"};
                        Close();
                    }
                },
                [] {
                    std::string fault;
                    const auto size = std::filesystem::file_size("PersonMovement.dat");
                    if (size % 38 != 0 || size < 5 * 38) fault += "file of " + std::to_string(size) + " bytes; ";
                    if (hl::Boxes().empty() || hl::Boxes().back().text != "Play finished.") fault += "no end box; ";
                    if (!pausedAtTheEnd) fault += "not paused at the end; ";
                    if (g_uRecPlay != 0) fault += "still replaying; ";
                    std::filesystem::remove_all(std::filesystem::current_path());
                    return fault;
                });
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quvarin
