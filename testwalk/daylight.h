// The time of day and the daylight it gives: light levels, fog and sky colours.
#pragma once
#include "common/vec3d.h"

namespace testwalk {

// 16 columns by hour; used: 0 ambient, 1 sky light, 2 sun level, 7-9 fog colour,
// 13-15 sky colour.
struct DaylightRow {
    double v[16];
};

inline constexpr int kDaylightRows = 14;  // hours 0 .. 13; 13 repeats 12
extern const DaylightRow g_DaylightTable[kDaylightRows];

extern double g_TimeOfTheDay;  // fraction of a day (0.5 noon); grows without wrapping
extern double g_AmbientLevel;
extern double g_SkyLightLevel;
extern double g_DaylightLevel;
extern double g_FogColor[3];
extern common::Vec3d g_SunPos;

// Interpolates the table at g_TimeOfTheDay into the levels, the fog colour and the sky's colour.
void UpdateDaylight();

}  // namespace testwalk
