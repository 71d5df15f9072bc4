// The whole program on the headless backend: start-up, frames, title, bad window sizes,
// processor counts and thread failures, close.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "testwalk/win_main.h"
#include "tests/address_limit.h"
#include "tests/testwalk/testwalk_support.h"

namespace testwalk {
namespace {

namespace hl = plat::headless;
using plat::Msg;

// Runs the program in this (forked) process: `script` is called on every idle turn with the
// turn's number and acts as a user would. Exits with WinMain's code, or with 3 when `check`
// finds a fault (printed to stderr).
template <class Script, class Check>
[[noreturn]] void RunProgram(unsigned processors, Script script, Check check) {
    // A fresh backend in each child, so no state from the parent's earlier tests carries into the
    // run.
    hl::Reset();
    hl::SetProcessorCount(processors);
    // Each clock reading moves time on by 1 ms, so frames pass time without real waiting.
    hl::SetTickHook([] { hl::AdvanceTick(1); });
    // The hooks take lambdas without captures, so the turn counter and a copy of the script live
    // in statics that they can name.
    static int turn = 0;
    static Script s = script;
    hl::SetIdleHook([] { s(turn++); });
    // The dying child prints the error box, for the death matcher.
    hl::PrintBoxes(true);
    // WinMain returns once the window has closed; its code becomes the exit code unless the check
    // finds a fault.
    const int code = WinMain();
    const std::string fault = check();
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        // _Exit skips destructors and exit handlers; 3 keeps a failed check apart from the 0 of a
        // clean close and the 1 of the error box.
        std::_Exit(3);
    }
    std::_Exit(code);
}

// Posted, not sent: the message is queued and handled by the program's own loop after this idle
// turn.
void Post(Msg m, plat::WParam w = 0) { plat::PostMessage(hl::MainWindow(), m, w, 0); }
void Close() { Post(Msg::Close); }

// The render size and Light mode of the first frame.
int32_t g_StartWidth = 0, g_StartHeight = 0;
// Written in the forked child by the script and read there by the check; the parent never sees
// them.
uint32_t g_StartMode = 0;

TEST(ProgramDeath, StartsRendersTitlesAndClosesWithZero) {
    EXPECT_EXIT(RunProgram(
                    4,
                    [](int turn) {
                        if (turn == 1) {
                            g_StartWidth = g_iWidth;
                            g_StartHeight = g_iHeight;
                            g_StartMode = g_uLightMode;
                            // Supersampled start frames are slow: go on at the window's size.
                            if (kVariant.startFactor != 1) Post(Msg::Command, ID_AA_NONE);
                        }
                        if (turn == 300) Close();
                    },
                    [] {
                        std::string fault;
                        // The first frame renders at the 786 x 392 client size times the start
                        // factor, e.g. 3144 x 1568 at factor 4.
                        if (g_StartWidth != static_cast<int32_t>(786 * kVariant.startFactor) ||
                            g_StartHeight != static_cast<int32_t>(392 * kVariant.startFactor))
                            fault += "wrong start render size; ";
                        if (g_StartMode !=
                            (kVariant.emissionStart ? ID_LIGHT_EMISSION : ID_LIGHT_RAYTRACE))
                            fault += "wrong start Light mode; ";
                        int w = 0, h = 0, lit = 0;
                        for (uint32_t p : hl::WindowPixels(&w, &h)) lit += (p & 0xFFFFFF) != 0;
                        if (w != 786 || h != 392) fault += "wrong client size; ";
                        // At least 1 percent of the client must be non-black: 3081 of the 308112
                        // pixels.
                        if (lit < w * h / 100) fault += "the window shows next to nothing; ";
                        if (hl::Presents() < 100) fault += "too few frames presented; ";
                        if (!hl::DenormalsFlushed()) fault += "denormals not flushed; ";
                        uint16_t cw;
                        // fnstcw stores the x87 control word; bits 8 and 9 hold the precision
                        // control, 0x0200 for 53-bit and 0x0300 for 64-bit mantissas.
                        asm volatile("fnstcw %0" : "=m"(cw));
                        if ((cw & 0x0300) != (kVariant.x87 ? 0x0200 : 0x0300))
                            fault += "wrong x87 precision on the main thread; ";
                        if (hl::CurrentPriority() != plat::Priority::AboveNormal)
                            fault += "priority not raised; ";
                        // After shutdown the window and buffers must be gone, while the render
                        // size stays at the client size set by ID_AA_NONE or a start factor of 1.
                        if (hl::MainWindow() != nullptr) fault += "window not destroyed; ";
                        if (g_uNumCPUs != 4) fault += "wrong thread count; ";
                        if (g_uXYbuf != nullptr) fault += "buffers not freed; ";
                        if (g_iWidth != 786 || g_iHeight != 392) fault += "wrong render size; ";
                        // No zoom key is pressed in 300 turns, so the view must have widened all
                        // the way to its limit.
                        if (g_Fov != FovMax()) fault += "the view did not widen; ";
                        char n[8];
                        std::snprintf(n, sizeof n, "%d", kVariant.interlace);
                        const std::regex line(
                            "Zarnuk 3D test: ([0-9]+\\.[0-9]{2}) fps   [0-9]+\\.[0-9]{3} fps long   "
                            "[0-9]+ seconds run   ([0-9]+\\.[0-9]{2}) full fps \\(i " +
                            std::string(n) + "\\)");
                        int titles = 0;
                        for (const std::string& t : hl::Titles()) {
                            std::smatch m;
                            if (!std::regex_match(t, m, line)) continue;
                            ++titles;
                            const double shown = std::stod(m[1]), full = std::stod(m[2]);
                            // Both rates are printed with two decimals, so the full rate's
                            // rounding error of up to 0.005 grows N-fold when multiplied back;
                            // hence a tolerance of 0.01 times N.
                            if (std::abs(full * kVariant.interlace - shown) > 0.01 * kVariant.interlace)
                                fault += "full rate is not the rate / N: " + t + "; ";
                        }
                        if (titles < 2) fault += "fewer than two statistics titles; ";
                        return fault;
                    }),
                testing::ExitedWithCode(0), "");
}

// With 200 processors reported, the program must cap its render threads at 64.
TEST(ProgramDeath, MoreThan64ProcessorsUse64Threads) {
    EXPECT_EXIT(RunProgram(
                    200, [](int turn) { if (turn == 3) Close(); },
                    [] { return g_uNumCPUs == 64 ? std::string() : std::string("not 64"); }),
                testing::ExitedWithCode(0), "");
}

TEST(ProgramDeath, AFailedThreadStartIsFatal) {
    EXPECT_EXIT(RunProgram(
                    4,
                    [](int turn) {
                        // Render threads run only in Ray trace, where some builds do not start.
                        if (turn == 1) Post(Msg::Command, ID_LIGHT_RAYTRACE);
                        // From turn 2 on every thread start fails; the check always reports a
                        // fault, so only the fatal box with exit code 1 passes, never a normal
                        // return.
                        if (turn == 2) hl::FailThreadStarts(true);
                    },
                    [] { return std::string("ran on"); }),
                testing::ExitedWithCode(1), "\\[System Error [0-9]+\\. L2497\\. CreateThread\\(\\)\\]");
}

TEST(ProgramDeath, MinimisedTinyAndHugeWindowsRunOn) {
    EXPECT_EXIT(RunProgram(
                    8,
                    [](int turn) {
                        // Gaps of idle turns between the steps let frames run at each size:
                        // minimised, restored, 1 x 1, 9 x 10 with info and compass on, and 1500 x
                        // 900.
                        switch (turn) {
                            case 2: hl::Minimize(); break;
                            case 6: hl::Restore(); break;
                            case 10: hl::ResizeClient(1, 1); break;
                            case 14: hl::ResizeClient(9, 10); break;
                            case 18: Post(Msg::KeyDown, 'I'); break;
                            case 19: Post(Msg::Command, ID_COMPASS_ON); break;
                            case 20: Post(Msg::MouseMove, 0); break;
                            case 24: hl::ResizeClient(1500, 900); break;
                            case 25: Post(Msg::Command, ID_AA_4X4); break;  // one huge frame
                            case 26: Post(Msg::Command, ID_AA_NONE); break;
                            case 30: Close(); break;
                            default: break;
                        }
                    },
                    [] { return hl::Presents() < 20 ? std::string("too few frames") : std::string(); }),
                testing::ExitedWithCode(0), "");
}

TEST(ProgramDeath, ARenderSizeBeyond32BitsIsAnAllocationFailure) {
    // At 4x4, 65536 x 65540 pixels: 2^32 + 262144, which wraps to 262144 in 32 bits.
    EXPECT_EXIT(RunProgram(
                    4,
                    [](int turn) {
                        if (turn == 1) Post(Msg::Command, ID_AA_4X4);
                        // Turn 1 has already switched to 4x4, so this client size yields the
                        // oversized render.
                        if (turn == 2) hl::ResizeClient(16384, 16385);
                        if (turn == 10) Close();
                    },
                    [] { return std::string("ran on"); }),
                testing::ExitedWithCode(1), "\\[System Error 12\\. L2072\\. No memory\\.\\]");
}

TEST(FrameBuffersDeath, AFailedAllocationShowsTheSystemsCode) {
    // 8192 x 8192 at 4x4: 256 MiB for each buffer.
    struct Case {
        size_t room;  // address space left to the process
        const char* box;
    };
    // With 128 MiB left the first 256 MiB buffer fails at one site; with 384 MiB it fits and a
    // later one fails at another, each showing the system's code 12, ENOMEM.
    const Case cases[] = {
        {size_t{128} << 20, "\\[System Error 12\\. L2072\\. No memory\\.\\]"},
        {size_t{384} << 20, "\\[System Error 12\\. L2076\\. No memory\\.\\]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        // The parent opens at factor 1; only the child raises the factor and limits its address
        // space, so the parent's process stays unchanged.
        g_Antialiasing = 1;
        testing_support::OpenWindow(2048, 2048);
        EXPECT_EXIT(
            {
                hl::PrintBoxes(true);
                g_Antialiasing = 4;
                test_limits::LimitAddressSpace(c.room);
                ResizeFrameBuffers();
            },
            testing::ExitedWithCode(1), c.box);
    }
}

TEST(ProgramDeath, PausedMakesNoFrames) {
    EXPECT_EXIT(RunProgram(
                    2,
                    [](int turn) {
                        static unsigned presents = 0;
                        if (turn == 3) Post(Msg::KeyDown, plat::key::Pause);
                        // Counted a turn after the key, so that the pause has been handled.
                        if (turn == 4) presents = hl::Presents();
                        // Mouse moves keep messages arriving during the pause; none of them may
                        // lead to a presented frame.
                        if (turn > 4 && turn < 20) Post(Msg::MouseMove, 0);
                        if (turn == 20) {
                            // Exit code 4 marks frames made while paused, apart from a check
                            // fault's 3.
                            if (hl::Presents() != presents) std::_Exit(4);
                            Close();
                        }
                    },
                    [] { return std::string(); }),
                testing::ExitedWithCode(0), "");
}

// One frame in a Light mode from the same start, as the window shows it.
std::vector<uint32_t> FrameIn(uint32_t lightMode) {
    // At factor 1 the render buffer is the window's picture pixel for pixel.
    g_Antialiasing = 1;
    testing_support::OpenWindow(96, 64, 4);
    testing_support::SetStartState();
    // The menu command picks the Light mode before the frame is drawn.
    plat::SendMessage(g_hWnd, Msg::Command, lightMode, 0);
    DoFrame();
    return {g_uXYbuf, g_uXYbuf + g_iNumPixels};
}

TEST(Program, LightModesShowTheirWorlds) {
    const std::vector<uint32_t> rayTraced = FrameIn(ID_LIGHT_RAYTRACE);
    std::vector<std::vector<uint32_t>> pictures;
    for (uint32_t mode : {ID_LIGHT_EMISSION, ID_LIGHT_DISTANCE, ID_LIGHT_NORMAL}) {
        pictures.push_back(FrameIn(mode));
        // Only full-frame builds honour the mode; in the others each picture must match the
        // ray-traced one bit for bit.
        if (kVariant.fullFrame)
            EXPECT_NE(pictures.back(), rayTraced) << mode;
        else
            EXPECT_EQ(pictures.back(), rayTraced) << mode;  // the ray tracer whatever the mode
    }
    // Neighbouring modes must also differ from each other, not only from Ray trace.
    if (kVariant.fullFrame) {
        EXPECT_NE(pictures[0], pictures[1]);
        EXPECT_NE(pictures[1], pictures[2]);
    }
}

}  // namespace
}  // namespace testwalk
