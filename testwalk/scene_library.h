// The box world's scene library: the vertex database, the current colour, the group stack and
// the transforms that change the stored coordinates of the current group at once.
#pragma once
#include <cstdint>

#include "common/box_corners.h"
#include "common/vec3d.h"

namespace testwalk {

using common::Vec3d;
using common::VTX_COLOR_MASK;
using common::VTX_STRIP_START;
using common::VTX_WIND_EVEN;
using common::VTX_WIND_ODD;

// One vertex of a triangle strip; the triangle (i-2, i-1, i) takes colour and winding from
// record i-2. After the projection pos holds the screen offsets and the depth.
struct VDBRecord {
    uint32_t uColor;  // 0x00RRGGBB plus VTX_* bits
    Vec3d pos;
};
static_assert(sizeof(VDBRecord) == 32);

inline constexpr int kVDBSize = 70000;
inline constexpr int kMatrixStackSize = 16;
inline constexpr double kScaleFactor = 0.30000001192092896;  // 0.3 in single precision

extern VDBRecord g_vDB[kVDBSize];
extern int g_vDBcount;
extern int g_vDBmark;  // first record of the current group
extern int g_MatrixStack[kMatrixStackSize];
extern int g_MatrixStackTop;
extern uint32_t g_uCurColor;  // 0x00RRGGBB for new vertices

// Fatal texts.
inline constexpr char kErrPushOverflow[] = "qvPushMatrixStack overwlow";
inline constexpr char kErrPopUnderflow[] = "qvPushMatrixStack underwflow";
inline constexpr char kErrBoxOverflow[] = "g_vDB overflow in qvCreateBox()";
inline constexpr char kErrVertexOverflow[] = "g_vDB overflow";

// Empties the database; the whole of it becomes the base group.
void qvResetScene();
void qvPushMatrixStack();
void qvPopMatrixStack();
// About world X, then Y (a positive ay carries +X towards +Z), then Z, through the origin.
void qvRotate(double ax, double ay, double az);
void qvTranslate(double dx, double dy, double dz);
// Multiplies the current group's coordinates by kScaleFactor.
void qvScale();
// Two strips of 8 records in g_uCurColor.
void qvCreateBox(double x0, double y0, double z0, double dx, double dy, double dz);

// Appends one record in the current colour with the given strip and winding bits.
void AppendVertex(double x, double y, double z, uint32_t bits = 0);
// Appends the previous record's position moved by (dx, dy, dz).
void AppendVertexMoved(double dx, double dy, double dz, uint32_t bits = 0);

}  // namespace testwalk
