// The blend band in lanes: each lane performs the plain code's double operations in the same
// order (no fused multiply-add) and rounds by the same 1.5 * 2^52 sum, so every word is the
// plain code's. The x87 builds keep the plain code only.
#include "common/fog.h"

#include <initializer_list>

#include "common/rasterizer.h"

#if defined(__SSE2_MATH__)
#include <immintrin.h>
// Defined only when double arithmetic runs on SSE2; otherwise FOG_LANES stays undefined, every #if
// FOG_LANES below is false, and each ApplyFog call ends in FogPlain.
#define FOG_LANES 1
// These target attributes let single functions use AVX2 or AVX-512 while the rest of the file
// keeps the baseline instruction set; they run only after the CPU checks below have passed.
#define FOG_AVX2 __attribute__((target("avx2")))
// The helpers are forced inline so that they compile into callers that carry the same target.
#define FOG_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#define FOG_AVX512 __attribute__((target("avx2,avx512f")))
#define FOG_AVX512_INLINE __attribute__((target("avx2,avx512f"), always_inline)) inline
#endif

namespace common {

namespace {

// Depth words shrink as distance grows, and depthScale / w gives metres: a word above kNearWord is
// nearer than 30 m, and one below kFarWord is beyond 800 m.
constexpr uint32_t kNearWord = 14316557;  // 30 m
constexpr uint32_t kFarWord = 536870;     // 800 m
// Its bytes are the 136, 170 and 238 that the blends use for red, green and blue.
constexpr uint32_t kFogColor = 0x88AAEE;
// With this, t = (metres - 30) / 770 runs from 0 at 30 m to 1 at 800 m.
constexpr double kPerMetre = 0.0012987012987012987;  // 1 / 770, the blend span

// Every lane form finishes its tail pixels here, so this is the reference that all forms must
// match word for word. Worked example: at 415 m t is 0.5, so a red of 100 gives 100 * 0.5 + 136 *
// 0.5 = 118. An odd pixel adds 0.5 to get 118.5, which rounds half-even back to 118.
inline void FogPixel(uint32_t* pixels, const uint32_t* depth, int32_t i, double depthScale) {
    const uint32_t w = depth[i];
    if (w > kNearWord) return;
    if (w < kFarWord) {
        pixels[i] = kFogColor;
        return;
    }
    const double t = (depthScale / w - 30) * kPerMetre;
    // Odd pixel indices get a half-step offset, a fixed dither that the lane forms reproduce by
    // lane position.
    const double d = (i & 1) ? 0.5 : 0;
    const uint32_t p = pixels[i];
    // The order channel * (1 - t), then + fog * t, then + d is the order that every lane form
    // copies exactly.
    auto blend = [&](uint32_t channel, double fog) {
        return static_cast<uint32_t>(RoundHalfEven(channel * (1 - t) + fog * t + d));
    };
    pixels[i] = blend(p >> 16 & 255, 136) << 16 | blend(p >> 8 & 255, 170) << 8 |
                blend(p & 255, 238);
}

// The caller must supply at least numPixels words in both buffers. A count of zero or less writes
// nothing.
void FogPlain(uint32_t* pixels, const uint32_t* depth, int32_t numPixels, double depthScale) {
    constexpr int32_t kRun = 8;
    int32_t i = 0;
    for (; i + kRun <= numPixels; i += kRun) {
        uint32_t any = 0;  // below the far word only if every word is
        for (int32_t k = 0; k < kRun; ++k) any |= depth[i + k];
        // A run can still contain a single word of zero, and that word also takes the fog colour
        // here.
        if (any < kFarWord) {
            for (int32_t k = 0; k < kRun; ++k) pixels[i + k] = kFogColor;
            continue;
        }
        for (int32_t k = 0; k < kRun; ++k) FogPixel(pixels, depth, i + k, depthScale);
    }
    // The last numPixels % 8 pixels are done one at a time.
    for (; i < numPixels; ++i) FogPixel(pixels, depth, i, depthScale);
}

#if FOG_LANES

// Added to a double below 2^51, this leaves the rounded integer in the low mantissa bits. The low
// 32 bits of the double's bit pattern therefore hold the channel.
constexpr double kRoundingSum = 6755399441055744.0;  // 1.5 * 2^52, as RoundHalfEven adds
// SSE2 and AVX2 offer only signed 32-bit greater-than. XOR with the sign bit maps unsigned order
// onto signed order, so the compares match FogPixel's unsigned tests.
constexpr int32_t kSignBit = INT32_MIN;              // unsigned order as signed: flip the sign

// Which of four words keep their pixel (nearer than 30 m) and which take the sky (beyond 800 m).
struct Masks4 {
    // Lanes are all ones where the mask holds. No lane is in both masks, because kNearWord is
    // greater than kFarWord.
    __m128i keep, sky;
};

// keep is w > kNearWord and sky is w < kFarWord. A lane in neither mask is in the blend band.
inline Masks4 Classify4(__m128i w) {
    const __m128i flipped = _mm_xor_si128(w, _mm_set1_epi32(kSignBit));
    return {_mm_cmpgt_epi32(flipped, _mm_set1_epi32(static_cast<int32_t>(kNearWord ^ kSignBit))),
            _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int32_t>(kFarWord ^ kSignBit)), flipped)};
}

