#include "walkthrough/render/glare.h"

#include <fftw3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "walkthrough/app/system.h"
#include "walkthrough/render/pixel_lanes.h"
#include "walkthrough/render/row_bands.h"

namespace quvarin {

namespace {

[[noreturn]] void NoMemory() { SystemError("No memory for the glare transform.", ENOMEM); }

// Runs fill, which sizes standard containers; a failed allocation in it ends the program with
// the glare's box.
template <class Fill>
void Sized(Fill fill) {
    try {
        fill();
    } catch (const std::bad_alloc&) {
        NoMemory();
    }
}

// A block of n values in fresh pages, zero until written. Failing to get one ends the program
// with the glare's box.
template <class T>
class PageBlock {
public:
    PageBlock() = default;
    explicit PageBlock(size_t n) { Reset(n); }
    ~PageBlock() { plat::FreePages(p_, n_ * sizeof(T)); }
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;

    // A fresh block of n values in place of the old one.
    void Reset(size_t n) {
        plat::FreePages(p_, n_ * sizeof(T));
        p_ = nullptr, n_ = 0;
        void* p = plat::AllocatePages(n * sizeof(T));
        if (!p) NoMemory();
        p_ = static_cast<T*>(p), n_ = n;
    }
    T* data() const { return p_; }
    size_t size() const { return n_; }
    T& operator[](size_t i) const { return p_[i]; }

private:
    T* p_ = nullptr;
    size_t n_ = 0;
};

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
        k = -1;
        const int32_t side = 2 * radius + 1;
        Sized([&] {
            inv.assign(static_cast<size_t>(side) * side, 0.0);
            reach.assign(static_cast<size_t>(radius) + 1, 0);
        });
        k = radius;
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

// Few sources: each band of rows [rowBegin, rowEnd) takes every source's discs in turn.
void SpreadSources(const std::vector<Source>& sources, double* glare, int32_t width,
                   int32_t rowBegin, int32_t rowEnd, const Kernel& kernel) {
    const int32_t k = kernel.k;
    const int64_t perRow = static_cast<int64_t>(sources.size()) * 3 * kernel.k;
    ForRowBands(rowEnd - rowBegin, perRow, [&](int32_t begin, int32_t end) {
        begin += rowBegin, end += rowBegin;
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

// The smallest multiple of 32 at least n whose other prime factors are 2, 3, 5 and 7: the
// transforms run much slower at odd lengths.
int32_t TransformSize(int32_t n) {
    for (int32_t m = std::max((n + 31) / 32 * 32, 32);; m += 32) {
        int32_t r = m / 32;
        for (int32_t p : {2, 3, 5, 7})
            while (r % p == 0) r /= p;
        if (r == 1) return m;
    }
}

// The sources of a row: their count and first and last column (width and -1 if none).
struct RowSources {
    int32_t count = 0, first, last = -1;

    // The sources among the lanes from column x on, bit i for column x + i.
    void Add(int32_t x, uint32_t lanes) {
        if (lanes == 0) return;
        count += __builtin_popcount(lanes);
        first = std::min(first, x + __builtin_ctz(lanes));
        last = x + 31 - __builtin_clz(lanes);
    }
};

// Columns [x, width) of a row into r, one by one.
void ScanRowPlain(const double* in, int32_t x, int32_t width, double exposure, RowSources& r) {
    for (; x < width; ++x) {
        double s[3];
        if (GlareSource(in + 3 * x, exposure, s)) r.Add(x, 1);
    }
}

// The exposed channel sum of GlareSource, lane by lane; sources where it passes 5.
QV_AVX2 void ScanRowAvx2(const double* in, int32_t width, double exposure, RowSources& r) {
    const __m256d e = _mm256_set1_pd(exposure), five = _mm256_set1_pd(5);
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        __m256d c[3];
        Channels4(in + 3 * x, c);
        const __m256d b = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(c[0], e), _mm256_mul_pd(c[1], e)), _mm256_mul_pd(c[2], e));
        r.Add(x, static_cast<uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(b, five, _CMP_GT_OQ))));
    }
    ScanRowPlain(in, x, width, exposure, r);
}

