/*
 * Builds each frame's scene into the freshly reset databases: it advances the clock, refreshes
 * daylight and the sun's position, then appends the sky dome, both portal doors and the fixed
 * spheres, and last the camera and head. Each door is a nested group whose face, frame and floor
 * marker are built in the door's own frame, then rotated and translated into place, with group
 * marks keeping these moves off the rest of the scene.
 */
#include "walkthrough/scene/world.h"

#include <cmath>
#include <initializer_list>

#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/scene/daylight.h"
#include "walkthrough/scene/scene_library.h"

namespace quvarin {

PortalPlacement g_Portals[2];
uint8_t g_bWorldInit = 1;

double g_CamBasis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
double g_ViewMatrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
double g_PixelAngle = 0;
Vec3d g_EyePos = {0, 0, 0};

namespace {

const double kPi = static_cast<double>(Pi());

struct WorldSphere {
    uint32_t material;
    double R, G, B;
    double cx, cy, cz;
    double radius;
};

// The world's spheres, in database order after the sky dome.
const WorldSphere kWorldSpheres[16] = {
    {0xEAE, 0.02, 0.02, 0.02, 0, -6371000.17, 0, 6371000},  // sea
    {0x89E, 0.06, 0.06, 0.06, 0, 1.3, -2, 0.5},             // glass ball
    {0, 0.6, 0.06, 0.06, 0, 0.5, 7, 0.5},                   // red ball
    {0x12, 0.05, 0.05, 0.05, 0, 1.3, -7, 0.5},              // mirror ball
    {0, 0.06, 0.6, 0.06, 7, 0.5, 0, 0.5},                   // green ball
    {0, 0.6, 0.6, 0.06, -7, 0.5, 0, 0.5},                   // yellow ball
    {0x200, 0.6, 0.6, 0.45, 0, -1000, 0, 1000},             // ground dome: the island
    {0, 0.06, 0.9, 0.06, 2, -0.26, 30, 0.2},                // traffic light
    {0, 0.9, 0.9, 0.06, 2, -0.26 + 0.6, 30, 0.2},
    {0, 0.9, 0.06, 0.06, 2, 0.74, 30, 0.2},
    {0x10, 0.9, 0.1, 0.1, -7.7, 0.022, -0.78, 0.05},        // small balls
    {0x12, 0.05, 0.05, 0.1, -6.5, 0.022, -1, 0.05},
    {0x12, 0.05, 0.05, 0.1, -7.5, 0.022, -0.6, 0.05},
    {0x12, 0.05, 0.05, 0.05, -7.9, 0.022, -0.3, 0.05},
    {0x12, 0.05, 0.05, 0.1, -7.1, 0.022, -1.2, 0.05},
    {0x92, 0.05, 0.45, 0.1, -6.8, 0.022, -1.4, 0.05},
};

void SetCurColor(double R, double G, double B) {
    g_CurColor[0] = R;
    g_CurColor[1] = G;
    g_CurColor[2] = B;
}

// Door `index` through CreatePortalDoor, placed at its g_Portals entry.
void PlaceDoor(int index, uint32_t faceMaterial, uint32_t frameColor) {
    const PortalPlacement& p = g_Portals[index];
    qvPushMatrixStack();
    g_uCurColor = 0x010101;
    SetCurColor(1.0 / 255, 1.0 / 255, 1.0 / 255);
    g_uCurMaterial = faceMaterial;
    CreatePortalDoor(frameColor, index);
    // Rotation comes first, about the door's own origin, then the move; the surrounding push and
    // pop keep both to this door's records.
    qvRotate(p.rotX, p.rotY, p.rotZ);
    qvTranslate(p.x, p.y, p.z);
    qvPopMatrixStack();
}

Vec3d Add(Vec3d p, double a, Vec3d u) { return {p.x + a * u.x, p.y + a * u.y, p.z + a * u.z}; }

}  // namespace

void UpdateScene() {
    // One millisecond adds 1e-6 of a day, so a full day takes 1,000,000 ms, about 16.7 minutes.
    g_TimeOfTheDay += g_FrameTimeMs * 1e-6;
    UpdateDaylight();
    const double a = 2 * kPi * g_TimeOfTheDay;
    // Example: time 0 puts the sun at x 0, y -5000; time 0.25 puts it at x 5000, y 0.
    g_SunPos.x = 5000 * std::sin(a);
    g_SunPos.y = -5000 * std::cos(a);
    // The sky comes after UpdateDaylight so it takes this frame's sky colour.
    CreateSky();
    CreateWorld();
    UpdateCamera();
}

void CreateSky() {
    qvCreateSphere(MAT_SKY | MAT_BOUNCE_EMIT | MAT_NOSHADOW | MAT_EMISSIVE, g_SkyColor[0],
                   g_SkyColor[1], g_SkyColor[2], 0, 0, 0, 5000);
}

void CreateWorld() {
    if (g_bWorldInit) {
        g_Portals[0] = {9.5, -0.06, -1.6, 0, 1.57, 0};
        g_Portals[1] = {3.48, -0.2, 33.38, 0, -2.84, 0};
        g_bWorldInit = 0;
    }
    PlaceDoor(0, MAT_PORTAL0 | MAT_TRANSPARENT, 0x656505);
    PlaceDoor(1, MAT_PORTAL1 | MAT_TRANSPARENT, 0x050575);
    for (const WorldSphere& s : kWorldSpheres)
        qvCreateSphere(s.material, s.R, s.G, s.B, s.cx, s.cy, s.cz, s.radius);
}

void CreatePortalDoor(uint32_t frameColor, int side) {
    qvPushMatrixStack();

    // The face: a one-sided rectangle seen from -Z.
    const uint32_t mat = g_uCurMaterial;
    const double R = g_CurColor[0], G = g_CurColor[1], B = g_CurColor[2];
    Vec3d p = {-0.6, 2.05, 0};
    // The four face vertices zigzag (-0.6, 2.05), (-0.6, 0.15), (0.6, 2.05), (0.6, 0.15), giving
    // two triangles; the strip start makes ForEachTriangle end no triangle at the first two
    // records.
    AppendVertex(0x010101 | VTX_STRIP_START | VTX_WIND_EVEN, mat, R, G, B, p,
                 kErrVertexOverflowFirst);
    p.y += -1.9;
    AppendVertex(0x010101 | VTX_WIND_ODD, mat, R, G, B, p, kErrVertexOverflowNext);
    p.x += 1.2;
    p.y += 1.9;
    AppendVertex(0x010101, mat, R, G, B, p, kErrVertexOverflowNext);
    p.y += -1.9;
    AppendVertex(0x010101, mat, R, G, B, p, kErrVertexOverflowNext);

    // The frame, just behind the face.
    g_uCurColor = frameColor;
    // Unpacks 0x00RRGGBB into 0..1 components, e.g. 0xFF8000 gives 1, 0.502, 0.
    SetCurColor(((frameColor >> 16) & 0xFF) * (1.0 / 255), ((frameColor >> 8) & 0xFF) * (1.0 / 255),
                (frameColor & 0xFF) * (1.0 / 255));
    g_uCurMaterial = 0;
    // The frame spans z 1e-10 to 0.4, so its front never shares the face's plane at z = 0.
    qvCreateBox(-0.75, 0, 1e-10, 1.5, 2.2, 0.4);

    // The floor marker: a two-sided triangle at the face's foot, pointing at it.
    const double s = (side & 1) ? -1 : 1;
    const double fR = g_CurColor[0], fG = g_CurColor[1], fB = g_CurColor[2];
    p = {0.45 * s, 0.15, 0};
    AppendVertex(frameColor | VTX_STRIP_START, 0, fR, fG, fB, p, kErrVertexOverflowFirst);
    p.x += 0.0375;
    p.z += -0.3;
    AppendVertex(frameColor, 0, fR, fG, fB, p, kErrVertexOverflowNext);
    p.x += -0.075;
    AppendVertex(frameColor, 0, fR, fG, fB, p, kErrVertexOverflowNext);

    if (side & 1) qvRotate(0, kPi, 0);
    qvPopMatrixStack();
}

void UpdateCamera() {
    // Roll x Pitch x Yaw, built as column turns of the identity.
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // With all angles 0 the matrix stays the identity, so right is (1, 0, 0) and forward is (0, 0,
    // 1); the yaw turn uses the negated sine.
    TurnColumns(m, 0, 1, std::cos(g_Roll), std::sin(g_Roll));
    TurnColumns(m, 1, 2, std::cos(g_Pitch), std::sin(g_Pitch));
    TurnColumns(m, 0, 2, std::cos(g_Yaw), -std::sin(g_Yaw));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) g_CamBasis[r][c] = m[r][c];

