// Recording of the person's walk into "PersonMovement.dat" and its replay, timed by frame time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace quvarin {

// One sample of the walk. On disk: 38 bytes, packed, little-endian, fields in this order.
struct PersonMovementRec {
    int32_t time;  // recording clock, milliseconds
    float x, y, z;
    float pitch, yaw, roll;
    float fov;
    float exposure;
    uint8_t flashlight;
    uint8_t showHead;
};

inline constexpr size_t kMovementRecSize = 38;
inline constexpr char kMovementFileName[] = "PersonMovement.dat";

// What the open movement file serves: the recording writes it, the replay reads it.
enum : uint8_t { MOVEMENT_FILE_NONE = 0, MOVEMENT_FILE_RECORD = 1, MOVEMENT_FILE_REPLAY = 2 };

extern std::FILE* g_hMovementFile;   // null when none is open
extern uint8_t g_uMovementFileMode;  // which mode opened g_hMovementFile
extern double g_RecPlayClock;        // frame time, ms, of the frames on which the step ran
extern PersonMovementRec g_MoveRec;      // last written / current replayed record
extern PersonMovementRec g_PrevMoveRec;  // the replayed record before g_MoveRec

void EncodeMovementRec(const PersonMovementRec& rec, uint8_t out[kMovementRecSize]);
PersonMovementRec DecodeMovementRec(const uint8_t in[kMovementRecSize]);

// The frame's recording or replay step, after the movement and before the scene is built;
// acts when g_uRecPlay is set and the frame time is not 0.
void RecordOrReplayMovement();

// Closes the movement file, if one is open.
void CloseMovementFile();

}  // namespace quvarin
