// Work over the rows of a picture split among threads, for the passes that finish a frame.
#pragma once
#include <algorithm>
#include <cstdint>

#include "walkthrough/app/system.h"

namespace quvarin {

// Values a band should hold at least, so that handing it to another thread pays.
inline constexpr int64_t kBandValues = 1 << 16;

// Runs run(arg, i) for every i in [0, count): the calling thread and up to `helpers` worker
// threads take the indices in turn. The workers are started on first need and then wait for
// the next call; if one cannot start, the others and the calling thread do its share. One
// caller at a time.
void RunBands(int32_t count, uint32_t helpers, void (*run)(void*, int32_t), void* arg);

// Runs fn(firstRow, endRow) over bands of `rows` rows of `rowValues` values each, on up to one
// thread per processor. The bands depend only on the sizes and the processor count.
template <class Fn>
void ForRowBands(int32_t rows, int64_t rowValues, Fn fn) {
    const int64_t worth = std::max<int64_t>(int64_t{rows} * rowValues / kBandValues, 1);
    const auto bands = static_cast<int32_t>(
        std::min<int64_t>({std::max<int64_t>(g_uNumCPUs, 1), worth, std::max(rows, 1)}));
    if (bands == 1) {
        fn(0, rows);
        return;
    }
    struct Work {
        Fn* fn;
        int32_t rows, bands;
    } work{&fn, rows, bands};
    auto run = [](void* p, int32_t i) {
        const Work& w = *static_cast<Work*>(p);
        (*w.fn)(static_cast<int32_t>(int64_t{w.rows} * i / w.bands),
                static_cast<int32_t>(int64_t{w.rows} * (i + 1) / w.bands));
    };
    RunBands(bands, static_cast<uint32_t>(bands - 1), run, &work);
}

}  // namespace quvarin
