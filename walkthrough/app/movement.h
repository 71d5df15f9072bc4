// The walking person's movement: gravity, jumps, flying, collisions, portals, sounds and view.
#pragma once

namespace quvarin {

// Sound files of the working directory.
inline constexpr char kLandingSound[] = "FallOy.wav";
inline constexpr char kPortalSound[] = "portal.wav";
inline constexpr char kBumpSound[] = "bump.wav";

// Moves the person by g_FrameTimeMs from g_Keys and the captured mouse, probing the scene that
// the previous frame left. A frame time of 0 changes nothing.
void MovePerson();

}  // namespace quvarin
