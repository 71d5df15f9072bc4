// The gtk backend: start-up of the toolkit (the backend is being written).
#include "platform/platform.h"

namespace plat {

void Init(int, char**) {}

}  // namespace plat
