#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include <vips/vips8>

#include "imaging/imaging.h"

// Small images made in the test itself, and a temporary folder removed afterwards.
namespace imaging_test {

class TempDir {
  public:
    TempDir() {
        std::random_device random;
        do {
            path_ = std::filesystem::temp_directory_path() /
                    ("imaging-" + std::to_string(random()) + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// An image whose pixel (x, y) has every band equal to f(x, y).
template <class F>
imaging::Image generated(int width, int height, int bands, F f) {
    std::vector<std::uint8_t> data(std::size_t(width) * height * bands);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b)
                data[(std::size_t(y) * width + x) * bands + b] = std::uint8_t(f(x, y, b));
    return imaging::Image::from_pixels(data.data(), width, height, bands);
}

// Band b of pixel (x, y) from an interleaved buffer.
inline int at(const std::vector<std::uint8_t>& px, const imaging::Image& image, int x, int y,
              int b = 0) {
    return px[(std::size_t(y) * image.width() + x) * image.bands() + b];
}

// Saves a libvips image with the given saver options, for fixtures libvips must write
// (libvips takes file names in UTF-8 on every system).
inline void save(const vips::VImage& image, const std::filesystem::path& path,
                 vips::VOption* options = nullptr) {
    const std::u8string name = path.u8string();
    image.write_to_file(std::string(name.begin(), name.end()).c_str(), options);
}

// A BMP file of 8-bit RGB pixels (interleaved, top row first), written here because not every
// libvips can save BMP: 24 bits per pixel, rows padded to four bytes, stored bottom row first,
// or top row first when top_down (a negative height).
inline std::string bmp_file(const std::vector<std::uint8_t>& rgb, int width, int height,
                            bool top_down = false) {
    const std::size_t row = (std::size_t(width) * 3 + 3) / 4 * 4;
    std::string out;
    auto u16 = [&](unsigned v) {
        out += char(v & 0xff);
        out += char((v >> 8) & 0xff);
    };
    auto u32 = [&](unsigned v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    out += "BM";
    u32(unsigned(54 + row * height)), u32(0), u32(54);
    u32(40), u32(unsigned(width)), u32(top_down ? unsigned(-height) : unsigned(height));
    u16(1), u16(24), u32(0), u32(unsigned(row * height)), u32(2835), u32(2835), u32(0), u32(0);
    for (int r = 0; r < height; ++r) {
        const int y = top_down ? r : height - 1 - r;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
            out += char(p[2]), out += char(p[1]), out += char(p[0]);
        }
        out.append(row - std::size_t(width) * 3, '\0');
    }
    return out;
}

}  // namespace imaging_test
