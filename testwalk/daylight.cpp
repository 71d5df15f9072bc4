/*
 * Turns the time of day into lighting. UpdateDaylight blends the hourly table rows linearly at the
 * current hour, folding afternoon hours onto the morning. It writes the result to the global
 * ambient, sky-light and sun levels, the fog colour, and the sky sphere's colour in g_Spheres. The
 * globals keep their initial values until UpdateDaylight first runs.
 */
#include "testwalk/daylight.h"

#include <cmath>

#include "testwalk/sphere_world.h"

namespace testwalk {

double g_TimeOfTheDay = 0.6;
double g_AmbientLevel = 0.2;
double g_SkyLightLevel = 0.1;
double g_DaylightLevel = 0.7;
double g_FogColor[3] = {0, 0, 0};
common::Vec3d g_SunPos = {150, 150, -150};

namespace {

// Places the nine used values in columns 0-2, 7-9 and 13-15, with zeros elsewhere.
constexpr DaylightRow Row(double ambient, double sky, double sun, double fogR, double fogG,
                          double fogB, double skyR, double skyG, double skyB) {
    return {{ambient, sky, sun, 0, 0, 0, 0, fogR, fogG, fogB, 0, 0, 0, skyR, skyG, skyB}};
}

}  // namespace

const DaylightRow g_DaylightTable[kDaylightRows] = {
    Row(0.08, 0, 0, 0, 0, 0, 0, 0, 0),
    Row(0.08, 0, 0, 0, 0, 0, 0, 0, 0),
    Row(0.08, 0, 0, 0.02, 0.02, 0.02, 0, 0, 0),
    Row(0.08, 0, 0, 0.1, 0.1, 0.05, 0, 0, 0),
    Row(0.08, 0, 0, 0.2, 0.2, 0.05, 0.01, 0.01, 0.01),
    Row(0.08, 0.05, 0, 0.4, 0.25, 0.05, 0.3, 0.15, 0.1),
    Row(0.1, 0.1, 0.5, 0.85, 0.25, 0.05, 0.45, 0.31, 0.2),
    Row(0.1, 0.1, 0.6, 0.72, 0.5, 0.4, 0.15, 0.2, 0.29),
    Row(0.1, 0.1, 0.6, 0.57, 0.67, 0.8, 0.1, 0.2, 0.38),
    Row(0.2, 0.1, 0.7, 0.53, 0.67, 0.93, 0.07, 0.2, 0.412),
    Row(0.2, 0.1, 0.7, 0.53, 0.67, 0.93, 0.07, 0.15, 0.412),
    Row(0.1, 0.1, 0.8, 0.53, 0.67, 0.93, 0.063, 0.137, 0.412),
    Row(0.1, 0.1, 0.8, 0.53, 0.67, 0.93, 0.063, 0.137, 0.412),
    Row(0.1, 0.1, 0.8, 0.53, 0.67, 0.93, 0.063, 0.137, 0.412),
};

void UpdateDaylight() {
    // Takes the hour from the fraction of a day; afternoon hours fold onto the morning, so h stays
    // within 0 to 12.
    double h = std::fmod(g_TimeOfTheDay, 1.0) * 24;
    if (h >= 12) h = 24 - h;
    const double f = std::fmod(h, 1.0);
    // At exactly 12 h, k is 12 and b reads row 13. The initial time 0.6 gives 14.4 h, which folds
    // to 9.6 h, so rows 9 and 10 are blended 40/60.
    const int k = static_cast<int>(h);
    const double* a = g_DaylightTable[k].v;
    const double* b = g_DaylightTable[k + 1].v;
    auto at = [&](int c) { return a[c] * (1 - f) + b[c] * f; };
    g_AmbientLevel = at(0);
    g_SkyLightLevel = at(1);
    g_DaylightLevel = at(2);
    for (int i = 0; i < 3; ++i) g_FogColor[i] = at(7 + i);
    SphereRecord& sky = g_Spheres[SPH_SKY];
    sky.r = at(13);
    sky.g = at(14);
    sky.b = at(15);
}

}  // namespace testwalk
