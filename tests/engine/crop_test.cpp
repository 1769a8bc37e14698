/*
 * Checks how a drag on a scaled preview becomes a pixel box in the full image. One table feeds
 * crop_box the two drag corners, the preview size and the image size, and expects a box, or
 * nullopt where the drag gives no crop. Corners may come in either order.
 */
#include <gtest/gtest.h>

#include "norvane_app/engine/engine.h"

namespace {

using namespace engine;

TEST(CropBox, MapsADragOnThePreviewOutwardToImagePixels) {
    struct Case {
        const char* name;
        Point start, end;
        Size preview, image;
        std::optional<PixelBox> expected;
    };
    // The minimum of 24 counts preview pixels: 10 to 34 passes and becomes 20 to 68 at double
    // size. A drag from x = 400 to 500 on a 300 wide preview is clamped to no width, so it gives
    // no box. Rounding goes outward: 50 * 1000 / 300 = 166.67 gives a left edge of 166, 100 * 1000
    // / 300 = 333.33 a right edge of 334.
    const Case cases[] = {
        {"dragged up and left",
         {80, 75},
         {20, 25},
         {100, 100},
         {200, 200},
         PixelBox{40, 50, 160, 150}},
        {"too small", {5, 5}, {8, 8}, {100, 100}, {200, 200}, std::nullopt},
        {"exactly 24 both ways",
         {10, 10},
         {34, 34},
         {100, 100},
         {200, 200},
         PixelBox{20, 20, 68, 68}},
        {"23 wide", {10, 10}, {33, 34}, {100, 100}, {200, 200}, std::nullopt},
        {"23 tall", {10, 10}, {34, 33}, {100, 100}, {200, 200}, std::nullopt},
        {"clamped to the preview",
         {-30, 10},
         {50, 500},
         {100, 100},
         {200, 200},
         PixelBox{0, 20, 100, 200}},
        {"left rounds down, right up",
         {50, 0},
         {100, 50},
         {300, 300},
         {1000, 1000},
         PixelBox{166, 0, 334, 167}},
        {"to the right and bottom edges",
         {10, 10},
         {300, 200},
         {300, 200},
         {1003, 697},
         PixelBox{33, 34, 1003, 697}},
        {"beyond both edges",
         {-5, -5},
         {999, 999},
         {300, 200},
         {1003, 697},
         PixelBox{0, 0, 1003, 697}},
        {"outside the preview entirely",
         {400, 10},
         {500, 90},
         {300, 200},
         {1003, 697},
         std::nullopt},
        {"an empty preview", {0, 0}, {50, 50}, {0, 0}, {100, 100}, std::nullopt},
        {"a large image",
         {0, 0},
         {1000, 700},
         {1000, 700},
         {70000, 50000},
         PixelBox{0, 0, 70000, 50000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(crop_box(c.start, c.end, c.preview, c.image), c.expected);
    }
}

}  // namespace
