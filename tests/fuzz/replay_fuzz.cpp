// libFuzzer target: arbitrary bytes as "PersonMovement.dat", replayed frame by frame. The replay
// may only go on, finish with "Play finished." or end with "L1328 Strange file".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "platform/platform.h"
#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/recording.h"
#include "walkthrough/app/system.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"

// What the replay step reaches outside its own file, kept to the least it needs.
namespace quvarin {

double g_FrameTimeMs = 0;
double g_Exposure = 1;
uint8_t g_bShowHead = 1;
uint8_t g_uRecPlay = 0;
plat::Window* g_hWnd = nullptr;

struct FatalError {
    std::string text;
};
void SystemError(const char* text) { throw FatalError{text}; }
void SystemError(const char* text, uint32_t) { throw FatalError{text}; }

}  // namespace quvarin

namespace {
std::string g_LastBox;
int g_PauseKeys = 0;
}  // namespace

namespace plat {
void MessageBox(Window*, const char* text, const char*, BoxIcon) { g_LastBox = text; }
LResult SendMessage(Window*, Msg msg, WParam wParam, LParam) {
    if (msg == Msg::KeyDown && wParam == key::Pause) ++g_PauseKeys;
    return 0;
}
}  // namespace plat

// The file lives in a working directory of its own, removed at exit; corpus and artifact paths
// must therefore be absolute.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    namespace fs = std::filesystem;
    static fs::path dir;
    dir = fs::temp_directory_path() /
          ("quvarin-replay-fuzz-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    fs::current_path(dir);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quvarin;
    if (std::FILE* f = std::fopen(kMovementFileName, "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    CloseMovementFile();
    g_LastBox.clear();
    g_PauseKeys = 0;
    g_uRecPlay = 2;
    // Frames of 1 to 100 ms, enough to pass every record of a file with small times.
    const int frames = static_cast<int>(size / kMovementRecSize) * 4 + 8;
    try {
        for (int i = 0; i < frames && g_uRecPlay == 2; ++i) {
            g_FrameTimeMs = 1 + (i * 37) % 100;
            RecordOrReplayMovement();
        }
    } catch (const FatalError& e) {
        if (e.text != "L1328 Strange file") std::abort();
        return 0;
    }
    const bool finished = g_uRecPlay == 0;
    if (finished != (g_LastBox == "Play finished.") || finished != (g_PauseKeys == 1)) std::abort();
    if (!finished && !g_LastBox.empty()) std::abort();
    return 0;
}
