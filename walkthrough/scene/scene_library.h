// The scene library: vertex and sphere databases, material and strip bits, the group stack and
// the routines that build and move geometry. Immediate mode: the scene is rebuilt every frame.
#pragma once
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "walkthrough/app/person.h"
#include "walkthrough/app/system.h"
#include "common/box_corners.h"
#include "common/rotation.h"

namespace quvarin {

using common::MakeRotation;
using common::Rotation;
using common::RotatePoint;
using common::VTX_COLOR_MASK;
using common::VTX_STRIP_START;
using common::VTX_WIND_EVEN;
using common::VTX_WIND_ODD;

// Material bits of spheres and vertex records.
inline constexpr uint32_t MAT_EMISSIVE = 0x0001;
inline constexpr uint32_t MAT_MIRROR = 0x0002;
inline constexpr uint32_t MAT_TRANSPARENT = 0x0004;
inline constexpr uint32_t MAT_NOSHADOW = 0x0008;
inline constexpr uint32_t MAT_GLOSSY = 0x0010;
inline constexpr uint32_t MAT_ABSORB = 0x0020;
inline constexpr uint32_t MAT_BOUNCE_EMIT = 0x0040;
inline constexpr uint32_t MAT_WEAKMIRROR = 0x0080;
inline constexpr uint32_t MAT_SKY = 0x0100;
inline constexpr uint32_t MAT_CHECKER = 0x0200;
inline constexpr uint32_t MAT_WAVES = 0x0400;
inline constexpr uint32_t MAT_REFRACT = 0x0800;
inline constexpr uint32_t MAT_PORTAL0 = 0x1000;
inline constexpr uint32_t MAT_PORTAL1 = 0x2000;

// One vertex of a triangle strip. The attributes of triangle (j-2, j-1, j) live in record j-2.
struct VDBRecord {
    uint32_t uColor;     // 0x00RRGGBB plus VTX_* bits
    uint32_t uMaterial;  // MAT_* bits of the triangle starting here
    double R, G, B;      // linear colour of the triangle starting here
    Vec3d pos;           // world position (screen x, y, depth after RasterizeScene)
    Vec3d e1, e2;        // per-frame: edges from the triangle's last vertex
    Vec3d n;             // per-frame: unit normal, e1 x e2 normalised
};
static_assert(sizeof(VDBRecord) == 128);

struct SphereRecord {
    double R, G, B;      // colour, or radiance of an emitter
    Vec3d center;
    double radius;
    double radius2;      // per-frame: radius squared
    uint32_t uMaterial;  // MAT_* bits
    Vec3d oc;            // per-frame: g_EyePos - center
    double c0;           // per-frame: |oc|^2 - radius2
};

// A group's first vertex record and first sphere.
struct MatrixStackEntry {
    int vMark;
    int sMark;
};

inline constexpr int kVDBSize = 80000;
inline constexpr int kSDBSize = 1000;
inline constexpr int kMatrixStackSize = 16;

extern VDBRecord g_vDB[kVDBSize];
extern int g_vDBcount;
extern int g_vDBmark;
extern SphereRecord g_sDB[kSDBSize];
extern int g_sDBcount;
extern int g_sDBmark;
extern MatrixStackEntry g_MatrixStack[kMatrixStackSize];
extern int g_MatrixStackTop;
extern double g_CurColor[3];  // R, G, B for new vertices
extern uint32_t g_uCurColor;  // 0x00RRGGBB for new vertices
extern uint32_t g_uCurMaterial;

// Fatal texts.
inline constexpr char kErrPushOverflow[] = "L277 qvPushMatrixStack overflow";
inline constexpr char kErrPopUnderflow[] = "qvPushMatrixStack underwflow";
inline constexpr char kErrBoxOverflow[] = "g_vDB overflow in qvCreateBox()";
inline constexpr char kErrSphereOverflow[] = "L350. g_sDB overflow in qvCreateSphere()";
inline constexpr char kErrVertexOverflowFirst[] = "L140 g_vDB overflow";
inline constexpr char kErrVertexOverflowNext[] = "L143 g_vDB overflow";

void qvResetScene();
void qvPushMatrixStack();
void qvPopMatrixStack();
void qvRotate(double ax, double ay, double az);
void qvTranslate(double dx, double dy, double dz);
void qvCreateBox(double x0, double y0, double z0, double dx, double dy, double dz);
void qvCreateSphere(uint32_t material, double R, double G, double B, double cx, double cy,
                    double cz, double radius);

// Appends one vertex record; fatal with overflowText when the count reaches the capacity.
// The record is written before the test, so the write stays inside the database.
inline void AppendVertex(uint32_t uColor, uint32_t uMaterial, double R, double G, double B,
                         Vec3d pos, const char* overflowText) {
    VDBRecord& v = g_vDB[g_vDBcount];
    v.uColor = uColor;
    v.uMaterial = uMaterial;
    v.R = R;
    v.G = G;
    v.B = B;
    v.pos = pos;
    if (++g_vDBcount >= kVDBSize) SystemError(overflowText);
}

// Calls f(j) for every strip triangle (j-2, j-1, j) of g_vDB, in order: a record that starts a
// strip ends no triangle, nor does the next one. Reads no record past the count. When f returns
// bool, false stops the walk.
template <class F>
inline void ForEachTriangle(F&& f) {
    const int count = g_vDBcount;
    for (int j = 2; j < count; ++j) {
        if (g_vDB[j].uColor & VTX_STRIP_START) {
            ++j;
            continue;
        }
        if constexpr (std::is_same_v<std::invoke_result_t<F&, int>, bool>) {
            if (!f(j)) return;
        } else {
            f(j);
        }
    }
}

// Turns columns a and b of m by the angle with cosine c and sine s:
// column a := c a - s b, column b := s a + c b.
inline void TurnColumns(double m[3][3], int a, int b, double c, double s) {
    for (int r = 0; r < 3; ++r) {
        const double ca = m[r][a], cb = m[r][b];
        m[r][a] = c * ca - s * cb;
        m[r][b] = s * ca + c * cb;
    }
}

}  // namespace quvarin
