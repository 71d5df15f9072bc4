// The frame that both backends report around a main window's client area, the style bits
// they read, and the kinds of Size message.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace plat::common {

inline constexpr uint32_t kPopupBit = 0x80000000u;
inline constexpr uint32_t kClipChildren = 0x02000000u;

// A framed window: 8 px each side and below, a 31 px caption, a 19 px menu bar (16 x 58 in
// all with the menu).
inline constexpr int kBorder = 8, kCaption = 31, kMenuBar = 19;

// wParam of a Size message.
inline constexpr WParam kSizeRestored = 0, kSizeMinimized = 1, kSizeMaximized = 2;

}  // namespace plat::common