QV_AVX512 void ScanRowAvx512(const double* in, int32_t width, double exposure, RowSources& r) {
    const __m512d e = _mm512_set1_pd(exposure), five = _mm512_set1_pd(5);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m512d c[3];
        Channels8(in + 3 * x, c);
        const __m512d b = _mm512_add_pd(
            _mm512_add_pd(_mm512_mul_pd(c[0], e), _mm512_mul_pd(c[1], e)), _mm512_mul_pd(c[2], e));
        r.Add(x, _mm512_cmp_pd_mask(b, five, _CMP_GT_OQ));
    }
    ScanRowPlain(in, x, width, exposure, r);
}

// The row scan in the widest lanes on offer.
using ScanRow = void (*)(const double*, int32_t, double, RowSources&);
ScanRow RowScanner() {
    switch (PixelLaneWidth()) {
        case 8: return ScanRowAvx512;
        case 4: return ScanRowAvx2;
        default:
            return [](const double* in, int32_t width, double exposure, RowSources& r) {
                ScanRowPlain(in, 0, width, exposure, r);
            };
    }
}

// Where the sources of a frame lie: per row their count and column span, and their bounding box.
struct SourceRows {
    std::vector<int32_t> count, first, last;
    int64_t total = 0;
    int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;  // inclusive

    // Also calls each(row, values) for every row once it is scanned.
    template <class Each>
    void Scan(const double* frame, int32_t width, int32_t height, double exposure, Each each) {
        Sized([&] {
            count.assign(static_cast<size_t>(height), 0);
            first.assign(count.size(), width);
            last.assign(count.size(), -1);
        });
        const ScanRow scan = RowScanner();
        ForRowBands(height, 3 * int64_t{width}, [&](int32_t begin, int32_t end) {
            for (int32_t y = begin; y < end; ++y) {
                const double* in = frame + 3 * static_cast<size_t>(y) * width;
                RowSources r{.first = width};
                scan(in, width, exposure, r);
                count[y] = r.count, first[y] = r.first, last[y] = r.last;
                each(y, in);
            }
        });
        total = 0, x0 = width, x1 = -1, y0 = height, y1 = -1;
        for (int32_t y = 0; y < height; ++y) {
            if (count[y] == 0) continue;
            total += count[y];
            x0 = std::min(x0, first[y]), x1 = std::max(x1, last[y]);
            y0 = std::min(y0, y), y1 = y;
        }
    }
};

// The part of the picture that receives glare from sources in [b0, b1] of a line of `size`
// pixels, [w0, w1), and the transform length that keeps wrap-around out of it.
struct Span {
    int32_t w0, w1, n;
    Span(int32_t b0, int32_t b1, int32_t k, int32_t size)
        : w0(std::max(0, b0 - k)),
          w1(std::min(size, b1 + k + 1)),
          n(TransformSize(std::max(b1 + k - w0, w1 - 1 - (b0 - k)) + 1)) {}
};

// Complex columns handled together in the column transforms.
constexpr int32_t kChunk = 8;

// Per-thread blocks from fftw_malloc, kept for the thread's life: the transforms take block 0,
// the sink of their rows block 1.
double* ThreadScratch(size_t values, int which = 0) {
    struct Block {
        double* p = nullptr;
        size_t n = 0;
        ~Block() { fftw_free(p); }
    };
    thread_local Block blocks[2];
    Block& block = blocks[which];
    if (block.n < values) {
        fftw_free(block.p);
        block.p = nullptr, block.n = 0;
        block.p = fftw_alloc_real(values);
        if (!block.p) NoMemory();
        block.n = values;
    }
    return block.p;
}

