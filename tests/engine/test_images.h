#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/imaging.h"

// Synthetic images for the engine's tests: flat colour, with patches of pixel noise that the
// reference models react to (grey noise: texture only; saturated noise: texture and colour).
namespace engine_test {

using imaging::PixelBox;
using imaging::Rgb;

inline constexpr Rgb GREY{128, 128, 128};
inline constexpr Rgb WHITE{255, 255, 255};

class Canvas {
  public:
    Canvas(int width, int height, Rgb colour = WHITE);
    Canvas& fill(const PixelBox& box, Rgb colour);
    // Every pixel an independent uniform grey level.
    Canvas& grey_noise(const PixelBox& box, std::uint32_t seed = 1);
    // Every pixel one of red, green, blue, cyan, magenta, yellow at random.
    Canvas& colour_noise(const PixelBox& box, std::uint32_t seed = 1);
    // Grey levels ((x + y) · 5) mod 256: a steep diagonal ramp, 5 levels per pixel.
    Canvas& ramp(const PixelBox& box);
    imaging::Image image() const;
    PixelBox whole() const { return {0, 0, width_, height_}; }

  private:
    std::uint8_t* at(int x, int y) { return &rgb_[(std::size_t(y) * width_ + x) * 3]; }
    int width_, height_;
    std::vector<std::uint8_t> rgb_;
};

// Files of the source tree and of the installed layout.
std::filesystem::path source_models();
std::filesystem::path test_models();
std::filesystem::path test_data();

// A fresh, empty directory removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace engine_test
