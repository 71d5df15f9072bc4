// Where the gtk backend puts a framed main window, and how it reports it back, for primary
// monitors anywhere in X's root window (the virtual display of the window tests has its one
// monitor at the root's origin, so these layouts are checked here).
#include "platform/gtk/gtk_placement.h"

#include <gtest/gtest.h>

namespace {

using namespace plat::gtkb;

TEST(GtkPlacement, ClientAreaLiesInsideTheOuterRectangleOnThePrimaryMonitor) {
    const plat::Rect insets{8, 50, 8, 8};  // framed, with the menu bar
    constexpr int kMenuBar = 25;           // the toolkit's own menu bar height
    struct Case {
        const char* name;
        plat::Point primary;     // the primary monitor's corner in root coordinates
        plat::Point toplevel;    // root position of the toplevel for the outer corner (396, 208)
    };
    const Case cases[] = {
        {"at the root's origin", {0, 0}, {404, 233}},
        {"right of another monitor", {1920, 0}, {2324, 233}},
        {"below another monitor", {0, 1080}, {404, 1313}},
        {"left of the root's origin", {-1280, 0}, {-876, 233}},
    };
    for (const Case& c : cases) {
        const plat::Point at = ToplevelRootPosition({396, 208}, insets, kMenuBar, c.primary);
        EXPECT_EQ(at.x, c.toplevel.x) << c.name;
        EXPECT_EQ(at.y, c.toplevel.y) << c.name;
        // The client area sits under the menu bar; the outer rectangle comes back as asked.
        const plat::Rect outer = OuterRect({at.x, at.y + kMenuBar}, 472, 266, insets, c.primary);
        EXPECT_EQ(outer.left, 396) << c.name;
        EXPECT_EQ(outer.top, 208) << c.name;
        EXPECT_EQ(outer.right, 396 + 488) << c.name;
        EXPECT_EQ(outer.bottom, 208 + 324) << c.name;
        // The pointer: the same corner both ways.
        const plat::Point root = ToRoot({10, 20}, c.primary);
        EXPECT_EQ(root.x, c.primary.x + 10) << c.name;
        EXPECT_EQ(FromRoot(root, c.primary).y, 20) << c.name;
    }
}

}  // namespace
