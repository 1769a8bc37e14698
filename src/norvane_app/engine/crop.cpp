/*
 * Maps a drag on a scaled preview to the box of image pixels under it, whichever way the drag
 * went, or to nothing when it is too small.
 */
#include <algorithm>

#include "norvane_app/engine/engine.h"

namespace engine {
namespace {
constexpr int SMALLEST_DRAG = 24;  // preview pixels, in each direction
}

std::optional<PixelBox> crop_box(Point start, Point end, Size preview_size, Size image_size) {
    const int width = preview_size.width, height = preview_size.height;
    auto clamp = [](int v, int limit) { return std::max(0, std::min(v, limit)); };
    const int x_a = clamp(start.x, width), x_b = clamp(end.x, width);
    const int y_a = clamp(start.y, height), y_b = clamp(end.y, height);
    const std::int64_t left = std::min(x_a, x_b), right = std::max(x_a, x_b);
    const std::int64_t top = std::min(y_a, y_b), bottom = std::max(y_a, y_b);
    // Testing the clamped sides also rejects a preview of zero width or height, so the divisions
    // below never divide by zero.
    if (right - left < SMALLEST_DRAG || bottom - top < SMALLEST_DRAG) return std::nullopt;
    // Outward: left and top round down, right and bottom up, so the crop covers the whole drag.
    auto down = [](std::int64_t at, std::int64_t side, std::int64_t parts) {
        return static_cast<int>(at * side / parts);
    };
    auto up = [](std::int64_t at, std::int64_t side, std::int64_t parts) {
        return static_cast<int>((at * side + parts - 1) / parts);
    };
    // With a preview 400 wide and an image 1000 wide, left 101 becomes 252 (from 252.5) and right
    // 201 becomes 503 (from 502.5).
    return PixelBox{down(left, image_size.width, width), down(top, image_size.height, height),
                    up(right, image_size.width, width), up(bottom, image_size.height, height)};
}

}  // namespace engine
