// Built with -mavx2 and nothing more: no fused multiply-add, so the results equal SSE2's.
#include "imaging/rows_avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imaging::detail::rows::avx2 {

namespace {

#include "imaging/rows_kernels.h"

// Plugged into the kernels as V, this makes a block 64 bytes: for a row of 100, one block goes
// through the registers and the scalar tail does the other 36.
struct Avx2 {
    static constexpr std::size_t LANES = 8;
    using F = __m256;
    using I = __m256i;
    static F zero() { return _mm256_setzero_ps(); }
    static F broadcast(float v) { return _mm256_set1_ps(v); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    // The kernels store at whatever address the caller's row has, so no 32-byte alignment may be
    // assumed.
    static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
    static I zero_counts() { return _mm256_setzero_si256(); }
    static I add_counts(I a, I b) { return _mm256_add_epi32(a, b); }
    static void store_counts(std::uint32_t* p, I v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    // Widens 8 bytes per load, which keeps c[0..3] in source order and reads exactly the 32 bytes
    // of the block.
    static void counts(const std::uint8_t* p, I* c) {
        for (int j = 0; j < 4; ++j)
            c[j] =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * j)));
    }
    static void floats(const std::uint8_t* p, F* f) {
        I c[4];
        counts(p, c);
        for (int j = 0; j < 4; ++j) f[j] = _mm256_cvtepi32_ps(c[j]);
    }
};

}  // namespace

void vertical(const std::uint8_t* const* sources, const float* weights, int taps, std::size_t n,
              float* out) {
    vertical_pass<Avx2>(sources, weights, taps, n, out);
}

void column_sums(const std::uint8_t* const* sources, int rows, std::size_t n, std::uint32_t* sums) {
    column_sums_pass<Avx2>(sources, rows, n, sums);
}

// The shared loop has no intrinsics; compiling it here, in this file's own unnamed namespace, is
// what lets the compiler use AVX2 for it.
void luma(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n) {
    luma_pass(rgb, grey, n);
}

}  // namespace imaging::detail::rows::avx2
