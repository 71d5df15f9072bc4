// TEMPORARY: the program's globals until the start-up skeleton lands.
#pragma once
#include <cstdint>

#include "walkthrough/app/person.h"

namespace testwalk {
using quvarin::Vec3d;
[[noreturn]] void SystemError(const char* text);
uint32_t StdRand();
struct KeyState {
    int32_t iStrafe, iRise, iForward, iLook, iTurn, iLevel, iZoom;
};
extern KeyState g_Keys;
extern int32_t g_FrameTimeMs;
extern uint8_t g_bNewSecond;
extern Vec3d g_CamPos;
extern double g_Yaw, g_Pitch;
extern uint8_t g_bCompass;
}  // namespace testwalk
