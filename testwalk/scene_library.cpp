/*
 * Keeps a flat array of triangle-strip vertices and a stack of group marks, and the transforms
 * change the stored coordinates of the records from g_vDBmark up to g_vDBcount. qvPushMatrixStack
 * saves the current mark and starts a new group at the current count, so later transforms touch
 * only records appended after the push. qvPopMatrixStack restores the enclosing mark, so later
 * transforms cover the outer group, including the records added inside the popped one.
 * qvResetScene must run first, because it writes the stack's base entry and the default grey.
 */
#include "testwalk/scene_library.h"

#include "common/rotation.h"
#include "testwalk/system.h"

namespace testwalk {

VDBRecord g_vDB[kVDBSize];
int g_vDBcount = 0;
int g_vDBmark = 0;
int g_MatrixStack[kMatrixStackSize];
int g_MatrixStackTop = 0;
uint32_t g_uCurColor = 0;

void qvResetScene() {
    g_vDBcount = 0;
    g_uCurColor = 0x808080;
    // The base entry is 0, so popping back to depth 1 makes the whole database the current group
    // again.
    g_MatrixStack[0] = 0;
    g_MatrixStackTop = 1;
    g_vDBmark = 0;
}

void qvPushMatrixStack() {
    g_MatrixStack[g_MatrixStackTop] = g_vDBmark;
    // The mark is stored before the depth test; reaching kMatrixStackSize ends the program with a
    // fatal error.
    if (++g_MatrixStackTop >= kMatrixStackSize) SystemError(kErrPushOverflow);
    g_vDBmark = g_vDBcount;
}

void qvPopMatrixStack() {
    if (g_MatrixStackTop == 0) SystemError(kErrPopUnderflow);
    g_vDBmark = g_MatrixStack[--g_MatrixStackTop];
}

void qvRotate(double ax, double ay, double az) {
    // With an empty current group, the rotation's sines and cosines are not computed.
    if (g_vDBmark >= g_vDBcount) return;
    // This library turns about Y the other way: the shared rotation with sin ay negated.
    common::Rotation r = common::MakeRotation(ax, ay, az);
    r.sy = -r.sy;
    for (int i = g_vDBmark; i < g_vDBcount; ++i) common::RotatePoint(r, g_vDB[i].pos);
}

void qvTranslate(double dx, double dy, double dz) {
    for (int i = g_vDBmark; i < g_vDBcount; ++i) {
        Vec3d& p = g_vDB[i].pos;
        p.x += dx;
        p.y += dy;
        p.z += dz;
    }
}

void qvScale() {
    for (int i = g_vDBmark; i < g_vDBcount; ++i) {
        Vec3d& p = g_vDB[i].pos;
        p.x *= kScaleFactor;
        p.y *= kScaleFactor;
        p.z *= kScaleFactor;
    }
}

void qvCreateBox(double x0, double y0, double z0, double dx, double dy, double dz) {
    if (g_vDBcount + 16 >= kVDBSize) SystemError(kErrBoxOverflow);
    const double xs[2] = {x0, x0 + dx};
    const double ys[2] = {y0, y0 + dy};
    const double zs[2] = {z0, z0 + dz};
    VDBRecord* v = &g_vDB[g_vDBcount];
    // Each corner's hx, hy and hz pick the low or high edge on each axis; hx = 1, for example,
    // gives x0 + dx. The corner's strip and winding bits are joined to the current colour.
    for (const common::BoxCorner& b : common::kBoxCorners) {
        v->uColor = g_uCurColor | b.bits;
        v->pos = {xs[b.hx], ys[b.hy], zs[b.hz]};
        ++v;
    }
    g_vDBcount += 16;
}

// The record is written before the test, so the write stays inside the database.
void AppendVertex(double x, double y, double z, uint32_t bits) {
    g_vDB[g_vDBcount] = {g_uCurColor | bits, {x, y, z}};
    if (++g_vDBcount >= kVDBSize) SystemError(kErrVertexOverflow);
}

void AppendVertexMoved(double dx, double dy, double dz, uint32_t bits) {
    // Needs at least one record. Chained calls walk a path of relative steps from the last vertex
    // appended.
    const Vec3d& p = g_vDB[g_vDBcount - 1].pos;
    AppendVertex(p.x + dx, p.y + dy, p.z + dz, bits);
}

}  // namespace testwalk
