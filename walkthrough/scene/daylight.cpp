/*
 * Turns the time of day into the shared light levels and colours by blending two adjacent hourly
 * rows of g_DaylightTable. Only the morning half is tabled; afternoon hours are mirrored onto it,
 * so 9:00 and 15:00 give the same light. UpdateScene calls it each frame right after advancing
 * g_TimeOfTheDay.
 */
#include "walkthrough/scene/daylight.h"

#include <cmath>

#include "walkthrough/render/frame_buffers.h"

namespace quvarin {

// ambient, sky light, sun level, -, sun colour, fog colour, -, -, -, sky colour
const DaylightRow g_DaylightTable[kDaylightRows] = {
    {{0.03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {{0.03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {{0.03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {{0.03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {{0.03, 0, 0, 0, 50, 40, 10, 0, 0, 0, 0, 0, 0, 0.01, 0.01, 0.01}},
    {{0.04, 0.05, 0, 0, 100, 70, 50, 0.04, 0.04, 0.04, 0, 0, 0, 0.02, 0.05, 0.07}},
    {{0.07, 0.1, 0.5, 0, 90, 50, 20, 0.15, 0.15, 0.15, 0, 0, 0, 0.04, 0.09, 0.2}},
    {{0.08, 0.1, 0.6, 0, 120, 90, 30, 0.5, 0.5, 0.5, 0, 0, 0, 0.09, 0.15, 0.33}},
    {{0.08, 0.1, 0.6, 0, 153, 130, 90, 0.5, 0.62, 0.8, 0, 0, 0, 0.09, 0.15, 0.42}},
    {{0.08, 0.1, 0.7, 0, 170, 140, 100, 0.51, 0.64, 0.82, 0, 0, 0, 0.07, 0.2, 0.65}},
    {{0.08, 0.1, 0.7, 0, 170, 140, 100, 0.53, 0.67, 0.83, 0, 0, 0, 0.07, 0.25, 0.8}},
    {{0.08, 0.1, 0.8, 0, 170, 140, 100, 0.53, 0.67, 0.83, 0, 0, 0, 0.06, 0.25, 0.8}},
    {{0.08, 0.1, 0.8, 0, 170, 140, 100, 0.53, 0.67, 0.83, 0, 0, 0, 0.06, 0.3, 0.8}},
    {{0.08, 0.1, 0.8, 0, 170, 140, 100, 0.53, 0.67, 0.83, 0, 0, 0, 0.06, 0.3, 0.8}},
};

double g_TimeOfTheDay = 0.62;
double g_AmbientLevel = 0;
double g_SkyLightLevel = 0;
double g_DaylightLevel = 0;
double g_SunColor[3] = {0, 0, 0};
double g_FogColor[3] = {kBlack, kBlack, kBlack};
double g_SkyColor[3] = {kBlack, kBlack, kBlack};
// UpdateScene rewrites only x and y each frame, so z keeps -150.
Vec3d g_SunPos = {150, 150, -150};

void UpdateDaylight() {
    // Example: time 0.62 gives 14.88 hours, which is mirrored to 9.12, so rows 9 and 10 are
    // blended with f = 0.12.
    double h = std::fmod(g_TimeOfTheDay, 1.0) * 24;
    if (h >= 12) h = 24 - h;  // the afternoon mirrors the morning
    const int i = static_cast<int>(h);
    const double f = std::fmod(h, 1.0);
    const DaylightRow& a = g_DaylightTable[i];
    // With a non-negative time, h ends in 0..12; at exactly 12, b is row 13, which repeats row 12.
    const DaylightRow& b = g_DaylightTable[i + 1];
    auto at = [&](int c) { return a.v[c] * (1 - f) + b.v[c] * f; };
    g_AmbientLevel = at(0);
    g_SkyLightLevel = at(1);
    g_DaylightLevel = at(2);
    for (int k = 0; k < 3; ++k) {
        g_SunColor[k] = at(4 + k);
        // Rows 0..3 hold 0 in the fog and sky columns, so there the result is kBlack alone.
        g_FogColor[k] = at(7 + k) + kBlack;
        g_SkyColor[k] = at(13 + k) + kBlack;
    }
}

}  // namespace quvarin
