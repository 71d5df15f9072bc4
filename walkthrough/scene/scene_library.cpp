/*
 * Keeps the immediate-mode geometry, in vertex and sphere databases, and a stack of group marks.
 * qvPushMatrixStack sets the marks to the current counts, so qvRotate and qvTranslate then move
 * only records added since; qvPopMatrixStack restores the outer marks. In ray-trace mode spheres
 * go into the sphere database; otherwise each becomes a box of vertex records in the current
 * colour. qvResetScene empties everything before each frame's build.
 */
#include "walkthrough/scene/scene_library.h"

#include <algorithm>

#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/ray_queries.h"

namespace quvarin {

VDBRecord g_vDB[kVDBSize];
int g_vDBcount = 0;
int g_vDBmark = 0;
SphereRecord g_sDB[kSDBSize];
int g_sDBcount = 0;
int g_sDBmark = 0;
MatrixStackEntry g_MatrixStack[kMatrixStackSize];
// Entry 0 holds the whole-scene marks, so the top starts at 1 and a pop down to 0 is fatal.
int g_MatrixStackTop = 1;
double g_CurColor[3] = {0.5, 0.5, 0.5};
uint32_t g_uCurColor = 0x808080;
uint32_t g_uCurMaterial = 0;

namespace {

bool RayTraceMode() { return g_uLightMode == ID_LIGHT_RAYTRACE; }

// Raster colour byte of a 0..1 component, truncated; kept inside its byte for emitter radiances
// above 1, and 0 for NaN. Clamped before the conversion, which is undefined out of range.
uint32_t ColorByte(double c) {
    const double v = c * 255;
    // The negated test sends zero, negatives and NaN to 0; e.g. 0.5 gives 127.5, stored as 127,
    // and 1.5 gives 255.
    if (!(v > 0)) return 0;
    return v >= 255 ? 255u : static_cast<uint32_t>(v);
}

}  // namespace

void qvResetScene() {
    if (!RayTraceMode()) {
        std::fill_n(g_uXYbuf, g_iNumPixels, 0u);
        std::fill_n(g_uZbuf, g_iNumPixels, 1u);
    }
    g_vDBcount = g_sDBcount = 0;
    g_vDBmark = g_sDBmark = 0;
    InvalidateFrameTerms();
    g_MatrixStack[0] = {0, 0};
    g_MatrixStackTop = 1;
    g_CurColor[0] = g_CurColor[1] = g_CurColor[2] = 0.5;
    g_uCurColor = 0x808080;
    g_uCurMaterial = 0;
}

void qvPushMatrixStack() {
    g_MatrixStack[g_MatrixStackTop] = {g_vDBmark, g_sDBmark};
    // Starting from 1, the fifteenth nested push brings the top to 16 and calls SystemError.
    if (++g_MatrixStackTop >= kMatrixStackSize) SystemError(kErrPushOverflow);
    g_vDBmark = g_vDBcount;
    g_sDBmark = g_sDBcount;
}

void qvPopMatrixStack() {
    if (--g_MatrixStackTop <= 0) SystemError(kErrPopUnderflow);
    g_vDBmark = g_MatrixStack[g_MatrixStackTop].vMark;
    g_sDBmark = g_MatrixStack[g_MatrixStackTop].sMark;
}

void qvRotate(double ax, double ay, double az) {
    const Rotation r = MakeRotation(ax, ay, az);
    // At top level both marks are 0, so the whole scene turns about the origin.
    for (int i = g_sDBmark; i < g_sDBcount; ++i) RotatePoint(r, g_sDB[i].center);
    for (int i = g_vDBmark; i < g_vDBcount; ++i) RotatePoint(r, g_vDB[i].pos);
}

void qvTranslate(double dx, double dy, double dz) {
    auto move = [=](Vec3d& p) {
        p.x += dx;
        p.y += dy;
        p.z += dz;
    };
    for (int i = g_sDBmark; i < g_sDBcount; ++i) move(g_sDB[i].center);
    for (int i = g_vDBmark; i < g_vDBcount; ++i) move(g_vDB[i].pos);
}

void qvCreateBox(double x0, double y0, double z0, double dx, double dy, double dz) {
    // Needs 16 free records with one to spare, since the test uses >=.
    if (g_vDBcount + 16 >= kVDBSize) SystemError(kErrBoxOverflow);
    const double xs[2] = {x0, x0 + dx};
    const double ys[2] = {y0, y0 + dy};
    const double zs[2] = {z0, z0 + dz};
    VDBRecord* v = &g_vDB[g_vDBcount];
    for (const common::BoxCorner& b : common::kBoxCorners) {
        v->pos = {xs[b.hx], ys[b.hy], zs[b.hz]};
        // A corner entry's bits are ORed onto the current colour; only those corners take the
        // current material and R, G, B.
        if (b.bits) {
            v->uColor = g_uCurColor | b.bits;
            v->uMaterial = g_uCurMaterial;
            v->R = g_CurColor[0];
            v->G = g_CurColor[1];
            v->B = g_CurColor[2];
        } else {
            v->uColor = 0;
        }
        ++v;
    }
    g_vDBcount += 16;
}

void qvCreateSphere(uint32_t material, double R, double G, double B, double cx, double cy,
                    double cz, double radius) {
    if (RayTraceMode()) {
        // Allows at most 999 spheres; radius2, oc and c0 are not set here.
        if (g_sDBcount + 1 >= kSDBSize) SystemError(kErrSphereOverflow);
        SphereRecord& s = g_sDB[g_sDBcount];
        s.R = R;
        s.G = G;
        s.B = B;
        s.center = {cx, cy, cz};
        s.radius = radius;
        s.uMaterial = material;
        ++g_sDBcount;
        return;
    }
    // Raster mode skips radius 100 and up, and NaN, so the sky dome, sea and island are not drawn;
    // it also leaves R, G, B as the current colour for later boxes.
    if (!(radius < 100)) return;
    g_CurColor[0] = R;
    g_CurColor[1] = G;
    g_CurColor[2] = B;
    g_uCurColor = (ColorByte(R) << 16) | (ColorByte(G) << 8) | ColorByte(B);
    // Example: the red ball at (0, 0.5, 7) with radius 0.5 becomes a unit cube spanning y 0..1.
    const double side = 2 * radius;
    qvCreateBox(cx - radius, cy - radius, cz - radius, side, side, side);
}

}  // namespace quvarin
