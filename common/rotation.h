// Rotation about world X, then Y, then Z through the origin (both scene libraries' and the
// portals').
#pragma once
#include <cmath>

#include "common/vec3d.h"

namespace common {

struct Rotation {
    double cx, sx, cy, sy, cz, sz;
};

inline Rotation MakeRotation(double ax, double ay, double az) {
    return {std::cos(ax), std::sin(ax), std::cos(ay), std::sin(ay), std::cos(az), std::sin(az)};
}

inline void RotatePoint(const Rotation& r, Vec3d& p) {
    const double y1 = r.cx * p.y - r.sx * p.z;
    const double z1 = r.sx * p.y + r.cx * p.z;
    const double x2 = r.cy * p.x + r.sy * z1;
    const double z2 = r.cy * z1 - r.sy * p.x;
    const double x3 = r.cz * x2 - r.sz * y1;
    const double y3 = r.sz * x2 + r.cz * y1;
    p = {x3, y3, z2};
}

}  // namespace common