// Takes a where the mask bits are set and b elsewhere.
inline __m128i Select4(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// One channel of the blend in place, as 64-bit patterns whose low words are the plain code's:
// from the pixels' words p, with t, u = 1 - t and d, the odd pixels' half, in lanes.
inline __m128i Channel2(__m128i p, int shift, double fog, __m128d t, __m128d u, __m128d d) {
    // Only the low two words of p become doubles, one per 64-bit lane.
    const __m128d c = _mm_cvtepi32_pd(_mm_and_si128(_mm_srl_epi32(p, _mm_cvtsi32_si128(shift)),
                                                    _mm_set1_epi32(255)));
    const __m128d v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(c, u), _mm_mul_pd(_mm_set1_pd(fog), t)), d);
    const __m128i word = _mm_castpd_si128(_mm_add_pd(v, _mm_set1_pd(kRoundingSum)));
    // The shift moves the rounded channel to its byte within the low word. Only those low words
    // are kept later.
    return _mm_sll_epi64(word, _mm_cvtsi32_si128(shift));
}

// The blended words of two pixels p (low two lanes) with depth words w.
inline __m128i Blend2(__m128i p, __m128i w, double depthScale) {
    // Lanes outside the band are computed too, including a zero word that divides to infinity. The
    // masks replace their results afterwards.
    const __m128d t = _mm_mul_pd(
        _mm_sub_pd(_mm_div_pd(_mm_set1_pd(depthScale), _mm_cvtepi32_pd(w)), _mm_set1_pd(30)),
        _mm_set1_pd(kPerMetre));
    const __m128d u = _mm_sub_pd(_mm_set1_pd(1), t);
    // The second lane is an odd pixel because i always starts a group of four at an even index.
    const __m128d d = _mm_setr_pd(0, 0.5);
    const __m128i r = Channel2(p, 16, 136, t, u, d);
    const __m128i g = Channel2(p, 8, 170, t, u, d);
    const __m128i b = Channel2(p, 0, 238, t, u, d);
    return _mm_or_si128(_mm_or_si128(r, g), b);
}

void FogSse2(uint32_t* pixels, const uint32_t* depth, int32_t numPixels, double depthScale) {
    int32_t i = 0;
    for (; i + 4 <= numPixels; i += 4) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + i));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        const Masks4 m = Classify4(w);
        __m128i out = p;
        // The blend is skipped only when all four lanes are either kept or sky.
        if (_mm_movemask_epi8(_mm_or_si128(m.keep, m.sky)) != 0xFFFF) {
            const __m128i lo = Blend2(p, w, depthScale);
            // Shifting by 8 bytes brings pixels 2 and 3 into the low lanes.
            const __m128i hi = Blend2(_mm_srli_si128(p, 8), _mm_srli_si128(w, 8), depthScale);
            // The low words of lo's and hi's quadwords, in order.
            out = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi),
                                                  _MM_SHUFFLE(2, 0, 2, 0)));
            // Kept pixels get their original words back.
            out = Select4(m.keep, p, out);
        }
        // Sky is applied even when the blend was skipped.
        out = Select4(m.sky, _mm_set1_epi32(kFogColor), out);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), out);
    }
    for (; i < numPixels; ++i) FogPixel(pixels, depth, i, depthScale);
}

// Eight words at a time for the AVX2 and AVX-512 forms.
struct Masks8 {
    __m256i keep, sky;
};

