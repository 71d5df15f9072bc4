// The glare that bright pixels spread around themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quvarin {

// Adds the glare of a frame (R, G, B per pixel, row 0 at the bottom) into `glare`: every pixel
// whose exposed channel sum passes 5 spreads 0.02 of its colour (at most 0.4 once exposed) over
// the disc of radius width / 8 around it, falling off as 1 / distance², within the picture.
// Few sources are spread one by one, many through a fast convolution.
void AddGlare(const double* frame, double* glare, int32_t width, int32_t height, double exposure);

// The same, source by source and offset by offset as written: the reference for the fast paths.
void AddGlareDirect(const double* frame, double* glare, int32_t width, int32_t height,
                    double exposure);
// The same through the fast convolution, whatever the number of sources.
void AddGlareConvolved(const double* frame, double* glare, int32_t width, int32_t height,
                       double exposure);

// The convolution keeps the transforms of recent sizes for the next frames, while they take at
// most this many bytes together (a size needing more is kept alone).
inline constexpr size_t kGlareKeptBytes = size_t{32} << 20;
// The bytes it keeps now.
size_t GlareKeptBytes();

// The frame with its glare added, row by row: calls lit(row, x0, x1, colours) with the R, G, B
// values of columns [x0, x1) of a row, from several threads at once. Every row comes first as
// it is, then the part that receives glare again with the glare added: the later call for a
// pixel holds its lit colours. `scratch` (the frame's size) is working space: with few sources
// that part of it holds the frame with its glare.
using LitColumns = std::function<void(int32_t, int32_t, int32_t, const double*)>;
void ForLitRows(const double* frame, double* scratch, int32_t width, int32_t height,
                double exposure, const LitColumns& lit);

}  // namespace quvarin