// Plans and the kernel's spectrum for one transform size n x m and radius k.
struct TransformPlans {
    int32_t n, m, k;
    size_t stride;  // doubles per row: the n / 2 + 1 complex columns padded to whole chunks
    fftw_plan rowForward, rowInverse, columnForward, columnInverse;
    // Real values scaled by 1 / (n m), column by column: the m rows of each.
    PageBlock<double> spectrum;

    static size_t Stride(int32_t n) {
        const size_t columns = static_cast<size_t>(n) / 2 + 1;
        return 2 * ((columns + kChunk - 1) / kChunk * kChunk);
    }
    // The bytes that plans of size n x m keep: their spectrum; the plans take little beside.
    static size_t Bytes(int32_t n, int32_t m) {
        return static_cast<size_t>(m) * Stride(n) / 2 * sizeof(double);
    }

    TransformPlans(int32_t n_, int32_t m_, int32_t k_) : n(n_), m(m_), k(k_), stride(Stride(n)) {
        const size_t columns = static_cast<size_t>(n) / 2 + 1;
        const size_t rows = static_cast<size_t>(m);
        double* row = fftw_alloc_real(stride);
        double* real = fftw_alloc_real(stride);
        double* chunk = fftw_alloc_real(2 * rows * 2 * 3 * kChunk);
        if (!row || !real || !chunk) NoMemory();
        PageBlock<double> grid(rows * 2 * columns);
        spectrum.Reset(rows * stride / 2);
        // Rows out of place, from and to real rows of their own.
        auto* z = reinterpret_cast<fftw_complex*>(row);
        rowForward = fftw_plan_dft_r2c_1d(n, real, z, FFTW_ESTIMATE);
        rowInverse = fftw_plan_dft_c2r_1d(n, z, real, FFTW_ESTIMATE);
        // The columns of a chunk one after another, to and from a second block.
        auto* c = reinterpret_cast<fftw_complex*>(chunk);
        auto* d = c + 3 * kChunk * rows;
        const int len = m, many = 3 * kChunk;
        columnForward = fftw_plan_many_dft(1, &len, many, c, nullptr, 1, m, d, nullptr, 1, m,
                                           FFTW_FORWARD, FFTW_ESTIMATE);
        columnInverse = fftw_plan_many_dft(1, &len, many, d, nullptr, 1, m, c, nullptr, 1, m,
                                           FFTW_BACKWARD, FFTW_ESTIMATE);

        // The kernel laid out around (0, 0) with wrap-around, in a grid that starts zeroed; even
        // in both axes, so its spectrum is real.
        fftw_plan kernel = fftw_plan_dft_r2c_2d(
            m, n, grid.data(), reinterpret_cast<fftw_complex*>(grid.data()), FFTW_ESTIMATE);
        for (int32_t dy = -k; dy <= k; ++dy)
            for (int32_t dx = -k; dx <= k; ++dx) {
                const int32_t d2 = dx * dx + dy * dy;
                if (d2 == 0 || d2 > k * k) continue;
                grid[static_cast<size_t>((dy + m) % m) * 2 * columns + (dx + n) % n] = 1.0 / d2;
            }
        fftw_execute(kernel);
        fftw_destroy_plan(kernel);
        const double scale = 1.0 / (static_cast<double>(n) * m);
        for (size_t y = 0; y < rows; ++y)
            for (size_t j = 0; j < columns; ++j)
                spectrum[j * rows + y] = grid[2 * (y * columns + j)] * scale;
        fftw_free(chunk);
        fftw_free(real);
        fftw_free(row);
    }
    ~TransformPlans() {
        for (fftw_plan p : {rowForward, rowInverse, columnForward, columnInverse})
            fftw_destroy_plan(p);
    }
    TransformPlans(const TransformPlans&) = delete;
    TransformPlans& operator=(const TransformPlans&) = delete;
};

