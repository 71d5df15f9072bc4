#include "walkthrough/render/glare.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "walkthrough/app/system.h"
#include "walkthrough/render/row_bands.h"

namespace quvarin {

namespace {

// The glare a pixel casts: false when it is not bright enough.
inline bool GlareSource(const double* c, double exposure, double s[3]) {
    const double b = c[0] * exposure + c[1] * exposure + c[2] * exposure;
    if (!(b > 5)) return false;
    for (int i = 0; i < 3; ++i) s[i] = 0.02 * c[i];
    if (b > 20) {
        const double f = 20 / b;
        for (int i = 0; i < 3; ++i) s[i] = s[i] * f;
    }
    return true;
}

// 1 / (dx² + dy²) over the disc of radius k, row by row; 0 at the centre and outside.
struct Kernel {
    int32_t k = -1;
    std::vector<double> inv;     // (2k + 1)² values, row dy + k, column dx + k
    std::vector<int32_t> reach;  // largest |dx| inside the disc for each |dy|

    void Build(int32_t radius) {
        if (radius == k) return;
        k = radius;
        const int32_t side = 2 * k + 1;
        inv.assign(static_cast<size_t>(side) * side, 0.0);
        reach.assign(static_cast<size_t>(k) + 1, 0);
        for (int32_t dy = -k; dy <= k; ++dy)
            for (int32_t dx = -k; dx <= k; ++dx) {
                const int32_t d2 = dx * dx + dy * dy;
                if (d2 > k * k) continue;
                if (dy >= 0) reach[static_cast<size_t>(dy)] = std::max(reach[dy], dx);
                if (d2 != 0) inv[static_cast<size_t>((dy + k) * side + dx + k)] = 1.0 / d2;
            }
    }
    const double* Row(int32_t dy) const {
        return inv.data() + static_cast<size_t>((dy + k) * (2 * k + 1) + k);
    }
};

struct Source {
    int32_t x, y;
    double s[3];
};

// Few sources: each target row band takes every source's discs in turn.
void SpreadSources(const std::vector<Source>& sources, double* glare, int32_t width,
                   int32_t height, const Kernel& kernel) {
    const int32_t k = kernel.k;
    const int64_t perRow = static_cast<int64_t>(sources.size()) * 3 * kernel.k;
    ForRowBands(height, perRow, [&](int32_t begin, int32_t end) {
        for (const Source& src : sources) {
            const int32_t y0 = std::max(begin, src.y - k), y1 = std::min(end, src.y + k + 1);
            for (int32_t y = y0; y < y1; ++y) {
                const int32_t dy = y - src.y;
                const int32_t m = kernel.reach[static_cast<size_t>(std::abs(dy))];
                const int32_t x0 = std::max(0, src.x - m), x1 = std::min(width, src.x + m + 1);
                const double* row = kernel.Row(dy) - src.x;
                double* out = glare + 3 * (static_cast<size_t>(y) * width);
                const double r = src.s[0], g = src.s[1], b = src.s[2];
                for (int32_t x = x0; x < x1; ++x) {
                    const double f = row[x];
                    out[3 * x] += r * f;
                    out[3 * x + 1] += g * f;
                    out[3 * x + 2] += b * f;
                }
            }
        }
    });
}

// The smallest size at least n whose only prime factors are 2, 3, 5 and 7.
int32_t TransformSize(int32_t n) {
    for (int32_t m = std::max(n, 1);; ++m) {
        int32_t r = m;
        for (int32_t p : {2, 3, 5, 7})
            while (r % p == 0) r /= p;
        if (r == 1) return m;
    }
}

// Many sources: the glare is the sources' image convolved with the kernel, done channel by
// channel with real-to-complex transforms padded so that no wrap-around reaches the picture.
class Convolver {
public:
    void Apply(const double* frame, double* glare, int32_t width, int32_t height,
               double exposure) {
        Prepare(width, height);
        const size_t stride = 2 * (static_cast<size_t>(n_) / 2 + 1);
        const size_t complexRow = static_cast<size_t>(n_) / 2 + 1;
        for (int c = 0; c < 3; ++c) {
            ForRowBands(m_, n_, [&](int32_t begin, int32_t end) {
                for (int32_t y = begin; y < end; ++y) {
                    double* row = data_ + static_cast<size_t>(y) * stride;
                    std::memset(row, 0, stride * sizeof(double));
                    if (y >= height) continue;
                    const double* in = frame + 3 * static_cast<size_t>(y) * width;
                    for (int32_t x = 0; x < width; ++x) {
                        double s[3];
                        if (GlareSource(in + 3 * x, exposure, s)) row[x] = s[c];
                    }
                }
            });
            fftw_execute(forward_);
            ForRowBands(m_, n_, [&](int32_t begin, int32_t end) {
                for (int32_t y = begin; y < end; ++y) {
                    double* z = data_ + static_cast<size_t>(y) * stride;
                    const double* k = spectrum_.data() + static_cast<size_t>(y) * complexRow;
                    for (size_t j = 0; j < complexRow; ++j) {
                        z[2 * j] *= k[j];
                        z[2 * j + 1] *= k[j];
                    }
                }
            });
            fftw_execute(inverse_);
            ForRowBands(height, width, [&](int32_t begin, int32_t end) {
                for (int32_t y = begin; y < end; ++y) {
                    const double* row = data_ + static_cast<size_t>(y) * stride;
                    double* out = glare + 3 * static_cast<size_t>(y) * width + c;
                    for (int32_t x = 0; x < width; ++x) out[3 * x] += row[x];
                }
            });
        }
    }

private:
    void Prepare(int32_t width, int32_t height) {
        if (width == width_ && height == height_) return;
        Release();
        static const bool threads = fftw_init_threads() != 0;
        // Small transforms run on one thread: starting more would cost more than it saves.
        const int32_t k = width / 8;
        const int64_t points = int64_t{TransformSize(width + k)} * TransformSize(height + k);
        const int64_t useful = std::max<int64_t>(points / (kBandValues * 4), 1);
        if (threads)
            fftw_plan_with_nthreads(
                static_cast<int>(std::min<int64_t>(std::max(g_uNumCPUs, 1u), useful)));
        n_ = TransformSize(width + k);
        m_ = TransformSize(height + k);
        const size_t complexRow = static_cast<size_t>(n_) / 2 + 1;
        const size_t stride = 2 * complexRow;
        data_ = fftw_alloc_real(stride * static_cast<size_t>(m_));
        if (!data_) SystemError("No memory for the glare transform.");
        fftw_complex* z = reinterpret_cast<fftw_complex*>(data_);
        forward_ = fftw_plan_dft_r2c_2d(m_, n_, data_, z, FFTW_ESTIMATE);
        inverse_ = fftw_plan_dft_c2r_2d(m_, n_, z, data_, FFTW_ESTIMATE);

        // The kernel laid out around (0, 0) with wrap-around; even in both axes, so its
        // spectrum is real.
        std::memset(data_, 0, stride * static_cast<size_t>(m_) * sizeof(double));
        for (int32_t dy = -k; dy <= k; ++dy)
            for (int32_t dx = -k; dx <= k; ++dx) {
                const int32_t d2 = dx * dx + dy * dy;
                if (d2 == 0 || d2 > k * k) continue;
                data_[static_cast<size_t>((dy + m_) % m_) * stride + (dx + n_) % n_] = 1.0 / d2;
            }
        fftw_execute(forward_);
        const double scale = 1.0 / (static_cast<double>(n_) * m_);
        spectrum_.resize(complexRow * static_cast<size_t>(m_));
        for (size_t j = 0; j < spectrum_.size(); ++j) spectrum_[j] = data_[2 * j] * scale;
        width_ = width;
        height_ = height;
    }

