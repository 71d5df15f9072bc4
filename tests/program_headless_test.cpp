// The whole program on the headless backend: start-up, frames, title statistics, close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "tests/address_limit.h"
#include "tests/test_support.h"
#include "walkthrough/app/recording.h"
#include "walkthrough/app/system.h"
#include "walkthrough/app/win_main.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/app/frame_timing.h"
#include "walkthrough/render/frame_buffers.h"

namespace quvarin {
namespace {

namespace hl = plat::headless;

// Runs the program in this (forked) process: `script` is called on every idle turn with the
// turn's number and posts what a user would do. Exits with WinMain's code, or with 3 when
// `check` finds a fault (printed to stderr).
template <class Script, class Check>
[[noreturn]] void RunProgram(Script script, Check check, unsigned processors = 4) {
    // Clears what an earlier run left in the headless backend before the program starts.
    hl::Reset();
    hl::SetProcessorCount(processors);
    // Each run of the tick hook moves the headless clock on by one, so time advances without real
    // waiting.
    hl::SetTickHook([] { hl::AdvanceTick(1); });
    // Both are static because the hook lambda captures nothing and can reach only statics; each
    // death test runs in a fresh child, where the counter starts at 0.
    static int turn = 0;
    static Script s = script;
    hl::SetIdleHook([] { s(turn++); });
    const int code = WinMain();
    // Runs after WinMain returns, so it sees the state the program left behind, such as a
    // destroyed window.
    const std::string fault = check();
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        // Code 3 marks a failed check, apart from WinMain's own codes.
        std::exit(3);
    }
    // Leaves through exit so the death test judges the child by this code alone.
    std::exit(code);
}

// Posts the message a user's close of the window sends, so the program ends through its normal
// path.
void Close() { plat::PostMessage(hl::MainWindow(), plat::Msg::Close, 0, 0); }

// Twelve idle turns give at least ten presented frames, and the check then confirms that shutdown
// restored the timer period and destroyed the window.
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
                        // The processor count defaults to 4 in RunProgram, so the program should
                        // start one render thread per processor.
                        if (g_uNumCPUs != 4) fault += "wrong thread count; ";
                        int w = 0, h = 0;
                        const auto pixels = hl::WindowPixels(&w, &h);
                        // The headless window reports the client area that the program sized.
                        if (w != 472 || h != 266) fault += "wrong client size; ";
                        return fault;
                    }),
                testing::ExitedWithCode(0), "");
}

// Running 200 idle turns lets the program put its statistics into the title after two seconds of
// headless time.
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
                        // Any single matching title among all those set is enough.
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
                            // Sets the pause directly, so the close arrives while the program only
                            // waits for messages.
                            g_bPaused = 1;
                            Close();
                        }
                    },
                    [] { return std::string(); }),
                testing::ExitedWithCode(0), "");
}

