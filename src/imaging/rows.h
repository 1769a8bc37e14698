#pragma once

#include <cstddef>
#include <cstdint>

// The inner loops of resampling and grey conversion, over one row at a time. The processor's widest
// vector unit is chosen once, at the first call; every variant computes the same values, bit for
// bit.
namespace imaging::detail::rows {

// out[i] = Σ weights[k] × sources[k][i] for i < n, the taps added in order.
void vertical(const std::uint8_t* const* sources, const float* weights, int taps, std::size_t n,
              float* out);

// Output pixel x (x < width) of `bands` interleaved bands: Σ weights[start[x] + k] ×
// line[(first[x] − origin + k) × bands + band] for k < count[x], rounded to the nearest
// level (halves to even) and clipped to 0–255. A colour line holds one float more than its
// pixels, which is read and left out.
void horizontal(const float* line, int origin, const int* first, const int* count,
                const std::size_t* start, const float* weights, int width, int bands,
                std::uint8_t* out);

// sums[i] = Σ sources[k][i] over k < rows, for i < n.
void column_sums(const std::uint8_t* const* sources, int rows, std::size_t n, std::uint32_t* sums);

// Pixel x of out: the mean of the column sums of pixels [x × factor, (x + 1) × factor),
// cut off at `width`, over factor × `rows` values (fewer at the cut), rounded to nearest
// with halves up.
void block_means(const std::uint32_t* sums, int width, int factor, int rows, int bands,
                 std::uint8_t* out);

// The ITU-R 601 luma of n RGB pixels: 299 r + 587 g + 114 b thousandths, rounded to the
// nearest level with halves to even.
void luma(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n);

}  // namespace imaging::detail::rows
