#pragma once

#include <cstddef>
#include <cstdint>

// The AVX2 variants of the vectorised loops of rows.h, built for that instruction set
// alone; only called when the processor has it.
namespace imaging::detail::rows::avx2 {

void vertical(const std::uint8_t* const* sources, const float* weights, int taps, std::size_t n,
              float* out);
void column_sums(const std::uint8_t* const* sources, int rows, std::size_t n, std::uint32_t* sums);

void luma(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n);

}  // namespace imaging::detail::rows::avx2
