// The small vector type of both programs.
#pragma once

namespace common {

struct Vec3d {
    double x, y, z;
};

}  // namespace common