// Many sources: the glare is the sources' image convolved with the kernel, through transforms
// of only the part that receives glare. Rows are transformed where they hold sources, columns
// a chunk at a time with the spectrum product in between, and rows back only where the
// picture receives glare, as the rows are handed on.
class Convolver {
public:
    // Calls sink(row, conv, x0, x1) for every row that receives glare: conv[c][x - x0] is the
    // glare of channel c at column x of [x0, x1), the columns that receive any.
    template <class Sink>
    void Apply(const double* frame, const SourceRows& src, int32_t width, int32_t height,
               double exposure, Sink sink) {
        const int32_t k = width / 8;
        const Span sx(src.x0, src.x1, k, width), sy(src.y0, src.y1, k, height);
        const TransformPlans& t = Plans(sx.n, sy.n, k);
        const size_t stride = t.stride, rows = static_cast<size_t>(t.m);
        if (data_.size() < 3 * rows * stride) data_.Reset(3 * rows * stride);
        auto row = [&](int c, int32_t gy) {
            return data_.data() +
                   (static_cast<size_t>(c) * rows + static_cast<size_t>(gy)) * stride;
        };

        // Rows with sources, all three channels from one reading of the frame.
        ForRowBands(src.y1 - src.y0 + 1, 3 * int64_t{t.n}, [&](int32_t begin, int32_t end) {
            double* real = ThreadScratch(3 * stride);
            for (int32_t y = src.y0 + begin; y < src.y0 + end; ++y) {
                std::memset(real, 0, 3 * stride * sizeof(double));
                const double* in = frame + 3 * static_cast<size_t>(y) * width;
                for (int32_t x = src.first[y]; x <= src.last[y]; ++x) {
                    double s[3];
                    if (!GlareSource(in + 3 * x, exposure, s)) continue;
                    for (int c = 0; c < 3; ++c) real[c * stride + x - sx.w0] = s[c];
                }
                for (int c = 0; c < 3; ++c)
                    fftw_execute_dft_r2c(t.rowForward, real + c * stride,
                                         reinterpret_cast<fftw_complex*>(row(c, y - sy.w0)));
            }
        });

        // Columns: forward, times the kernel's spectrum, back, a chunk at a time. Rows without
        // sources enter as zeros; only the rows that receive glare are kept.
        const int32_t srcBegin = src.y0 - sy.w0, srcEnd = src.y1 + 1 - sy.w0;
        const int32_t kept = sy.w1 - sy.w0;
        const auto chunks = static_cast<int32_t>(stride / 2 / kChunk);
        ForRowBands(chunks, 6 * int64_t{kChunk} * t.m, [&](int32_t begin, int32_t end) {
            // Column i of channel c of a chunk at line (c kChunk + i) of a block.
            const size_t block = 3 * kChunk * rows;
            auto* z = reinterpret_cast<fftw_complex*>(ThreadScratch(2 * 2 * block));
            auto* spectra = z + block;
            auto line = [&](fftw_complex* b, int c, int32_t i) {
                return b + static_cast<size_t>(c * kChunk + i) * rows;
            };
            for (int32_t j = begin; j < end; ++j) {
                const size_t col = 2 * kChunk * static_cast<size_t>(j);
                for (int c = 0; c < 3; ++c)
                    for (int32_t i = 0; i < kChunk; ++i) {
                        fftw_complex* to = line(z, c, i);
                        std::memset(to, 0, srcBegin * sizeof(fftw_complex));
                        std::memset(to + srcEnd, 0, (rows - srcEnd) * sizeof(fftw_complex));
                    }
                for (int32_t gy = srcBegin; gy < srcEnd; ++gy)
                    for (int c = 0; c < 3; ++c) {
                        const double* from = row(c, gy) + col;
                        for (int32_t i = 0; i < kChunk; ++i)
                            std::memcpy(line(z, c, i)[gy], from + 2 * i, sizeof(fftw_complex));
                    }
                fftw_execute_dft(t.columnForward, z, spectra);
                for (int32_t i = 0; i < kChunk; ++i) {
                    const double* k2 = t.spectrum.data() + (col / 2 + i) * rows;
                    for (int c = 0; c < 3; ++c) {
                        fftw_complex* v = line(spectra, c, i);
                        for (size_t gy = 0; gy < rows; ++gy) {
                            v[gy][0] *= k2[gy];
                            v[gy][1] *= k2[gy];
                        }
                    }
                }
                fftw_execute_dft(t.columnInverse, spectra, z);
                for (int32_t gy = 0; gy < kept; ++gy)
                    for (int c = 0; c < 3; ++c) {
                        double* to = row(c, gy) + col;
                        for (int32_t i = 0; i < kChunk; ++i)
                            std::memcpy(to + 2 * i, line(z, c, i)[gy], sizeof(fftw_complex));
                    }
            }
        });

        // Rows back to the picture's columns, handed on one by one.
        ForRowBands(kept, 3 * int64_t{t.n}, [&](int32_t begin, int32_t end) {
            double* real = ThreadScratch(3 * stride);
            for (int32_t y = sy.w0 + begin; y < sy.w0 + end; ++y) {
                const double* conv[3];
                for (int c = 0; c < 3; ++c) {
                    fftw_execute_dft_c2r(t.rowInverse,
                                         reinterpret_cast<fftw_complex*>(row(c, y - sy.w0)),
                                         real + c * stride);
                    conv[c] = real + c * stride;
                }
                sink(y, conv, sx.w0, sx.w1);
            }
        });
    }

