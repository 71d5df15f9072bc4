// The box world of the raster Light modes, written anew into g_vDB every raster frame, and the
// few animation values that carry over from frame to frame.
#pragma once
#include <cstdint>

namespace testwalk {

extern double g_CubeAngle;       // radians
extern double g_PlantTopAngle;   // radians
extern double g_WindmillAngle;   // radians
extern double g_WalkerPhase;
extern int g_iCubeBlackoutMs;    // the first cube's dark countdown

// Marker, ruler, road, spinning cubes, plant, windmill, lattice (far ahead only), walker.
void CreateScene();
void CreateSpinningCubes();
void CreatePlant();
void CreateColorCubeGrid();
// The ground and sky that always lie ahead of the viewer.
void CreateGroundAndSky();
// Three marks about 2 m in front of the eye.
void CreateCompass();

}  // namespace testwalk
