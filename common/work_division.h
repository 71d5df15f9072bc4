// How the render threads of both programs divide a frame's pixels: each thread takes 8
// interleaved chunks, and the last chunk of the last thread runs to the end.
#pragma once
#include <cstdint>

namespace common {

inline constexpr uint32_t kPasses = 8;

struct PixelRange {
    uint32_t begin, end;
};

// The pixel count divided by 8 times the thread count, rounded down to a multiple of 16.
inline uint32_t ChunkSize(uint32_t numPixels, uint32_t numThreads) {
    return (numPixels / (kPasses * numThreads)) & 0x0FFFFFF0u;
}

// Pass `pass` of thread `thread` of `numThreads` covers [begin, end).
inline PixelRange ChunkRange(uint32_t numPixels, uint32_t numThreads, uint32_t thread,
                             uint32_t pass) {
    const uint32_t chunk = ChunkSize(numPixels, numThreads);
    const uint32_t begin = (pass * numThreads + thread) * chunk;
    const bool last = pass == kPasses - 1 && thread == numThreads - 1;
    return {begin, last ? numPixels : begin + chunk};
}

}  // namespace common
