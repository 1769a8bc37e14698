/*
 * Both builders fill a packed, row-by-row RGB buffer of width × height × 3 bytes and hand it to
 * from_pixels, one computing the pixels and the other reading them from a file.
 */
#include "bench_image.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace engine_bench {

imaging::Image synthetic_photo(int width, int height) {
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    // The fixed seed gives the same picture on every run for a given size.
    std::uint32_t grain = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            grain = grain * 1664525u + 1013904223u;
            // The top four bits give -8 to 7; the low bits of such a generator repeat after a few
            // steps and would show as a pattern.
            const int noise = static_cast<int>(grain >> 28) - 8;
            const bool shape = ((x / 397) + (y / 311)) % 3 == 0;
            std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
            auto level = [&](long v) {
                return static_cast<std::uint8_t>(std::clamp<long>(v + noise, 0, 255));
            };
            p[0] = level(shape ? 200 : 255L * x / width);
            p[1] = level(shape ? 60 : 255L * y / height);
            p[2] = level(shape ? 90 : 128 + 100L * (x - y) / (width + height));
        }
    return imaging::Image::from_pixels(rgb.data(), width, height, 3);
}

imaging::Image raw_rgb(const std::filesystem::path& path, int width, int height) {
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    std::ifstream in(path, std::ios::binary);
    // A file shorter than the buffer fails here; bytes beyond it are ignored.
    if (!in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size())))
        throw std::runtime_error("cannot read " + path.string());
    return imaging::Image::from_pixels(rgb.data(), width, height, 3);
}

}  // namespace engine_bench
