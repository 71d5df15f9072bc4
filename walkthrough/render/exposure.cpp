#include "walkthrough/render/exposure.h"

#include <algorithm>

#include "walkthrough/app/window_procedure.h"
#include "walkthrough/render/frame_buffers.h"
#include "walkthrough/render/glare.h"
#include "walkthrough/render/path_tracer.h"
#include "walkthrough/render/row_bands.h"
#include "walkthrough/variant.h"

namespace quvarin {

namespace {

constexpr double kDitherStep = 1.0 / 1020;  // a quarter of one colour level

}  // namespace

void AutoExposure(int32_t blockPixels) {
    double m = kBlack;
    const double inv = 1.0 / blockPixels;
    for (int32_t b = 0; b <= g_iNumPixels - blockPixels; b += blockPixels) {
        double sum[3] = {0, 0, 0};
        const double* p = g_float_frame_buf + 3 * static_cast<size_t>(b);
        for (int32_t i = 0; i < blockPixels; ++i)
            for (int c = 0; c < 3; ++c) sum[c] += p[3 * i + c];
        for (double s : sum) m = std::max(m, s * inv);
    }
    g_Exposure = 1 / m;
}

uint32_t DitheredColourWord(const double* rgb, double exposure, int32_t column, int32_t row) {
    double dither = 0;
    if (column % 2 != 0) dither += kDitherStep;
    if (row % 2 != column % 2) dither += 2 * kDitherStep;
    uint32_t word = 0;
    for (int c = 0; c < 3; ++c) {
        double v = ToneSqrt(rgb[c] * exposure) + dither;
        if (!(v < 1.0)) v = 1.0;
        word = word << 8 | static_cast<uint32_t>(static_cast<int>(v * 255));
    }
    return word;
}

void HighQualityExposure() {
    if (!kAccumulates || !g_bHQExposure) return;
    const int32_t width = g_iWidth;
    ForRowBands(g_iHeight, 3 * int64_t{width}, [&](int32_t begin, int32_t end) {
        const size_t first = 3 * static_cast<size_t>(begin) * width;
        const size_t last = 3 * static_cast<size_t>(end) * width;
        std::copy(g_float_frame_buf + first, g_float_frame_buf + last, g_float_glare_buf + first);
    });
    AddGlare(g_float_frame_buf, g_float_glare_buf, g_iWidth, g_iHeight, g_Exposure);
    ForRowBands(g_iHeight, 3 * int64_t{width}, [&](int32_t begin, int32_t end) {
        for (int32_t row = begin; row < end; ++row)
            for (int32_t col = 0; col < width; ++col) {
                const size_t i = static_cast<size_t>(row) * width + col;
                g_uXYbuf[i] = DitheredColourWord(g_float_glare_buf + 3 * i, g_Exposure, col, row);
            }
    });
}

}  // namespace quvarin
