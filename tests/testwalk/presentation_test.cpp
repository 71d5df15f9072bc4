// What the window shows of a frame: the shrink of a supersampled frame, the info overlay over
// the picture, and the render pixel that the overlay samples at each factor.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/testwalk/testwalk_support.h"

namespace testwalk {
namespace {

namespace hl = plat::headless;

constexpr int kClientW = 40, kClientH = 30;

class Presentation : public testing::Test {
protected:
    void SetUp() override {
        testing_support::SetStartState();
        g_uLightMode = ID_LIGHT_RAYTRACE;
    }
    // A window of the client size above with its buffers at this factor.
    static void Open(double factor) {
        g_Antialiasing = factor;
        testing_support::OpenWindow(kClientW, kClientH, 3);
    }
    // The client area, top row first.
    static std::vector<uint32_t> Shown() {
        int w = 0, h = 0;
        std::vector<uint32_t> px = hl::WindowPixels(&w, &h);
        EXPECT_EQ(w, kClientW);
        EXPECT_EQ(h, kClientH);
        return px;
    }
    // The client area as the frame in g_uXYbuf (bottom row first) shrunk by the factor k:
    // each window pixel the rounded mean of its k x k block.
    static std::vector<uint32_t> Averaged(int k) {
        std::vector<uint32_t> out;
        for (int y = 0; y < kClientH; ++y)
            for (int x = 0; x < kClientW; ++x) {
                uint32_t word = 0;
                for (int c = 0; c < 24; c += 8) {
                    uint32_t sum = 0;
                    for (int j = 0; j < k; ++j)
                        for (int i = 0; i < k; ++i) {
                            const int row = g_iHeight - 1 - (y * k + j);
                            sum += g_uXYbuf[row * g_iWidth + x * k + i] >> c & 0xFF;
                        }
                    const uint32_t n = k * k;
                    word |= (sum + n / 2) / n << c;
                }
                out.push_back(word);
            }
        return out;
    }
};

// Factor 1 copies pixel for pixel; 2 and 4 average each block, both in the frame's own
// presentation and in a repaint.
TEST_F(Presentation, SupersampledFramesAreAveragedDown) {
    for (int k : {1, 2, 4}) {
        Open(k);
        DoFrame();
        const std::vector<uint32_t> expected = Averaged(k);
        EXPECT_EQ(Shown(), expected) << "factor " << k;
        plat::SendMessage(g_hWnd, plat::Msg::Paint, 0, 0);
        EXPECT_EQ(Shown(), expected) << "repaint at factor " << k;
    }
}

// The two overlay lines cover the picture's top-left corner on screen, and change nothing
// else.
TEST_F(Presentation, OverlayIsDrawnOverTheUploadedFrame) {
    Open(1);
    g_rcMouse = {3, 4, 0, 0};
    for (int i = 0; i < kVariant.interlace; ++i) DoFrame();  // every pixel traced
    const std::vector<uint32_t> plain = Shown();
    g_bInfo = 1;
    DoFrame();  // the same picture: no time has passed
    const std::vector<uint32_t> withInfo = Shown();
    const auto& texts = hl::Texts();
    ASSERT_EQ(texts.size(), 2u);
    // Each line is painted as white paper 16 rows high with dark glyphs on it.
    int paper = 0, elsewhere = 0;
    for (int y = 0; y < kClientH; ++y)
        for (int x = 0; x < kClientW; ++x) {
            const size_t i = static_cast<size_t>(y) * kClientW + x;
            const bool inText = y < 16 || (y >= 20 && y < 36);
            if (inText)
                paper += withInfo[i] == 0xFFFFFFu;
            else
                elsewhere += withInfo[i] != plain[i];
        }
    EXPECT_GT(paper, kClientW * 26 / 2);
    EXPECT_EQ(elsewhere, 0);
}

// The overlay reports the bottom-left render pixel of the block that the window pixel under
// the sample point shows.
TEST_F(Presentation, OverlaySamplesTheRenderPixelUnderThePoint) {
    struct Case {
        int factor;
        int32_t x, y;  // sample point in the window
    };
    for (const Case& c : {Case{1, 5, 29}, Case{1, 39, 0}, Case{2, 5, 29}, Case{2, 17, 3},
                          Case{4, 39, 0}, Case{4, 11, 20}}) {
        Open(c.factor);
        g_bInfo = 1;
        g_rcMouse = {c.x, c.y, 0, 0};
        for (int32_t j = 0; j < g_iNumPixels; ++j) g_uZbuf[j] = 1000 + j;  // names its pixel
        DoFrame();
        const int32_t row = kClientH - 1 - c.y;  // window row counted from the bottom
        const int32_t index = c.factor * (row * g_iWidth + c.x);
        const auto& texts = hl::Texts();
        ASSERT_EQ(texts.size(), 2u);
        char expected[500];
        std::snprintf(expected, sizeof expected,
                      "X=%3d  Y=%3d  Color=0x%.6X  Dist=%.2f m (%d)  Camera %.1f %.1f %.1f", c.x,
                      row, g_uXYbuf[index], 429496736.0 / (1000 + index), 1000 + index,
                      g_CamPos.x, g_CamPos.y, g_CamPos.z);
        EXPECT_EQ(texts[0].text, expected) << "factor " << c.factor;
    }
}

}  // namespace
}  // namespace testwalk
