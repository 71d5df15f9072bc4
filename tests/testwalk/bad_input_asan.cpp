// Bad window sizes and extreme views under AddressSanitizer: frames, marks and the overlay
// write and read nothing outside the buffers.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/testwalk/testwalk_support.h"

namespace testwalk {
namespace {

using testing_support::OpenWindow;
using testing_support::SetStartState;

// Sweeps render sizes down to a single pixel, two thread counts, each factor, the pitch limits and
// both ends of the yaw range; apart from the minimised case at the end, the checks here are
// AddressSanitizer's, not expectations.
TEST(BadInput, SizesViewsAndOverlay) {
    struct Size {
        int w, h;
    };
    const double pi = std::acos(-1.0);
    for (unsigned threads : {1u, 64u}) {
        for (const Size s : {Size{1, 1}, Size{1, 9}, Size{9, 1}, Size{10, 10}, Size{11, 3}, Size{33, 17}}) {
            OpenWindow(s.w, s.h, threads);
            SetStartState();
            g_bCompass = 1;
            g_bInfo = 1;
            for (double factor : {1.0, 2.0, 4.0}) {
                g_Antialiasing = factor;
                // Rebuilding the buffers after each factor change makes every frame below run
                // against buffers of exactly that size.
                ResizeFrameBuffers();
                for (double pitch : {-pi / 2, 0.0, pi / 2})
                    for (double yaw : {-pi, pi}) {
                        // Two of the points, (w, h) and (-1, 5), lie outside the client area, so
                        // the overlay's sampling is driven past both edges.
                        for (plat::Rect mouse : {plat::Rect{0, 0, 0, 0}, plat::Rect{s.w - 1, s.h - 1, 0, 0},
                                                 plat::Rect{s.w, s.h, 0, 0}, plat::Rect{-1, 5, 0, 0}}) {
                            g_rcMouse = mouse;
                            g_Pitch = pitch;
                            g_Yaw = yaw;
                            g_FrameTimeMs = 0;
                            DoFrame();
                        }
                    }
            }
        }
    }
    // Minimised: a render size of 0 x 0.
    OpenWindow(786, 392, 8);
    plat::headless::Minimize();
    ResizeFrameBuffers();
    EXPECT_EQ(g_iNumPixels, 0);
    EXPECT_EQ(g_iCenterX, -1);
    EXPECT_EQ(g_iClipXFx, -32768);
    // Frames with no pixels at all must still run through under the sanitizer.
    for (int i = 0; i < 3; ++i) DoFrame();
}

}  // namespace
}  // namespace testwalk
