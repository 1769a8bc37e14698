#include "imaging/rows.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/rows_avx2.h"

namespace imaging::detail::rows {

namespace {

#include "imaging/rows_kernels.h"

// SSE2, which every x86-64 processor has.
struct Sse2 {
    static constexpr std::size_t LANES = 4;
    using F = __m128;
    using I = __m128i;
    static F zero() { return _mm_setzero_ps(); }
    static F broadcast(float v) { return _mm_set1_ps(v); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static void store(float* p, F v) { _mm_storeu_ps(p, v); }
    static I zero_counts() { return _mm_setzero_si128(); }
    static I add_counts(I a, I b) { return _mm_add_epi32(a, b); }
    static void store_counts(std::uint32_t* p, I v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    static void counts(const std::uint8_t* p, I* c) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
        c[0] = _mm_unpacklo_epi16(low, zero);
        c[1] = _mm_unpackhi_epi16(low, zero);
        c[2] = _mm_unpacklo_epi16(high, zero);
        c[3] = _mm_unpackhi_epi16(high, zero);
    }
    static void floats(const std::uint8_t* p, F* f) {
        I c[4];
        counts(p, c);
        for (int j = 0; j < 4; ++j) f[j] = _mm_cvtepi32_ps(c[j]);
    }
};

// The horizontal pass, in SSE2 on every processor (its sums run across lanes, so another
// vector width would add in another order). A colour pixel's bands ride in the lanes of one
// register, each lane adding its taps in order; a grey pixel's taps are added four at a time.
// Four output pixels advance together, so that four chains of additions are in flight
// instead of one; each pixel still adds its own taps in the same order.
constexpr int TOGETHER = 4;

// Colour: sum[j] += w × the pixel's bands, for taps [from, to) of each pixel j.
void colour_taps(const float* const* w, const float* const* p, int bands, int from, int to,
                 __m128* sum, int pixels) {
    for (int k = from; k < to; ++k)
        for (int j = 0; j < pixels; ++j)
            sum[j] = _mm_add_ps(sum[j],
                                _mm_mul_ps(_mm_set1_ps(w[j][k]), _mm_loadu_ps(p[j] + k * bands)));
}

// Grey: sum[j] += four taps at once, for groups [from, to) of four taps of each pixel j.
void grey_taps(const float* const* w, const float* const* p, int from, int to, __m128* sum,
               int pixels) {
    for (int g = from; g < to; ++g)
        for (int j = 0; j < pixels; ++j)
            sum[j] = _mm_add_ps(sum[j],
                                _mm_mul_ps(_mm_loadu_ps(w[j] + 4 * g), _mm_loadu_ps(p[j] + 4 * g)));
}

void horizontal_pass(const float* line, int origin, const int* first, const int* count,
                     const std::size_t* start, const float* weights, int width, int bands,
                     std::uint8_t* __restrict out) {
    if (bands != 1 && bands != 3 && bands != 4) {
        for (int x = 0; x < width; ++x) {
            const float* w = weights + start[x];
            const float* p = line + std::size_t(first[x] - origin) * bands;
            for (int band = 0; band < bands; ++band) {
                float sum = 0.0f;
                for (int k = 0; k < count[x]; ++k) sum += w[k] * p[k * bands + band];
                *out++ = level(sum);
            }
        }
        return;
    }
    for (int x = 0; x < width; x += TOGETHER) {
        const int pixels = std::min(TOGETHER, width - x);
        const float* w[TOGETHER];
        const float* p[TOGETHER];
        int taps[TOGETHER];
        __m128 sum[TOGETHER];
        int common = INT_MAX;
        for (int j = 0; j < pixels; ++j) {
            w[j] = weights + start[x + j];
            p[j] = line + std::size_t(first[x + j] - origin) * bands;
            taps[j] = count[x + j];
            sum[j] = _mm_setzero_ps();
            common = std::min(common, taps[j]);
        }
        alignas(16) float lanes[4];
        if (bands != 1) {
            colour_taps(w, p, bands, 0, common, sum, pixels);
            for (int j = 0; j < pixels; ++j) {
                colour_taps(w + j, p + j, bands, common, taps[j], sum + j, 1);
                _mm_store_ps(lanes, sum[j]);
                for (int band = 0; band < bands; ++band) *out++ = level(lanes[band]);
            }
        } else {
            grey_taps(w, p, 0, common / 4, sum, pixels);
            for (int j = 0; j < pixels; ++j) {
                grey_taps(w + j, p + j, common / 4, taps[j] / 4, sum + j, 1);
                _mm_store_ps(lanes, sum[j]);
                float total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
                for (int k = taps[j] / 4 * 4; k < taps[j]; ++k) total += w[j][k] * p[j][k];
                *out++ = level(total);
            }
        }
    }
}

bool has_avx2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

}  // namespace

void vertical(const std::uint8_t* const* sources, const float* weights, int taps, std::size_t n,
              float* out) {
    if (has_avx2()) return avx2::vertical(sources, weights, taps, n, out);
    vertical_pass<Sse2>(sources, weights, taps, n, out);
}

void column_sums(const std::uint8_t* const* sources, int count, std::size_t n,
                 std::uint32_t* sums) {
    if (has_avx2()) return avx2::column_sums(sources, count, n, sums);
    column_sums_pass<Sse2>(sources, count, n, sums);
}

void horizontal(const float* line, int origin, const int* first, const int* count,
                const std::size_t* start, const float* weights, int width, int bands,
                std::uint8_t* out) {
    horizontal_pass(line, origin, first, count, start, weights, width, bands, out);
}

void block_means(const std::uint32_t* sums, int width, int factor, int count, int bands,
                 std::uint8_t* out) {
    block_means_pass(sums, width, factor, count, bands, out);
}

void luma(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n) {
    if (has_avx2()) return avx2::luma(rgb, grey, n);
    luma_pass(rgb, grey, n);
}

}  // namespace imaging::detail::rows
