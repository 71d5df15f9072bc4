// Limits for a death test's child: allocations beyond the address-space limit fail as they would
// on a machine without the memory, writes beyond the file-size limit as on a full disk.
#pragma once
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace test_limits {

// Lets this process map `moreBytes` beyond what it has mapped now.
inline void LimitAddressSpace(size_t moreBytes) {
    unsigned long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    const rlim_t bytes = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + moreBytes;
    const rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
}

// Lets files of this process grow to `bytes`.
inline void LimitFileSize(size_t bytes) {
    const rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace test_limits
