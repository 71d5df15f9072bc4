// The image of the programs' icon (a PNG file's bytes), generated into the build.
#pragma once
#include <cstddef>

namespace plat::gtkb {

extern const unsigned char kProgramIcon[];
extern const size_t kProgramIconSize;

}  // namespace plat::gtkb