    void Release() {
        if (!data_) return;
        fftw_destroy_plan(forward_);
        fftw_destroy_plan(inverse_);
        fftw_free(data_);
        data_ = nullptr;
    }

    int32_t width_ = -1, height_ = -1, n_ = 0, m_ = 0;
    double* data_ = nullptr;
    fftw_plan forward_ = nullptr, inverse_ = nullptr;
    std::vector<double> spectrum_;
};

Convolver& SharedConvolver() {
    static Convolver* c = new Convolver;  // never destroyed: plans live to the process exit
    return *c;
}

// Spreading a source costs about its disc's area; the convolution about this many disc areas
// per transform point, whatever the sources.
constexpr double kConvolutionPerPoint = 10;

}  // namespace

void AddGlareDirect(const double* frame, double* glare, int32_t width, int32_t height,
                    double exposure) {
    const int32_t k = width / 8;
    for (int32_t row = 0; row < height; ++row)
        for (int32_t col = 0; col < width; ++col) {
            double s[3];
            if (!GlareSource(frame + 3 * (static_cast<size_t>(row) * width + col), exposure, s))
                continue;
            for (int32_t dy = -k; dy <= k; ++dy)
                for (int32_t dx = -k; dx <= k; ++dx) {
                    const int32_t d2 = dx * dx + dy * dy;
                    const int32_t x = col + dx, y = row + dy;
                    if (d2 > k * k || d2 == 0 || x < 0 || x >= width || y < 0 || y >= height)
                        continue;
                    double* t = glare + 3 * (static_cast<size_t>(y) * width + x);
                    for (int i = 0; i < 3; ++i) t[i] += s[i] / d2;
                }
        }
}

void AddGlareConvolved(const double* frame, double* glare, int32_t width, int32_t height,
                       double exposure) {
    if (width / 8 == 0 || height <= 0) return;
    SharedConvolver().Apply(frame, glare, width, height, exposure);
}

void AddGlare(const double* frame, double* glare, int32_t width, int32_t height,
              double exposure) {
    const int32_t k = width / 8;
    if (k == 0 || height <= 0) return;
    static std::vector<Source> sources;
    sources.clear();
    const double disc = 3.14159 * k * k;
    const double limit = kConvolutionPerPoint * TransformSize(width + k) *
                         static_cast<double>(TransformSize(height + k)) / disc;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            Source src{x, y, {}};
            if (!GlareSource(frame + 3 * (static_cast<size_t>(y) * width + x), exposure, src.s))
                continue;
            if (static_cast<double>(sources.size()) >= limit) {
                SharedConvolver().Apply(frame, glare, width, height, exposure);
                return;
            }
            sources.push_back(src);
        }
    static Kernel kernel;
    kernel.Build(k);
    SpreadSources(sources, glare, width, height, kernel);
}

}  // namespace quvarin