FOG_AVX2_INLINE Masks8 Classify8(__m256i w) {
    const __m256i flipped = _mm256_xor_si256(w, _mm256_set1_epi32(kSignBit));
    return {_mm256_cmpgt_epi32(flipped,
                               _mm256_set1_epi32(static_cast<int32_t>(kNearWord ^ kSignBit))),
            _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(kFarWord ^ kSignBit)),
                               flipped)};
}

// The movemask of 32 set bytes is all ones, which reads as -1.
FOG_AVX2_INLINE bool AllOutsideBand(const Masks8& m) {
    return _mm256_movemask_epi8(_mm256_or_si256(m.keep, m.sky)) == -1;
}

// The blended words with the kept pixels put back, then the sky's.
FOG_AVX2_INLINE __m256i Finish8(const Masks8& m, __m256i p, __m256i blended) {
    return _mm256_blendv_epi8(_mm256_blendv_epi8(blended, p, m.keep),
                              _mm256_set1_epi32(kFogColor), m.sky);
}

// All four words of p become doubles here.
FOG_AVX2_INLINE __m256i Channel4(__m128i p, int shift, double fog, __m256d t, __m256d u,
                                 __m256d d) {
    const __m256d c = _mm256_cvtepi32_pd(
        _mm_and_si128(_mm_srl_epi32(p, _mm_cvtsi32_si128(shift)), _mm_set1_epi32(255)));
    const __m256d v = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(c, u), _mm256_mul_pd(_mm256_set1_pd(fog), t)), d);
    const __m256i word = _mm256_castpd_si256(_mm256_add_pd(v, _mm256_set1_pd(kRoundingSum)));
    return _mm256_sll_epi64(word, _mm_cvtsi32_si128(shift));
}

// Blend2 for four pixels.
FOG_AVX2_INLINE __m256i Blend4(__m128i p, __m128i w, double depthScale) {
    const __m256d t = _mm256_mul_pd(
        _mm256_sub_pd(_mm256_div_pd(_mm256_set1_pd(depthScale), _mm256_cvtepi32_pd(w)),
                      _mm256_set1_pd(30)),
        _mm256_set1_pd(kPerMetre));
    const __m256d u = _mm256_sub_pd(_mm256_set1_pd(1), t);
    // Lanes alternate even and odd pixels, because i steps by 8 from zero.
    const __m256d d = _mm256_setr_pd(0, 0.5, 0, 0.5);
    const __m256i r = Channel4(p, 16, 136, t, u, d);
    const __m256i g = Channel4(p, 8, 170, t, u, d);
    const __m256i b = Channel4(p, 0, 238, t, u, d);
    return _mm256_or_si256(_mm256_or_si256(r, g), b);
}

FOG_AVX2 void FogAvx2(uint32_t* pixels, const uint32_t* depth, int32_t numPixels,
                      double depthScale) {
    int32_t i = 0;
    for (; i + 8 <= numPixels; i += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(depth + i));
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
        const Masks8 m = Classify8(w);
        __m256i blended = p;
        if (!AllOutsideBand(m)) {
            const __m256i lo =
                Blend4(_mm256_castsi256_si128(p), _mm256_castsi256_si128(w), depthScale);
            const __m256i hi = Blend4(_mm256_extracti128_si256(p, 1),
                                      _mm256_extracti128_si256(w, 1), depthScale);
            // The low words of lo's and hi's quadwords, in order.
            const __m256 words = _mm256_shuffle_ps(
                _mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), _MM_SHUFFLE(2, 0, 2, 0));
            // _mm256_shuffle_ps works inside each 128-bit half, giving the 64-bit blocks as pixels
            // 0-1, 4-5, 2-3, 6-7. This permute puts them in order as 0-1, 2-3, 4-5, 6-7.
            blended =
                _mm256_permute4x64_epi64(_mm256_castps_si256(words), _MM_SHUFFLE(3, 1, 2, 0));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), Finish8(m, p, blended));
    }
    for (; i < numPixels; ++i) FogPixel(pixels, depth, i, depthScale);
}

// The AVX-512 forms take every lane through a zeroing mask: the unmasked ones leave GCC 12
// warning of undefined lanes.
FOG_AVX512_INLINE __m512d Doubles8(__m256i v) { return _mm512_maskz_cvtepi32_pd(0xFF, v); }

