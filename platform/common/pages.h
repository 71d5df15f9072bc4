// Large-page advice for big blocks that the layer allocates itself (surface pictures).
#pragma once
#include <cstddef>

namespace plat::common {

// Asks for transparent huge pages over the whole pages inside the block (a hint only).
void AdviseLargePages(void* block, size_t bytes);

}  // namespace plat::common
