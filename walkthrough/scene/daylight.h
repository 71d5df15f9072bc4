// Time of day and the daylight it gives: light levels, sun, fog and sky colours.
#pragma once

#include "walkthrough/app/person.h"

namespace quvarin {

// Columns: 0 ambient, 1 sky light, 2 sun level, 4-6 sun colour, 7-9 fog colour,
// 13-15 sky colour; 3 and 10-12 unused.
struct DaylightRow {
    double v[16];
};

inline constexpr int kDaylightRows = 14;  // hours 0 .. 13; 13 repeats 12
extern const DaylightRow g_DaylightTable[kDaylightRows];

extern double g_TimeOfTheDay;  // fraction of a day; grows without wrapping
extern double g_AmbientLevel;
extern double g_SkyLightLevel;
extern double g_DaylightLevel;
extern double g_SunColor[3];
extern double g_FogColor[3];  // never exactly 0
extern double g_SkyColor[3];  // never exactly 0
extern Vec3d g_SunPos;

// Interpolates the table by g_TimeOfTheDay into the daylight globals.
void UpdateDaylight();

}  // namespace quvarin