    // Whether the sources are so many that convolving costs less than spreading them one by
    // one.
    static bool Pays(const SourceRows& src, int32_t width, int32_t height) {
        const int32_t k = width / 8;
        const Span sx(src.x0, src.x1, k, width), sy(src.y0, src.y1, k, height);
        return static_cast<double>(src.total) >=
               kConvolutionPerPoint * sx.n * static_cast<double>(sy.n) / (3.14159 * k * k);
    }

    // The bytes of the sizes kept.
    size_t KeptBytes() const {
        size_t bytes = 0;
        for (const auto& p : plans_) bytes += TransformPlans::Bytes(p->n, p->m);
        return bytes;
    }

private:
    // Spreading a source costs about its disc's area; the convolution about this many disc
    // areas per transform point, whatever the sources.
    static constexpr double kConvolutionPerPoint = 10;

    // The plans of a size, made on first use. The sizes used last are kept while their bytes
    // stay within kGlareKeptBytes together, the size in use always.
    const TransformPlans& Plans(int32_t n, int32_t m, int32_t k) {
        auto hit = std::find_if(plans_.begin(), plans_.end(), [&](const auto& p) {
            return p->n == n && p->m == m && p->k == k;
        });
        if (hit != plans_.end()) {
            std::rotate(plans_.begin(), hit, hit + 1);
            return *plans_.front();
        }
        // Room first, so that the new size never joins more than the bound allows.
        const size_t bytes = TransformPlans::Bytes(n, m);
        while (!plans_.empty() && KeptBytes() + bytes > kGlareKeptBytes) plans_.pop_back();
        std::unique_ptr<TransformPlans> made(new (std::nothrow) TransformPlans(n, m, k));
        if (!made) NoMemory();
        Sized([&] { plans_.insert(plans_.begin(), std::move(made)); });
        return *plans_.front();
    }

    std::vector<std::unique_ptr<TransformPlans>> plans_;
    PageBlock<double> data_;  // the rows of the transforms, three channels
};

Convolver& SharedConvolver() {
    static Convolver* c = new Convolver;  // never destroyed: plans live to the process exit
    return *c;
}

// Few sources: collected in pixel order and spread one by one into rows [rowBegin, rowEnd).
void SpreadFew(const double* frame, const SourceRows& src, double* glare, int32_t width,
               int32_t rowBegin, int32_t rowEnd, double exposure) {
    static std::vector<Source> sources;
    sources.clear();
    Sized([&] {
        for (int32_t y = src.y0; y <= src.y1; ++y)
            for (int32_t x = src.first[y]; x <= src.last[y]; ++x) {
                Source s{x, y, {}};
                if (GlareSource(frame + 3 * (static_cast<size_t>(y) * width + x), exposure, s.s))
                    sources.push_back(s);
            }
    });
    static Kernel kernel;
    kernel.Build(width / 8);
    SpreadSources(sources, glare, width, rowBegin, rowEnd, kernel);
}

