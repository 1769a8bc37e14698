#pragma once

#include <filesystem>

#include "imaging/imaging.h"

namespace engine_bench {

// A photo-like RGB test image held in memory: smooth gradients with fine grain and a few
// hard-edged shapes.
imaging::Image synthetic_photo(int width, int height);

// An RGB image from a file of raw interleaved 8-bit pixels (width × height × 3 bytes), decoded
// into memory once.
imaging::Image raw_rgb(const std::filesystem::path& path, int width, int height);

}  // namespace engine_bench
