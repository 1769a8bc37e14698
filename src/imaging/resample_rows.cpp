/*
 * Row loops for resampling, in two stages: vertical and column_sums combine several rows of bytes
 * into one line of floats or 32-bit sums, the types that horizontal and block_means take to write
 * bytes. The first two pick AVX2 or SSE2 code at run time; the other two have a single path.
 */
#include "imaging/resample_rows.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/resample_rows_avx2.h"

namespace imaging::detail::rows {

namespace {

#include "imaging/resample_rows_kernels.h"

// SSE2, which every x86-64 processor has.
struct Sse2 {
    // Values of 32 bits per register, so 16 bytes widen into four registers.
    static constexpr std::size_t LANES = 4;
    using F = __m128;
    using I = __m128i;
    static F zero() { return _mm_setzero_ps(); }
    static F broadcast(float v) { return _mm_set1_ps(v); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    // Unaligned store, so p needs no 16-byte alignment.
    static void store(float* p, F v) { _mm_storeu_ps(p, v); }
    static I zero_counts() { return _mm_setzero_si128(); }
    static I add_counts(I a, I b) { return _mm_add_epi32(a, b); }
    static void store_counts(std::uint32_t* p, I v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    // Reads 16 bytes at p, all of which must be readable. Interleaving with zero widens them in
    // order: bytes 0 to 3 land in c[0], 12 to 15 in c[3].
    static void counts(const std::uint8_t* p, I* c) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
        c[0] = _mm_unpacklo_epi16(low, zero);
        c[1] = _mm_unpackhi_epi16(low, zero);
        c[2] = _mm_unpacklo_epi16(high, zero);
        c[3] = _mm_unpackhi_epi16(high, zero);
    }
    // The signed conversion is exact, as the counts lie between 0 and 255.
    static void floats(const std::uint8_t* p, F* f) {
        I c[4];
        counts(p, c);
        for (int j = 0; j < 4; ++j) f[j] = _mm_cvtepi32_ps(c[j]);
    }
};

// The processor is asked once; later calls, from whichever thread, reuse the answer.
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

// A 32-bit sum holds up to 16,843,009 rows of 255 before it wraps.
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

}  // namespace imaging::detail::rows
