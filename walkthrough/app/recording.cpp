#include "walkthrough/app/recording.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/system.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"

namespace quvarin {

std::FILE* g_hMovementFile = nullptr;
uint8_t g_uMovementFileMode = MOVEMENT_FILE_NONE;
double g_RecPlayClock = 0.0;
PersonMovementRec g_MoveRec = {};
PersonMovementRec g_PrevMoveRec = {};

namespace {

constexpr double kRecordIntervalMs = 100;

void PutWord(uint8_t*& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) *out++ = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetWord(const uint8_t*& in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(*in++) << (8 * i);
    return v;
}

// The single-precision fields of a record in their file order.
template <class Rec>
auto FloatFields(Rec& r) {
    struct Fields {
        decltype(&r.x) f[8];
    };
    return Fields{{&r.x, &r.y, &r.z, &r.pitch, &r.yaw, &r.roll, &r.fov, &r.exposure}};
}

// Opens the file for `mode`; the file of the other mode is closed first, and a new file
// starts with a fresh clock and fresh records. Returns false when it cannot be opened.
bool OpenMovementFile(uint8_t mode) {
    CloseMovementFile();
    g_RecPlayClock = 0;
    g_MoveRec = {};
    g_PrevMoveRec = {};
    // Creating never replaces a file, so a recording is never overwritten.
    g_hMovementFile = std::fopen(kMovementFileName, mode == MOVEMENT_FILE_RECORD ? "wbx" : "rb");
    if (!g_hMovementFile) return false;
    // Every record goes to the file as it is written: nothing waits in a buffer.
    if (mode == MOVEMENT_FILE_RECORD) std::setvbuf(g_hMovementFile, nullptr, _IONBF, 0);
    g_uMovementFileMode = mode;
    [[maybe_unused]] static const int closesAtExit = std::atexit(CloseMovementFile);
    return true;
}

// Cuts the file back to its whole records: a torn last record would end its replay as a
// strange file.
void CutToWholeRecords() {
    namespace fs = std::filesystem;
    std::error_code failed;
    const uintmax_t size = fs::file_size(kMovementFileName, failed);
    if (!failed) fs::resize_file(kMovementFileName, size - size % kMovementRecSize, failed);
}

void WriteRecord() {
    g_MoveRec = {static_cast<int32_t>(g_RecPlayClock),
                 static_cast<float>(g_CamPos.x),
                 static_cast<float>(g_CamPos.y),
                 static_cast<float>(g_CamPos.z),
                 static_cast<float>(g_Pitch),
                 static_cast<float>(g_Yaw),
                 static_cast<float>(g_Roll),
                 static_cast<float>(g_Fov),
                 static_cast<float>(g_Exposure),
                 g_bFlashlight,
                 g_bShowHead};
    uint8_t bytes[kMovementRecSize];
    EncodeMovementRec(g_MoveRec, bytes);
    if (std::fwrite(bytes, 1, kMovementRecSize, g_hMovementFile) != kMovementRecSize) {
        const int error = errno;
        CutToWholeRecords();
        SystemError("L1301", error);
    }
}

void Record() {
    if (g_uMovementFileMode != MOVEMENT_FILE_RECORD) {
        if (!OpenMovementFile(MOVEMENT_FILE_RECORD)) {
            plat::MessageBox(g_hWnd,
                             "Can't write \"PersonMovement.dat\". Please, delete the old file.",
                             kTitle, plat::BoxIcon::Error);
            g_uRecPlay = 0;
            return;
        }
        g_RecPlayClock += g_FrameTimeMs;
        WriteRecord();
        return;
    }
    g_RecPlayClock += g_FrameTimeMs;
    if (g_RecPlayClock - g_MoveRec.time > kRecordIntervalMs) WriteRecord();
}

// Ends the replay: the mode is off and the program paused, then the box.
void StopReplay(const char* text, plat::BoxIcon icon) {
    g_uRecPlay = 0;
    plat::SendMessage(g_hWnd, plat::Msg::KeyDown, plat::key::Pause, 0);
    plat::MessageBox(g_hWnd, text, kTitle, icon);
}

// Reads records until the current one is not older than the clock; false at the end of the file.
bool AdvanceReplay() {
    while (g_RecPlayClock > g_MoveRec.time) {
        g_PrevMoveRec = g_MoveRec;
        uint8_t bytes[kMovementRecSize];
        const size_t count = std::fread(bytes, 1, kMovementRecSize, g_hMovementFile);
        if (count == 0) return false;
        g_MoveRec = DecodeMovementRec(bytes);
        if (count != kMovementRecSize || g_PrevMoveRec.time > g_MoveRec.time ||
            g_MoveRec.flashlight > 1)
            SystemError("L1328 Strange file");
        if (g_PrevMoveRec.time == 0) g_PrevMoveRec = g_MoveRec;
    }
    return true;
}

void Replay() {
    if (g_uMovementFileMode != MOVEMENT_FILE_REPLAY && !OpenMovementFile(MOVEMENT_FILE_REPLAY)) {
        StopReplay("Can't read the file 'PersonMovement.dat'", plat::BoxIcon::Error);
        return;
    }
    g_RecPlayClock += g_FrameTimeMs;
    if (!AdvanceReplay()) {
        CloseMovementFile();
        StopReplay("Play finished.", plat::BoxIcon::None);
        return;
    }
    PersonMovementRec& prev = g_PrevMoveRec;
    const PersonMovementRec& cur = g_MoveRec;
    // Yaw across the seam at +-pi: the previous yaw moves one turn toward the current one.
    if (std::fabs(cur.yaw - prev.yaw) > Pi())
        prev.yaw = static_cast<float>(prev.yaw < 0 ? prev.yaw + 2 * Pi() : prev.yaw - 2 * Pi());
    float t = static_cast<float>(g_RecPlayClock - prev.time);
    const float span = static_cast<float>(static_cast<int32_t>(
        static_cast<uint32_t>(cur.time) - static_cast<uint32_t>(prev.time)));
    if (span != 0) t = t / span;
    const float w = 1 - t;
    const auto from = FloatFields(prev);
    const auto to = FloatFields(cur);
    double* out[8] = {&g_CamPos.x, &g_CamPos.y, &g_CamPos.z, &g_Pitch,
                      &g_Yaw,      &g_Roll,     &g_Fov,      &g_Exposure};
    for (int i = 0; i < 8; ++i) *out[i] = *from.f[i] * w + *to.f[i] * t;
    g_bFlashlight = cur.flashlight;
    g_bShowHead = cur.showHead;
}

}  // namespace

void EncodeMovementRec(const PersonMovementRec& rec, uint8_t out[kMovementRecSize]) {
    PutWord(out, static_cast<uint32_t>(rec.time));
    for (const float* f : FloatFields(rec).f) PutWord(out, std::bit_cast<uint32_t>(*f));
    out[0] = rec.flashlight;
    out[1] = rec.showHead;
}

PersonMovementRec DecodeMovementRec(const uint8_t in[kMovementRecSize]) {
    PersonMovementRec rec;
    rec.time = static_cast<int32_t>(GetWord(in));
    for (float* f : FloatFields(rec).f) *f = std::bit_cast<float>(GetWord(in));
    rec.flashlight = in[0];
    rec.showHead = in[1];
    return rec;
}

void RecordOrReplayMovement() {
    if (g_uRecPlay == 0 || g_FrameTimeMs == 0) return;
    if (g_uRecPlay == 1) Record();
    else if (g_uRecPlay == 2) Replay();
}

void CloseMovementFile() {
    if (g_hMovementFile) std::fclose(g_hMovementFile);
    g_hMovementFile = nullptr;
    g_uMovementFileMode = MOVEMENT_FILE_NONE;
}

}  // namespace quvarin
