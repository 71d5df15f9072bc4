// Build-time choices of the walk-through deliverables, selected by QUVARIN_LIGHTING.
#pragma once

namespace quvarin {

enum class Lighting { Full = 0, Direct = 1, PathOnly = 2 };

#ifndef QUVARIN_LIGHTING
#define QUVARIN_LIGHTING 0
#endif

inline constexpr Lighting kLighting = static_cast<Lighting>(QUVARIN_LIGHTING);
inline constexpr bool kAccumulates = kLighting != Lighting::Direct;

}  // namespace quvarin
