// Page blocks for large buffers: fresh anonymous mappings, so they start zeroed at no cost, with
// transparent huge pages asked for, so that first touching them takes far fewer page faults.
#include <sys/mman.h>

#include "platform/common/backend_hooks.h"
#include "platform/common/pages.h"
#include "platform/platform.h"

namespace plat {

namespace common {

void AdviseLargePages(void* block, size_t bytes) {
    constexpr uintptr_t kPage = 4096;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kPage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace common

void* AllocatePages(size_t bytes) {
    void* block = mmap(nullptr, bytes ? bytes : 1, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        common::Fail(common::kErrNoMemory);
        return nullptr;
    }
    common::AdviseLargePages(block, bytes);
    return block;
}

void FreePages(void* block, size_t bytes) {
    if (block) munmap(block, bytes ? bytes : 1);
}

}  // namespace plat
