// Work over the rows of a picture split among threads, for the passes that finish a frame.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "walkthrough/app/system.h"

namespace quvarin {

// Values a band should hold at least, so that starting its thread pays.
inline constexpr int64_t kBandValues = 1 << 16;

// Runs fn(firstRow, endRow) over bands of `rows` rows of `rowValues` values each, on up to one
// thread per processor; the calling thread takes a band itself, and any band whose thread
// cannot start.
template <class Fn>
void ForRowBands(int32_t rows, int64_t rowValues, Fn fn) {
    const int64_t worth = std::max<int64_t>(int64_t{rows} * rowValues / kBandValues, 1);
    const auto bands = static_cast<int32_t>(
        std::min<int64_t>({std::max<int64_t>(g_uNumCPUs, 1), worth, std::max(rows, 1)}));
    struct Band {
        Fn* fn;
        int32_t begin, end;
    };
    std::vector<Band> work(static_cast<size_t>(bands));
    for (int32_t i = 0; i < bands; ++i)
        work[static_cast<size_t>(i)] = {&fn, static_cast<int32_t>(int64_t{rows} * i / bands),
                                        static_cast<int32_t>(int64_t{rows} * (i + 1) / bands)};
    auto run = [](void* p) {
        Band* b = static_cast<Band*>(p);
        (*b->fn)(b->begin, b->end);
    };
    std::vector<plat::Thread*> threads(static_cast<size_t>(bands), nullptr);
    for (size_t i = 1; i < work.size(); ++i) {
        threads[i] = plat::StartThread(run, &work[i]);
        if (!threads[i]) run(&work[i]);
    }
    run(&work[0]);
    for (plat::Thread* t : threads)
        if (t) plat::JoinThread(t);
}

}  // namespace quvarin