// Adds conv into the glare of the rows handed on.
struct AddInto {
    double* glare;
    int32_t width;
    void operator()(int32_t y, const double* const* conv, int32_t x0, int32_t x1) const {
        double* out = glare + 3 * static_cast<size_t>(y) * width;
        for (int32_t x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) out[3 * x + c] += conv[c][x - x0];
    }
};

}  // namespace

size_t GlareKeptBytes() { return SharedConvolver().KeptBytes(); }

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
    static SourceRows src;
    src.Scan(frame, width, height, exposure, [](int32_t, const double*) {});
    if (src.total == 0) return;
    SharedConvolver().Apply(frame, src, width, height, exposure, AddInto{glare, width});
}

void AddGlare(const double* frame, double* glare, int32_t width, int32_t height,
              double exposure) {
    const int32_t k = width / 8;
    if (k == 0 || height <= 0) return;
    static SourceRows src;
    src.Scan(frame, width, height, exposure, [](int32_t, const double*) {});
    if (src.total == 0) return;
    if (Convolver::Pays(src, width, height)) {
        SharedConvolver().Apply(frame, src, width, height, exposure, AddInto{glare, width});
        return;
    }
    SpreadFew(frame, src, glare, width, 0, height, exposure);
}

void ForLitRows(const double* frame, double* scratch, int32_t width, int32_t height,
                double exposure, const LitColumns& lit) {
    // Every row as it is, from the reading of the frame that finds the sources.
    static SourceRows src;
    src.Scan(frame, width, height, exposure,
             [&](int32_t y, const double* in) { lit(y, 0, width, in); });
    const int32_t k = width / 8;
    if (k == 0 || src.total == 0) return;
    if (Convolver::Pays(src, width, height)) {
        SharedConvolver().Apply(
            frame, src, width, height, exposure,
            [&](int32_t y, const double* const* conv, int32_t x0, int32_t x1) {
                double* colours = ThreadScratch(3 * static_cast<size_t>(x1 - x0), 1);
                const double* from = frame + 3 * (static_cast<size_t>(y) * width + x0);
                const double *r = conv[0], *g = conv[1], *b = conv[2];
                for (int32_t i = 0; i < x1 - x0; ++i) {
                    colours[3 * i] = from[3 * i] + r[i];
                    colours[3 * i + 1] = from[3 * i + 1] + g[i];
                    colours[3 * i + 2] = from[3 * i + 2] + b[i];
                }
                lit(y, x0, x1, colours);
            });
        return;
    }
    // Few sources: spread one by one into a copy of the part that receives glare.
    const Span sx(src.x0, src.x1, k, width), sy(src.y0, src.y1, k, height);
    auto at = [&](auto* p, int32_t y) { return p + 3 * (static_cast<size_t>(y) * width + sx.w0); };
    const int64_t rowValues = 3 * int64_t{sx.w1 - sx.w0};
    ForRowBands(sy.w1 - sy.w0, rowValues, [&](int32_t begin, int32_t end) {
        for (int32_t y = sy.w0 + begin; y < sy.w0 + end; ++y)
            std::copy(at(frame, y), at(frame, y) + rowValues, at(scratch, y));
    });
    SpreadFew(frame, src, scratch, width, sy.w0, sy.w1, exposure);
    ForRowBands(sy.w1 - sy.w0, rowValues, [&](int32_t begin, int32_t end) {
        for (int32_t y = sy.w0 + begin; y < sy.w0 + end; ++y) lit(y, sx.w0, sx.w1, at(scratch, y));
    });
}

}  // namespace quvarin