    // Example: a field of view of pi/2 over 800 pixels gives 1/400 = 0.0025.
    g_PixelAngle = std::tan(g_Fov / 2) / (g_iWidth / 2);

    const Vec3d right = {m[0][0], m[0][1], m[0][2]};
    const Vec3d up = {m[1][0], m[1][1], m[1][2]};
    const Vec3d fwd = {m[2][0], m[2][1], m[2][2]};
    // The eye sits about 0.1011 from the camera position, just outside the head sphere of radius
    // 0.1 built below.
    g_EyePos = Add(Add(g_CamPos, 0.015, up), 0.1, fwd);

    if (!g_bShowHead) return;
    const Vec3d c = g_CamPos;
    qvCreateSphere(0, 0.93, 0.93, 0.69, c.x, c.y, c.z, 0.1);
    for (double side : {-0.03, 0.03}) {
        // Each eye centre is about 0.087 from the head centre, so with radius 0.02 it pokes just
        // through the head's surface.
        const Vec3d eye = Add(Add(Add(c, side, right), 0.015, up), 0.08, fwd);
        qvCreateSphere(MAT_MIRROR, 0.1, 0.1, 0.3, eye.x, eye.y, eye.z, 0.02);
    }
    const Vec3d lamp = Add(Add(c, -0.02, up), 0.11, fwd);
    // The lamp centre is about 0.112 from the head centre, so the whole lamp lies outside the
    // head; with the flashlight on, it is a shadowless emitter with radiance 170, 140, 120.
    if (g_bFlashlight)
        qvCreateSphere(MAT_EMISSIVE | MAT_NOSHADOW, 170, 140, 120, lamp.x, lamp.y, lamp.z, 0.01);
    else
        qvCreateSphere(0, 0.8, 0.2, 0.1, lamp.x, lamp.y, lamp.z, 0.01);
}

}  // namespace quvarin
