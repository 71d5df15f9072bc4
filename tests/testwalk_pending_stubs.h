// TEMPORARY: definitions of the program's globals until the start-up skeleton lands.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/platform.h"
#include "testwalk/pending_globals.h"

namespace testwalk {
// Builds "System Error <code>. <text>" from the platform's last error code, cut to fit the
// 200-byte buffer, shows it in an error box and ends the process with status 1.
void SystemError(const char* text) {
    char message[200];
    std::snprintf(message, sizeof message, "System Error %u. %s", plat::LastErrorCode(), text);
    plat::MessageBox(nullptr, message, "Zarnuk 3D test", plat::BoxIcon::Error);
    std::exit(1);
}
std::minstd_rand g_StdRandStub;
// Keeps the low 15 bits of each minstd_rand draw, so results run from 0 to 32767.
uint32_t StdRand() { return g_StdRandStub() & 0x7FFF; }
KeyState g_Keys;
int32_t g_FrameTimeMs;
uint8_t g_bNewSecond;
Vec3d g_CamPos{0, 1.3, 0};
double g_Yaw, g_Pitch;
uint8_t g_bCompass;
}  // namespace testwalk
