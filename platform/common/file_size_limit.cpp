// Writes past the file-size limit, the same on every backend.
#include <csignal>

#include "platform/platform.h"

namespace plat {

// Without the signal's default action the write returns short with EFBIG.
void FailWritesPastFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace plat
