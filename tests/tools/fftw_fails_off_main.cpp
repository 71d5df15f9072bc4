// Loaded into a program with LD_PRELOAD by a real-window test: FFTW's real-array allocations
// fail on every thread but the main one, as when memory runs out while band workers run.
#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>

extern "C" double* fftw_alloc_real(size_t n) {
    if (gettid() != getpid()) return nullptr;
    static auto* const real =
        reinterpret_cast<double* (*)(size_t)>(dlsym(RTLD_NEXT, "fftw_alloc_real"));
    return real(n);
}