// Channel4 for eight pixels, with each AVX-512 step under a full zeroing mask.
FOG_AVX512_INLINE __m512i Channel8(__m256i p, int shift, double fog, __m512d t, __m512d u,
                                   __m512d d) {
    const __m512d c = Doubles8(
        _mm256_and_si256(_mm256_srl_epi32(p, _mm_cvtsi32_si128(shift)), _mm256_set1_epi32(255)));
    const __m512d v = _mm512_add_pd(
        _mm512_add_pd(_mm512_mul_pd(c, u), _mm512_mul_pd(_mm512_set1_pd(fog), t)), d);
    const __m512i word = _mm512_castpd_si512(_mm512_add_pd(v, _mm512_set1_pd(kRoundingSum)));
    return _mm512_maskz_slli_epi64(0xFF, word, shift);
}

FOG_AVX512 void FogAvx512(uint32_t* pixels, const uint32_t* depth, int32_t numPixels,
                          double depthScale) {
    int32_t i = 0;
    for (; i + 8 <= numPixels; i += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(depth + i));
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
        const Masks8 m = Classify8(w);
        __m256i blended = p;
        if (!AllOutsideBand(m)) {
            const __m512d t = _mm512_mul_pd(
                _mm512_sub_pd(_mm512_div_pd(_mm512_set1_pd(depthScale), Doubles8(w)),
                              _mm512_set1_pd(30)),
                _mm512_set1_pd(kPerMetre));
            const __m512d u = _mm512_sub_pd(_mm512_set1_pd(1), t);
            // Lane k is pixel i + k, and odd k adds the half step.
            const __m512d d = _mm512_setr_pd(0, 0.5, 0, 0.5, 0, 0.5, 0, 0.5);
            const __m512i rgb = _mm512_or_si512(
                _mm512_or_si512(Channel8(p, 16, 136, t, u, d), Channel8(p, 8, 170, t, u, d)),
                Channel8(p, 0, 238, t, u, d));
            // Narrowing each quadword to its low 32 bits packs the eight pixels in order, with no
            // shuffle.
            blended = _mm512_maskz_cvtepi64_epi32(0xFF, rgb);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), Finish8(m, p, blended));
    }
    for (; i < numPixels; ++i) FogPixel(pixels, depth, i, depthScale);
}

// __builtin_cpu_init comes first so that the checks also work during static initialisation, where
// these are called. The AVX-512 form still uses AVX2 for its masks and blends, so it needs both
// features.
bool CpuSupports(bool avx512) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && (!avx512 || __builtin_cpu_supports("avx512f"));
}

// Both flags are computed once, at static initialisation.
const bool g_bHasAvx2 = CpuSupports(false);
const bool g_bHasAvx512 = CpuSupports(true);

#endif  // FOG_LANES

}  // namespace

// kPlain is always available. kSse2 is available whenever the lane code is compiled in. Any other
// value, or any lane form in an x87 build, gives false.
bool HasFogLanes(FogLanes lanes) {
    switch (lanes) {
        case FogLanes::kPlain: return true;
#if FOG_LANES
        case FogLanes::kSse2: return true;
        case FogLanes::kAvx2: return g_bHasAvx2;
        case FogLanes::kAvx512: return g_bHasAvx512;
#endif
        default: return false;
    }
}

void ApplyFog(FogLanes lanes, uint32_t* pixels, const uint32_t* depth, int32_t numPixels,
              double depthScale) {
    // A form that is not available falls back to the plain code instead of failing, so a caller
    // may name any form.
    if (!HasFogLanes(lanes)) lanes = FogLanes::kPlain;
    switch (lanes) {
#if FOG_LANES
        case FogLanes::kSse2: return FogSse2(pixels, depth, numPixels, depthScale);
        case FogLanes::kAvx2: return FogAvx2(pixels, depth, numPixels, depthScale);
        case FogLanes::kAvx512: return FogAvx512(pixels, depth, numPixels, depthScale);
#endif
        default: return FogPlain(pixels, depth, numPixels, depthScale);
    }
}

void ApplyFog(uint32_t* pixels, const uint32_t* depth, int32_t numPixels, double depthScale) {
    // Tries the widest form first.
    for (FogLanes lanes : {FogLanes::kAvx512, FogLanes::kAvx2, FogLanes::kSse2}) {
        if (HasFogLanes(lanes)) return ApplyFog(lanes, pixels, depth, numPixels, depthScale);
    }
    // Reached only when no lane form is compiled in, since kSse2 is always available otherwise.
    FogPlain(pixels, depth, numPixels, depthScale);
}

}  // namespace common
