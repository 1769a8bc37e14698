#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <vips/vips8>

#include "imaging/imaging.h"

// Small images made in the test itself, and a temporary folder removed afterwards.
namespace imaging_test {

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "imaging-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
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

// Saves a libvips image with the given saver options, for fixtures libvips must write.
inline void save(const vips::VImage& image, const std::filesystem::path& path,
                 vips::VOption* options = nullptr) {
    image.write_to_file(path.c_str(), options);
}

}  // namespace imaging_test