// The file and the directory are created inside the child and removed there, so the parent's
// working directory stays unchanged.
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
                    // Sets the Control key state before posting, so the key handler sees the
                    // modifier as held.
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
                    // Turn 400 bounds the run, so a replay that never finishes still closes and
                    // fails the check.
                    if (finished || turn == 400) {
                        // Saved before Close, because the check runs after the window is gone; it
                        // is static so the captureless lambda can reach it.
                        pausedAtTheEnd = g_bPaused && hl::Labels() == std::vector<std::string>{" Paused"};
                        Close();
                    }
                },
                [] {
                    std::string fault;
                    // If the file is missing, file_size throws, and the child then does not exit
                    // with 0.
                    const auto size = std::filesystem::file_size("PersonMovement.dat");
                    // Records are 38 bytes, so the file must hold whole records and at least five
                    // of them.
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

// A recording that reaches the file-size limit, as on a disk that fills: the write's error (27)
// in the box, and the file cut back to whole records (4096 bytes hold 107 and 30 bytes of the
// 108th), which a fresh run replays to its end. The limit does not end the process: the
// program's start-up sees to that.
TEST(ProgramDeath, RecordingPastTheFileSizeLimitKeepsWholeRecords) {
    namespace fs = std::filesystem;
    // The parent itself moves into the directory, because the second child must find the file that
    // the first child wrote; the old path is restored at the end.
    const fs::path home = fs::current_path();
    const fs::path dir =
        fs::temp_directory_path() / ("quvarin-limit-" + std::to_string(std::random_device()()));
    fs::create_directory(dir);
    fs::current_path(dir);
    // Frames of 100 ms (the longest counted): a record every other frame.
    static const auto run = [](uint32_t key, int turn) {
        // 150 per turn is past the 100 ms that counts as the longest frame, so every frame counts
        // at the maximum.
        hl::AdvanceTick(150);
        plat::Window* w = hl::MainWindow();
        if (turn == 0) plat::PostMessage(w, plat::Msg::Command, ID_LIGHT_EMISSION, 0);
        if (turn == 1) plat::PostMessage(w, plat::Msg::KeyDown, key, 0);
        const bool finished = !hl::Boxes().empty() && hl::Boxes().back().text == "Play finished.";
        // Turn 3000 bounds a run that never reaches the end of a replay.
        if (finished || turn == 3000) Close();
    };
    EXPECT_EXIT(
        {
            hl::PrintBoxes(true);
            test_limits::LimitFileSize(4096);
            RunProgram([](int turn) { run('R', turn); }, [] { return std::string(); });
        },
        testing::ExitedWithCode(1), testing_support::BoxRegex("L1301", 27));
    // 4096 bytes hold 107 records of 38 bytes (4066) and a 30-byte tail, and the tail must be cut.
    EXPECT_EQ(fs::file_size(kMovementFileName), 107 * kMovementRecSize);
    // This run has no size limit, so it shows that the cut file replays to its end.
    EXPECT_EXIT(RunProgram([](int turn) { run('P', turn); },
                           [] {
                               const auto& b = hl::Boxes();
                               return !b.empty() && b.back().text == "Play finished."
                                          ? std::string()
                                          : std::string("no end of the replay");
                           }),
                testing::ExitedWithCode(0), "");
    fs::current_path(home);
    fs::remove_all(dir);
}

// A scripted session: each step runs on its idle turn; its check sees what the steps before it
// caused (a turn follows each dispatched message before the next frame), then its action posts
// what a user would do next. Faults collect into one text.
struct Step {
    // The idle turn on which the step runs; steps sharing a turn would run in table order.
    int turn;
    // Label that is put in front of this step's faults.
    const char* what;
    // Runs before the action and returns an empty text when all is as expected.
    std::string (*check)();
    void (*act)();
};

// Collects every step's faults, and the check of RunProgram returns them.
std::string g_faults;
unsigned g_mark = 0;  // presents counted by one step for a later one
// Holds the frame count taken at turn 28 for the step at turn 34, and is later cleared to hold
// g_uSpp for turns 37 to 46.
std::vector<uint32_t> g_sppByTurn;

void Post(plat::Msg msg, plat::WParam wp = 0, plat::LParam lp = 0) {
    plat::PostMessage(hl::MainWindow(), msg, wp, lp);
}
// Control stays in the state set here until a later call or step changes it.
void Key(uint32_t code, bool ctrl = false, plat::Msg msg = plat::Msg::KeyDown) {
    hl::SetKeyHeld(plat::key::Control, ctrl);
    Post(msg, code);
}
// Ends each fault with "; ", so several faults join into one readable text.
std::string Expect(bool ok, const char* fault) {
    return ok ? std::string() : std::string(fault) + "; ";
}
std::string None() { return {}; }
void Nothing() {}

// The sizes are compared first, so std::equal reads only as many bitmap words as the window shows.
bool ShownEqualsBitmap() {
    int w = 0, h = 0, bw = 0, bh = 0;
    const std::vector<uint32_t> shown = hl::WindowPixels(&w, &h);
    const uint32_t* bitmap = plat::SurfacePixels(g_hDDBitmap, &bw, &bh);
    return w == bw && h == bh && std::equal(shown.begin(), shown.end(), bitmap);
}

// Every turn scans the whole table, so the order of entries matters only among steps that share a
// turn.
const Step kSession[] = {
    {2, "Ctrl+Insert", None, [] { Key(plat::key::Insert, true); }},
    {3, "the clipboard holds the shown frame",
     [] {
         int w = 0, h = 0;
         const std::vector<uint32_t> copy = hl::ClipboardPixels(&w, &h);
         int sw = 0, sh = 0;
         const std::vector<uint32_t> shown = hl::WindowPixels(&sw, &sh);
         return Expect(hl::ClipboardCopies() == 1, "no clipboard copy") +
                Expect(w == 472 && h == 266 && copy == shown, "copy is not the shown frame") +
                Expect(hl::Tones() == std::vector<std::pair<unsigned, unsigned>>{{500, 30}},
                       "no 500 Hz 30 ms beep");
     },
     [] {
         // Releases the Control key that was held for Ctrl+Insert, so the help command is not seen
         // with the modifier.
         hl::SetKeyHeld(plat::key::Control, false);
         Post(plat::Msg::Command, ID_HELP);
     }},
    {4, "help box",
     [] {
         const auto& b = hl::Boxes();
         return Expect(b.size() == 1 && b[0].text.size() == 540 &&
                           b[0].caption == "Zarnuk's Quvarin" && b[0].icon == plat::BoxIcon::None,
                       "help box");
     },
     [] {
         // According to the step at turn 8, these identifiers belong to no menu item and must
         // change nothing.
         for (uint32_t id : {40004u, 40007u, 40014u}) Post(plat::Msg::Command, id);
     }},
    {8, "identifiers without an item",
     [] {
         bool checks = true;
         // The default items must still be checked, with the limits and modes they stand for
         // unchanged and no new box.
         for (uint32_t id : {ID_AA_NONE, ID_FPS_60, ID_LIGHT_RAYTRACE, ID_COMPASS_OFF})
             checks &= hl::MenuChecked(id);
         return Expect(checks && hl::Boxes().size() == 1 && g_uMaxFps == 62 &&
                           g_uLightMode == ID_LIGHT_RAYTRACE && g_Antialiasing == 1,
                       "a command without an item changed something");
     },
     [] { Key(plat::key::Pause); }},
    {9, "Pause shows the label",
     [] {
         // Counts the presents at the moment of pausing, so later steps can detect any extra
         // frame.
         g_mark = hl::Presents();
         return Expect(g_bPaused == 1 && hl::Labels() == std::vector<std::string>{" Paused"},
                       "no pause label");
     },
     [] { Key('I'); }},
    {10, "I draws the overlay at once while paused",
     [] {
         bool cpus = false;
         for (const auto& t : hl::Texts()) cpus |= t.text == "Number of CPUs 4";
         // Exactly one present more: the overlay is drawn at once and no frame loop runs.
         return Expect(hl::Presents() == g_mark + 1 && cpus, "I did not draw the info lines");
     },
     Nothing},
    {16, "no frames while paused",
     [] { return Expect(hl::Presents() == g_mark + 1, "frames while paused"); },
     [] { Key(plat::key::Cancel, true); }},
    {17, "Ctrl+Pause resumes",
     [] {
         // Releases the Control key held for the key posted at turn 16.
         hl::SetKeyHeld(plat::key::Control, false);
         return Expect(g_bPaused == 0 && hl::Labels().empty(), "still paused");
     },
     Nothing},
    {22, "frames again",
     [] { return Expect(hl::Presents() > g_mark + 3, "no frames after resuming"); },
     [] {
         // A click captures the mouse and W starts walking, so that the focus loss after it must
         // undo both.
         Post(plat::Msg::LButtonDown);
         Key('W');
     }},
    {23, "captured and walking",
     [] { return Expect(g_bMouseCaptured == 1 && g_Keys.iForward == 1, "no capture or key"); },
     [] { Post(plat::Msg::KillFocus); }},
    {24, "focus lost",
     [] {
         // Losing focus drops the priority to idle, releases keys and capture, and frees the
         // cursor.
         return Expect(hl::CurrentPriority() == plat::Priority::Idle && g_bInactive == 1 &&
                           g_Keys.iForward == 0 && g_bMouseCaptured == 0 &&
                           hl::CursorShowCount() == 0 && !hl::CursorConfined(),
                       "focus loss");
     },
     [] { Post(plat::Msg::SetFocus); }},
    {25, "focus back",
     [] {
         return Expect(hl::CurrentPriority() == plat::Priority::Normal && g_bInactive == 0,
                       "focus return");
     },
     [] {
         // The capture and the D key are set up again, so that entering the menu loop has state to
         // release.
         Post(plat::Msg::LButtonDown);
         Key('D');
         Post(plat::Msg::EnterMenuLoop);
     }},
    {26, "menu loop",
     [] {
         return Expect(g_Keys.iStrafe == 0 && g_bMouseCaptured == 0 && hl::CursorShowCount() == 0,
                       "menu loop kept keys or capture");
     },
     [] {
         Post(plat::Msg::LButtonDown);
         Key('D');
         Post(plat::Msg::CaptureChanged);
     }},
    {27, "capture changed",
     [] {
         // A change of capture drops the capture alone and leaves the held strafe key in place.
         return Expect(g_Keys.iStrafe == 1 && g_bMouseCaptured == 0, "capture changed");
     },
     [] {
         Key('D', false, plat::Msg::KeyUp);
         hl::Minimize();
     }},
    {28, "minimised",
     [] {
         g_mark = hl::Presents();
         // Uses the vector for now to hold the number of frames computed so far.
         g_sppByTurn.assign(1, g_uTotalFrames);  // frames so far
         return std::string();
     },
     Nothing},
    {34, "frames computed, none presented",
     [] {
         // While minimised, frames are still computed but none is presented.
         return Expect(hl::Presents() == g_mark, "presented while minimised") +
                Expect(g_uTotalFrames >= g_sppByTurn[0] + 5, "no frames while minimised");
     },
     [] { hl::Restore(); }},
    {36, "restore presents the newest frame",
     [] {
         // Restoring the window presents the newest frame, the one in the drawing bitmap.
         return Expect(hl::Presents() > g_mark && ShownEqualsBitmap(), "not the newest frame");
     },
     [] { Key(plat::key::Backspace, false, plat::Msg::KeyUp); }},
    // Turns 37 .. 46 note g_uSpp (see below); then accumulation stops.
    {47, "samples per pixel advance every four frames",
     [] {
         // Ten turns of one frame each: the value is 1 for four frames, then 2 for four, then 3.
         const std::vector<uint32_t> expected = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3};
         return Expect(g_sppByTurn == expected, "g_uSpp sequence");
     },
     [] { Key(plat::key::Backspace, true, plat::Msg::KeyUp); }},
    {49, "after stopping the count is 1 again",
     [] {
         // Releases the Control key held for the Ctrl+Backspace release at turn 47.
         hl::SetKeyHeld(plat::key::Control, false);
         return Expect(g_bAccumulate == 0 && g_uSpp == 1, "accumulation did not stop");
     },
     [] { Post(plat::Msg::Command, ID_AA_2X2); }},
    {51, "paint at 2x2 shrinks by averaging into the client",
     [] {
         g_mark = hl::Presents();
         return std::string();
     },
     [] { Post(plat::Msg::Paint); }},
    {52, "painted",
     [] {
         int w = 0, h = 0;
         hl::WindowPixels(&w, &h);
         // Under 2x2 the drawn width is 944, twice the 472-pixel client that the paint averages it
         // into.
         return Expect(hl::Presents() == g_mark + 1 && w == 472 && h == 266 && g_iWidth == 944,
                       "paint");
     },
     [] { Post(plat::Msg::Close); }},
};

