// Work over the rows of a picture split among threads, for the passes that finish a frame.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "walkthrough/app/system.h"

namespace quvarin {

// Runs fn(firstRow, endRow) over bands of `rows` rows on up to one thread per processor; the
// calling thread takes a band itself, and any band whose thread cannot start.
template <class Fn>
void ForRowBands(int32_t rows, Fn fn) {
    const int32_t bands = std::clamp<int32_t>(static_cast<int32_t>(g_uNumCPUs), 1,
                                              std::max<int32_t>(rows, 1));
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
