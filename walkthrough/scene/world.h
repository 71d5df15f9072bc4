// The per-frame scene: sky, portal doors, the world's spheres, the camera and the person's head.
#pragma once
#include <cstdint>

#include "walkthrough/app/person.h"

namespace quvarin {

// Where a portal door stands: position, then rotation angles about X, Y and Z (radians).
struct PortalPlacement {
    double x, y, z;
    double rotX, rotY, rotZ;
};

extern PortalPlacement g_Portals[2];
extern uint8_t g_bWorldInit;  // g_Portals still has to be set

extern double g_CamBasis[3][3];    // rows right, up, forward
extern double g_ViewMatrix[3][3];  // row-major; ray basis or raster projection of the frame
extern double g_PixelAngle;        // image-plane offset of one pixel at distance 1
extern Vec3d g_EyePos;             // origin of the primary rays

// Builds the whole scene of a frame into the freshly reset databases.
void UpdateScene();
// The sky dome in the colour of the time of day.
void CreateSky();
// Portal placements (first call only), both doors and the sixteen spheres.
void CreateWorld();
// One door in its own frame (face at z = 0, floor at y = 0) as a group of its own. The face
// takes the current R, G, B and material; frameColor is 0x00RRGGBB.
void CreatePortalDoor(uint32_t frameColor, int side);
// Camera basis, pixel angle and eye position; the head, eyes and lamp when shown.
void UpdateCamera();

}  // namespace quvarin
