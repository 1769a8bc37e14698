/*
 * Draws synthetic RGB images into a byte buffer, finds the folders of test data, makes temporary
 * directories and has the core module initialised before tests run. A Canvas starts as one flat
 * colour; its drawing methods overwrite boxes in the shared buffer and return the canvas, so calls
 * chain and later ones cover earlier ones. Boxes exclude their right and bottom edges and are not
 * clipped, so they must lie inside the canvas.
 */
#include "engine/test_images.h"

#include <gtest/gtest.h>

#include <random>

#include "host/module.h"

extern "C" void norvane_app_module_init();

namespace engine_test {
namespace {

// The core module is initialised once per test process, as the host does when it loads it.
class CoreModule : public ::testing::Environment {
  public:
    void SetUp() override { host::initialise_module("norvane_app", norvane_app_module_init); }
};
// Registered during static initialisation, before the tests start; googletest takes ownership of
// the object.
const auto* const core_module = ::testing::AddGlobalTestEnvironment(new CoreModule);

// Six entries, which colour_noise relies on when it takes its draw modulo 6.
constexpr Rgb SATURATED[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                             {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};

}  // namespace

Canvas::Canvas(int width, int height, Rgb colour)
    : width_(width), height_(height), rgb_(std::size_t(width) * height * 3) {
    fill(whole(), colour);
}

Canvas& Canvas::fill(const PixelBox& box, Rgb colour) {
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            std::uint8_t* p = at(x, y);
            p[0] = colour.red, p[1] = colour.green, p[2] = colour.blue;
        }
    return *this;
}

Canvas& Canvas::grey_noise(const PixelBox& box, std::uint32_t seed) {
    // The standard fixes this generator's sequence, so a seed gives the same patch on every
    // platform, one draw per pixel, row by row.
    std::mt19937 random(seed);
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            std::uint8_t level = static_cast<std::uint8_t>(random() & 255);
            std::uint8_t* p = at(x, y);
            p[0] = p[1] = p[2] = level;
        }
    return *this;
}

Canvas& Canvas::colour_noise(const PixelBox& box, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const Rgb& colour = SATURATED[random() % 6];
            std::uint8_t* p = at(x, y);
            p[0] = colour.red, p[1] = colour.green, p[2] = colour.blue;
        }
    return *this;
}

Canvas& Canvas::ramp(const PixelBox& box) {
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            std::uint8_t* p = at(x, y);
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>((x + y) * 5 % 256);
        }
    return *this;
}

imaging::Image Canvas::image() const {
    return imaging::Image::from_pixels(rgb_.data(), width_, height_, 3);
}

std::filesystem::path source_models() {
    return std::filesystem::path(NORVANE_SOURCE_DIR) / "models";
}
std::filesystem::path test_models() {
    return std::filesystem::path(NORVANE_TEST_DATA) / "models";
}
std::filesystem::path test_data() {
    return std::filesystem::path(NORVANE_SOURCE_DIR) / "tests" / "engine" / "data";
}

TempDir::TempDir() {
    std::random_device random;
    // create_directory returns false for a directory that already exists, so a clash draws a new
    // name; other failures throw and end the loop.
    do {
        path_ = std::filesystem::temp_directory_path() /
                ("engine-test-" + std::to_string(random()) + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
}

TempDir::~TempDir() {
    // The overload with an error code keeps the destructor from throwing when something cannot be
    // removed.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace engine_test
