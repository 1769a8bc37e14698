/*
 * Turns dragged rectangles into cuts of display screenshots and checks size, colour and refusal,
 * then checks which display a point is assigned to. The synthetic screenshots encode each pixel's
 * desktop position and a display tag, so a cut that is shifted or taken from the wrong display
 * reads back as a wrong colour. Most tests share one two-display layout, pass it to
 * selected_pixels with two corners, and index the returned bytes through a small reader. Refused
 * selections come back as an empty optional, while a missing screenshot inside the cut throws.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "snapwell/snapwell.h"

namespace {

using imaging::PixelBox;
using snapwell::DisplayFrame;

// A shot whose every pixel tells where it is: red = desktop x % 256, green = desktop y % 256,
// blue = the display's tag.
imaging::Image coded_shot(const PixelBox& bounds, std::uint8_t tag) {
    // Filled row by row with no padding, the same layout the reader below assumes.
    std::vector<std::uint8_t> px;
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            px.insert(px.end(), {std::uint8_t(x & 255), std::uint8_t(y & 255), tag});
    return imaging::Image::from_pixels(px.data(), bounds.width(), bounds.height(), 3);
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Expects tightly packed rows of three bytes per pixel, and width must be that of the cut, not of
// a display. For width 60, pixel (29, 29) starts at byte (29 * 60 + 29) * 3 = 5307. Nothing checks
// the range, so callers assert the size first.
Rgb at(const std::vector<std::uint8_t>& px, int width, int x, int y) {
    const std::uint8_t* p = &px[(std::size_t(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

// Two displays side by side; the right one is shorter, so a cut below it has a gap.
const PixelBox LEFT{0, 0, 100, 80};
// Right and bottom edges are exclusive: column 99 is the left display's last and column 100 the
// right one's first. Rows 50 to 79 exist on the left display only.
const PixelBox RIGHT{100, 0, 200, 50};

std::vector<DisplayFrame> two_displays() {
    return {{LEFT, coded_shot(LEFT, 1)}, {RIGHT, coded_shot(RIGHT, 2)}};
}

TEST(SelectedPixels, CutsAcrossDisplaysWithCornersInAnyOrder) {
    auto frames = two_displays();
    // All three pairs span x 70 to 130 and y 10 to 40, so each must give the same 60 x 30 cut. The
    // last pair starts at the bottom left, which needs x and y ordered separately.
    for (auto [start, end] : {std::pair{std::pair{70, 10}, std::pair{130, 40}},
                              std::pair{std::pair{130, 40}, std::pair{70, 10}},
                              std::pair{std::pair{70, 40}, std::pair{130, 10}}}) {
        auto cut = snapwell::selected_pixels(frames, start, end);
        ASSERT_TRUE(cut.has_value());
        ASSERT_EQ(cut->width(), 60);
        ASSERT_EQ(cut->height(), 30);
        ASSERT_EQ(cut->bands(), 3);
        auto px = imaging::pixels(*cut);
        EXPECT_EQ(at(px, 60, 0, 0), (Rgb{70, 10, 1}));
        // Cut columns 29 and 30 are desktop columns 99 and 100, the two sides of the seam. A gap
        // or overlap of one pixel there would change one of these colours.
        EXPECT_EQ(at(px, 60, 29, 29), (Rgb{99, 39, 1}));
        EXPECT_EQ(at(px, 60, 30, 0), (Rgb{100, 10, 2}));
        EXPECT_EQ(at(px, 60, 59, 29), (Rgb{129, 39, 2}));
    }
}

TEST(SelectedPixels, GapBetweenDisplaysIsBlack) {
    auto cut = snapwell::selected_pixels(two_displays(), {80, 30}, {120, 70});
    ASSERT_TRUE(cut.has_value());
    ASSERT_EQ(cut->width(), 40);
    ASSERT_EQ(cut->height(), 40);
    auto px = imaging::pixels(*cut);
    EXPECT_EQ(at(px, 40, 10, 39), (Rgb{90, 69, 1}));  // left display, below the right one's end
    EXPECT_EQ(at(px, 40, 30, 10), (Rgb{110, 40, 2}));
    // Cut pixel (30, 30) is desktop (110, 60), ten rows below the right display's exclusive bottom
    // edge of 50.
    EXPECT_EQ(at(px, 40, 30, 30), (Rgb{0, 0, 0}));  // nothing shows there
}

TEST(SelectedPixels, NothingWithoutUsableArea) {
    struct Case {
        const char* what;
        std::pair<int, int> start, end;
    };
    // The minimum side applies after clipping: the drag from x 190 to 400 keeps only 190 to 200.
    // The last case is 60 x 24, large enough and inside the rectangle around both displays, but it
    // touches neither display, so size alone cannot decide.
    const Case cases[] = {
        {"a click", {50, 50}, {50, 50}},
        {"a drag 30 x 10", {10, 10}, {40, 20}},
        {"23 pixels wide", {10, 10}, {33, 60}},
        {"entirely off the displays", {300, 300}, {400, 400}},
        {"mostly off, 10 pixels on", {190, 0}, {400, 40}},
        {"below the short display only", {120, 55}, {180, 79}},
    };
    auto frames = two_displays();
    for (const Case& c : cases)
        EXPECT_FALSE(snapwell::selected_pixels(frames, c.start, c.end).has_value()) << c.what;
    // No displays at all counts as an empty selection here, whereas monitor_at throws for an empty
    // list.
    EXPECT_FALSE(snapwell::selected_pixels({}, {0, 0}, {100, 100}).has_value());
    // Exactly the minimum is usable, and a cut clipped to the displays keeps only their part.
    auto smallest = snapwell::selected_pixels(frames, {10, 10}, {34, 34});
    ASSERT_TRUE(smallest.has_value());
    EXPECT_EQ(smallest->width(), 24);
    // Clipping moves the origin as well: the cut starts at desktop (0, 0), so its first pixel is
    // the left display's first and 80 dragged pixels shrink to 30.
    auto clipped = snapwell::selected_pixels(frames, {-50, -50}, {30, 30});
    ASSERT_TRUE(clipped.has_value());
    EXPECT_EQ(clipped->width(), 30);
    EXPECT_EQ(clipped->height(), 30);
    EXPECT_EQ(at(imaging::pixels(*clipped), 30, 0, 0), (Rgb{0, 0, 1}));
}

TEST(SelectedPixels, DisplayWithoutScreenshotIsAValueError) {
    auto frames = two_displays();
    frames[1].shot = imaging::Image();
    // The empty shot does not matter while the cut stays off its display.
    EXPECT_TRUE(snapwell::selected_pixels(frames, {10, 10}, {60, 60}).has_value());
    try {
        snapwell::selected_pixels(frames, {70, 10}, {130, 40});
        // FAIL returns from the test and throws nothing, so the handler below sees only errors
        // from the call.
        FAIL() << "no error";
    } catch (const host::ValueError& e) {
        EXPECT_STREQ(e.what(), "A display in the selection has no screenshot. Start a new crop.");
    }
}

TEST(SelectedPixels, ScaledShotIsBroughtToDesktopPixels) {
    // A shot at twice the display's size: each desktop pixel is a 2 x 2 block of one colour.
    const PixelBox bounds{0, 0, 40, 30};
    std::vector<std::uint8_t> px;
    // The integer division comes first, so both pixels of a pair get the same value. The largest
    // is 39 * 5 = 195, which fits a byte.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            px.insert(px.end(), {std::uint8_t(x / 2 * 5), std::uint8_t(y / 2 * 5), 9});
    std::vector<DisplayFrame> frames{{bounds, imaging::Image::from_pixels(px.data(), 80, 60, 3)}};
    auto cut = snapwell::selected_pixels(frames, {4, 2}, {34, 28});
    ASSERT_TRUE(cut.has_value());
    ASSERT_EQ(cut->width(), 30);
    ASSERT_EQ(cut->height(), 26);
    auto out = imaging::pixels(*cut);
    Rgb first = at(out, 30, 0, 0);
    // Resampling may blur slightly, hence the tolerance, but neighbouring desktop pixels differ by
    // 5, so a shift of one whole pixel still fails. The last cut pixel is desktop (33, 27), giving
    // 165 and 135.
    EXPECT_NEAR(first.r, 20, 3);
    EXPECT_NEAR(first.g, 10, 3);
    EXPECT_EQ(first.b, 9);
    Rgb last = at(out, 30, 29, 25);
    EXPECT_NEAR(last.r, 165, 3);
    EXPECT_NEAR(last.g, 135, 3);
}

TEST(MonitorAt, FindsTheDisplayHoldingThePoint) {
    const std::vector<PixelBox> boxes{LEFT, RIGHT};
    struct Case {
        std::pair<int, int> point;
        PixelBox expected;
    };
    // Covers the extreme corners of both displays, then points on no display, which go to the
    // nearest: (150, 60) is about 10 pixels from the right display and 50 from the left.
    const Case cases[] = {
        {{0, 0}, LEFT},     {{99, 79}, LEFT},   {{100, 0}, RIGHT},
        {{199, 49}, RIGHT}, {{150, 60}, RIGHT},  // below the short display: nearest is the right
                                                 // one
        {{-20, 40}, LEFT},  {{500, 10}, RIGHT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(snapwell::monitor_at(boxes, c.point), c.expected)
            << c.point.first << "," << c.point.second;
    EXPECT_THROW(snapwell::monitor_at({}, {0, 0}), host::ValueError);
}

}  // namespace
