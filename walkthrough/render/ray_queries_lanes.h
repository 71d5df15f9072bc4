// The lane copy of the frame terms that the AVX2 nearest-hit search reads.
#pragma once

namespace quvarin {

// Copies the frame terms of the current databases into the lane blocks and marks them current.
void BuildLanes();

// Marks the lane blocks stale.
void InvalidateLanes();

}  // namespace quvarin
