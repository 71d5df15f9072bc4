// Screen coordinates of the layer and where a framed main window goes. The layer's screen
// coordinates put the primary monitor's top-left corner at (0, 0), as the programs expect (they
// centre their window on "the screen"); X's root coordinates may put it anywhere. A main window
// is placed so that its client area lies inside the requested outer rectangle by the frame's
// insets, whether or not a window manager draws a frame around it.
#pragma once
#include "platform/platform.h"

namespace plat::gtkb {

inline Point ToRoot(Point p, Point primary) { return {p.x + primary.x, p.y + primary.y}; }
inline Point FromRoot(Point root, Point primary) { return {root.x - primary.x, root.y - primary.y}; }

// Root position of the toplevel's own window (the menu bar above the client area, no frame) for
// an outer rectangle whose top-left corner is `outer`.
inline Point ToplevelRootPosition(Point outer, const Rect& insets, int menuBarHeight,
                                  Point primary) {
    return ToRoot({outer.x + insets.left, outer.y + insets.top - menuBarHeight}, primary);
}

// The outer rectangle around a client area whose top-left corner is at `clientRoot`.
inline Rect OuterRect(Point clientRoot, int clientW, int clientH, const Rect& insets,
                      Point primary) {
    const Point c = FromRoot(clientRoot, primary);
    return {c.x - insets.left, c.y - insets.top, c.x + clientW + insets.right,
            c.y + clientH + insets.bottom};
}

}  // namespace plat::gtkb
