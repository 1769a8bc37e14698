#include "imaging/rows.h"

#include <emmintrin.h>

#include <algorithm>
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
void horizontal_pass(const float* line, int origin, const int* first, const int* count,
                     const std::size_t* start, const float* weights, int width, int bands,
                     std::uint8_t* __restrict out) {
    for (int x = 0; x < width; ++x) {
        const float* w = weights + start[x];
        const float* p = line + std::size_t(first[x] - origin) * bands;
        const int taps = count[x];
        if (bands == 3 || bands == 4) {
            __m128 sum = _mm_setzero_ps();
            for (int k = 0; k < taps; ++k, p += bands)
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(p)));
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, sum);
            for (int band = 0; band < bands; ++band) *out++ = level(lanes[band]);
        } else if (bands == 1) {
            __m128 sum = _mm_setzero_ps();
            int k = 0;
            for (; k + 4 <= taps; k += 4)
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(w + k), _mm_loadu_ps(p + k)));
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, sum);
            float total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
            for (; k < taps; ++k) total += w[k] * p[k];
            *out++ = level(total);
        } else {
            for (int band = 0; band < bands; ++band) {
                float sum = 0.0f;
                for (int k = 0; k < taps; ++k) sum += w[k] * p[k * bands + band];
                *out++ = level(sum);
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