TEST(ProgramDeath, ScriptedSessionOfKeysMenuMouseAndWindowMessages) {
    EXPECT_EXIT(RunProgram(
                    [](int turn) {
                        // Clearing at turn 37 drops the frame count that was stored at turn 28.
                        if (turn >= 37 && turn <= 46) {
                            if (turn == 37) g_sppByTurn.clear();
                            g_sppByTurn.push_back(g_uSpp);
                        }
                        for (const Step& s : kSession) {
                            if (s.turn != turn) continue;
                            // The check comes before the action, so it sees only what earlier
                            // steps caused.
                            const std::string fault = s.check();
                            if (!fault.empty()) g_faults += std::string(s.what) + ": " + fault;
                            s.act();
                        }
                        // A paused program only waits for messages: give it a harmless one.
                        if (g_bPaused) Post(plat::Msg::EraseBackground);
                    },
                    [] { return g_faults; }),
                testing::ExitedWithCode(0), "");
}

TEST(ProgramDeath, RenderThreadsAreCappedAtSixtyFour) {
    struct Case {
        unsigned processors, threads;
    };
    // A processor count of 100 gives 64 threads, and 64 and 4 are kept as they are.
    for (const Case& c : {Case{4, 4}, Case{64, 64}, Case{100, 64}}) {
        // Static so the captureless lambdas can read them; they are set before each EXPECT_EXIT,
        // so every child sees its own case.
        static unsigned processors;
        static unsigned threads;
        processors = c.processors;
        threads = c.threads;
        EXPECT_EXIT(RunProgram(
                        [](int turn) {
                            if (turn == 2) Close();
                        },
                        [] {
                            return g_uNumCPUs == threads ? std::string()
                                                         : "threads " + std::to_string(g_uNumCPUs);
                        },
                        processors),
                    testing::ExitedWithCode(0), "")
            << c.processors;
    }
}

TEST(ProgramDeath, FatalBoxIsCaptionedWithTheTitleAndShowsTheErrorIcon) {
    EXPECT_EXIT(
        {
            hl::PrintBoxes(true);
            RunProgram(
                [](int turn) {
                    // From turn 2 on, starting a thread fails, and the program must end with exit
                    // code 1 and a fatal box.
                    if (turn == 2) hl::FailThreadStarts(true);
                },
                [] { return std::string(); });
        },
        testing::ExitedWithCode(1),
        "\\[System Error [0-9]+\\. L[0-9]+ CreateThread\\(\\)\\] caption \"Zarnuk's Quvarin\" icon error");
}

}  // namespace
}  // namespace quvarin
