// The loops behind rows.h, written once over a vector unit `V` and included by the
// file that builds each instruction set's variant (inside a namespace of its own). Blocks of
// accumulators stay in vector registers while every source row adds to them; each lane does
// the same IEEE operations in the same order as the scalar tail, and no variant fuses a
// multiply with its add, so that every variant computes the same values bit for bit. The
// including file provides <algorithm>, <cstddef>, <cstdint> and <cstring>.
//
// V has LANES (floats per register) and, over a block of 4 × LANES bytes at p:
//   floats(p, f)  widens the bytes to four registers of floats f[0..3];
//   counts(p, c)  widens them to four registers of 32-bit integers c[0..3];
//   and the register types F (floats) and I (32-bit integers) with their operations.

template <class V>
void vertical_pass(const std::uint8_t* const* sources, const float* weights, int taps,
                   std::size_t n, float* __restrict out) {
    constexpr std::size_t BLOCK = 8 * V::LANES;  // eight accumulators: two widened loads
    std::size_t i = 0;
    for (; i + BLOCK <= n; i += BLOCK) {
        typename V::F sum[8];
        for (auto& s : sum) s = V::zero();
        for (int k = 0; k < taps; ++k) {
            const typename V::F w = V::broadcast(weights[k]);
            // Each tap reads a row of its own, too many streams at once for the hardware
            // prefetcher to follow.
            __builtin_prefetch(sources[k] + i + 8 * BLOCK);
            typename V::F f[8];
            V::floats(sources[k] + i, f);
            V::floats(sources[k] + i + 4 * V::LANES, f + 4);
            for (int j = 0; j < 8; ++j) sum[j] = V::add(sum[j], V::mul(w, f[j]));
        }
        for (int j = 0; j < 8; ++j) V::store(out + i + j * V::LANES, sum[j]);
    }
    for (; i < n; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < taps; ++k) sum += weights[k] * float(sources[k][i]);
        out[i] = sum;
    }
}

template <class V>
void column_sums_pass(const std::uint8_t* const* sources, int rows, std::size_t n,
                      std::uint32_t* __restrict sums) {
    constexpr std::size_t BLOCK = 8 * V::LANES;
    std::size_t i = 0;
    for (; i + BLOCK <= n; i += BLOCK) {
        typename V::I sum[8];
        for (auto& s : sum) s = V::zero_counts();
        for (int k = 0; k < rows; ++k) {
            __builtin_prefetch(sources[k] + i + 8 * BLOCK);
            typename V::I c[8];
            V::counts(sources[k] + i, c);
            V::counts(sources[k] + i + 4 * V::LANES, c + 4);
            for (int j = 0; j < 8; ++j) sum[j] = V::add_counts(sum[j], c[j]);
        }
        for (int j = 0; j < 8; ++j) V::store_counts(sums + i + j * V::LANES, sum[j]);
    }
    for (; i < n; ++i) {
        std::uint32_t sum = 0;
        for (int k = 0; k < rows; ++k) sum += sources[k][i];
        sums[i] = sum;
    }
}

// Nearest level, halves to even as the default rounding mode does: adding and taking away
// 1.5 × 2^23 leaves the float's integer part rounded.
inline std::uint8_t level(float v) {
    v = std::clamp(v, 0.0f, 255.0f);
    constexpr float ROUNDER = 12582912.0f;
    return static_cast<std::uint8_t>(static_cast<int>((v + ROUNDER) - ROUNDER));
}

// (total + count / 2) / count as a multiply and a shift: an integer division per pixel would
// cost more than all the additions before it. With m = ⌈2^40 / count⌉ the product's excess
// over the exact quotient stays below x / 2^40, under 1 / count while x × count < 2^40, which
// holds for every mean of levels (x <= 256 × count) when count < 2^16; larger blocks divide.
struct Divider {
    std::uint64_t count, half, multiplier;
    explicit Divider(std::uint32_t n)
        : count(n),
          half(n / 2),
          multiplier(n < 65536u ? ((std::uint64_t(1) << 40) + n - 1) / n : 0) {}
    std::uint8_t mean(std::uint32_t total) const {
        const std::uint64_t x = total + half;
        return static_cast<std::uint8_t>(multiplier ? (x * multiplier) >> 40 : x / count);
    }
};

// Left scalar: the vectoriser's shuffles for a few pixels per block cost more than they save.
[[gnu::optimize("no-tree-vectorize")]] inline void block_means_pass(const std::uint32_t* sums,
                                                                    int width, int factor, int rows,
                                                                    int bands,
                                                                    std::uint8_t* __restrict out) {
    const Divider full(std::uint32_t(factor) * std::uint32_t(rows));
    for (int x0 = 0; x0 < width; x0 += factor) {
        const int x1 = std::min(width, x0 + factor);
        // Only the last block can be cut off.
        const Divider divider =
            x1 - x0 == factor ? full : Divider(std::uint32_t(x1 - x0) * std::uint32_t(rows));
        const std::uint32_t* p = sums + std::size_t(x0) * bands;
        if (bands == 3) {
            std::uint32_t r = 0, g = 0, b = 0;
            for (int x = x0; x < x1; ++x, p += 3) {
                r += p[0];
                g += p[1];
                b += p[2];
            }
            out[0] = divider.mean(r);
            out[1] = divider.mean(g);
            out[2] = divider.mean(b);
            out += 3;
        } else {
            for (int band = 0; band < bands; ++band) {
                std::uint32_t total = 0;
                for (int x = 0; x < x1 - x0; ++x) total += p[std::size_t(x) * bands + band];
                *out++ = divider.mean(total);
            }
        }
    }
}

// Whole integers, so every vector width gives the same levels; the compiler vectorises the
// loop, the three bands included.
inline void luma_pass(const std::uint8_t* __restrict rgb, std::uint8_t* __restrict grey,
                      std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t sum = 299u * rgb[3 * i] + 587u * rgb[3 * i + 1] + 114u * rgb[3 * i + 2];
        const std::uint32_t level = sum / 1000u, rest = sum - level * 1000u;
        grey[i] = std::uint8_t(level + ((rest > 500u) | ((rest == 500u) & level)));
    }
}
