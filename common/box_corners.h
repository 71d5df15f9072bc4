// The two strips of an axis-aligned box, shared by both programs' scene libraries.
#pragma once
#include <cstdint>

namespace common {

// Strip and winding bits in the colour word of a vertex record.
inline constexpr uint32_t VTX_STRIP_START = 0x01000000;
inline constexpr uint32_t VTX_WIND_ODD = 0x02000000;
inline constexpr uint32_t VTX_WIND_EVEN = 0x04000000;
inline constexpr uint32_t VTX_COLOR_MASK = 0x00FFFFFF;

// One corner of a box: which of (x0|x1, y0|y1, z0|z1) and the record's bits.
struct BoxCorner {
    uint8_t hx, hy, hz;
    uint32_t bits;
};

inline constexpr uint32_t kStartEven = VTX_STRIP_START | VTX_WIND_EVEN;

// Two strips of 8: faces z0, y1, z1, then x0, y0, x1; the last two of each strip close it.
inline constexpr BoxCorner kBoxCorners[16] = {
    {0, 0, 0, kStartEven},    {1, 0, 0, VTX_WIND_ODD}, {0, 1, 0, VTX_WIND_EVEN},
    {1, 1, 0, VTX_WIND_ODD},  {0, 1, 1, VTX_WIND_EVEN}, {1, 1, 1, VTX_WIND_ODD},
    {0, 0, 1, 0},             {1, 0, 1, 0},
    {0, 1, 0, kStartEven},    {0, 1, 1, VTX_WIND_ODD}, {0, 0, 0, VTX_WIND_EVEN},
    {0, 0, 1, VTX_WIND_ODD},  {1, 0, 0, VTX_WIND_EVEN}, {1, 0, 1, VTX_WIND_ODD},
    {1, 1, 0, 0},             {1, 1, 1, 0},
};

}  // namespace common
