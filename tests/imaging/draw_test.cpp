/*
 * Checks rectangle and text drawing by reading the finished pixels back. Rectangle results are
 * compared position by position with an outline worked out by brute force, while text results are
 * reduced to a bounding box and two pixel counts, so their bounds can leave room for differences
 * in glyph shape. The drawing calls return a new image, and several tests reuse one source page
 * for more than one call, so a call that wrote into its source would upset the later cases.
 */
#include <gtest/gtest.h>

#include <set>

#include "imaging/fixtures.h"
#include "imaging/imaging.h"

using namespace imaging;

namespace {

const Rgb ORANGE{0xf2, 0xba, 0x76};

// The positions whose red band equals the ink's, as (x, y) pairs.
std::set<std::pair<int, int>> inked(const Image& image, int red = ORANGE.red) {
    std::vector<std::uint8_t> px = pixels(image);
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (imaging_test::at(px, image, x, y) == red) out.insert({x, y});
    return out;
}

// What an outline through (l, t) and (r, b) with the given width covers, clipped to w × h.
std::set<std::pair<int, int>> expected_outline(int w, int h, int l, int t, int r, int b,
                                               int width) {
    std::set<std::pair<int, int>> out;
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x) {
            // With left 2, right 10 and width 1 this keeps x < 3 and x > 9, so columns 2 and 10
            // both belong to the line. Once the width exceeds the box, as in {4, 4, 8, 7} with
            // width 10, the condition holds everywhere and the box is filled.
            bool on_line = x < l + width || x > r - width || y < t + width || y > b - width;
            if (on_line && x >= 0 && y >= 0 && x < w && y < h) out.insert({x, y});
        }
    return out;
}

TEST(DrawRectangle, OutlineRunsThroughBothCornersAndGrowsInwards) {
    struct Case {
        PixelBox box;
        int width;
    };
    // Some boxes hang over the 20 × 15 image. For {-9, -9, 40, 40} with width 3 the lines cover -9
    // to -7 and 38 to 40, so nothing visible may change although the box surrounds the whole
    // image.
    const Case cases[] = {
        {{2, 3, 10, 12}, 1},   {{2, 3, 10, 12}, 3}, {{0, 0, 19, 14}, 2},
        {{15, 10, 25, 30}, 2}, {{-4, -4, 5, 5}, 3}, {{-9, -9, 40, 40}, 3},
        {{4, 4, 8, 7}, 10},    {{6, 6, 6, 6}, 1},   {{30, 30, 40, 40}, 3},
    };
    Image black = Image::solid(20, 15, {0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.box << " width " << c.width);
        Image out = draw_rectangle(black, c.box, ORANGE, c.width);
        EXPECT_EQ(out.width(), 20);
        EXPECT_EQ(inked(out), expected_outline(20, 15, c.box.left, c.box.top, c.box.right,
                                               c.box.bottom, c.width));
    }
    // The input is left alone.
    EXPECT_TRUE(inked(black).empty());
}

TEST(DrawRectangle, KeepsTheModeAndMakesInkOpaque) {
    Image clear = imaging_test::generated(8, 8, 4, [](int, int, int) { return 0; });
    Image out = draw_rectangle(clear, {1, 1, 6, 6}, ORANGE, 1);
    ASSERT_EQ(out.bands(), 4);
    std::vector<std::uint8_t> px = pixels(out);
    EXPECT_EQ(imaging_test::at(px, out, 1, 1, 1), ORANGE.green);
    EXPECT_EQ(imaging_test::at(px, out, 1, 1, 3), 255);
    EXPECT_EQ(imaging_test::at(px, out, 3, 3, 3), 0);
    EXPECT_THROW(draw_rectangle(clear, {5, 1, 4, 6}, ORANGE, 1), host::ValueError);
}

struct Ink {
    // The extremes start out of reach so that the first dark pixel replaces them. Without one,
    // right and bottom stay at -1 and pass a check against an upper bound, so look at count before
    // relying on the box.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0, partial = 0;
};

// Where the pixels darker than the white ground lie.
Ink ink_of(const Image& image) {
    Image grey = to_grey(image);
    std::vector<std::uint8_t> px = pixels(grey);
    Ink ink;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            int v = imaging_test::at(px, grey, x, y);
            if (v == 255) continue;
            // A value of 200 counts as partial only, 60 as partial and as ink, and 0 as ink only,
            // so faint fringes do not widen the box.
            if (v > 0) ++ink.partial;
            if (v > 127) continue;
            ++ink.count;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

TEST(DrawText, CapitalsSitBelowTheTopLeftAtTheGivenSize) {
    Image page = Image::solid(860, 370, {255, 255, 255});
    Image out = draw_text(page, 34, 20, "SAMPLE INSURANCE DOCUMENT", "DejaVu Sans", 27, {0, 0, 0});
    Ink ink = ink_of(out);
    ASSERT_GT(ink.count, 500);
    EXPECT_GE(ink.left, 34);
    EXPECT_LE(ink.left, 38);
    // The ascender space above the capitals, then about 0.73 em of capital height.
    EXPECT_GE(ink.top, 22);
    EXPECT_LE(ink.top, 28);
    // 0.73 × 27 is about 19.7 rows, which the range of 18 to 21 brackets.
    EXPECT_GE(ink.bottom - ink.top + 1, 18);
    EXPECT_LE(ink.bottom - ink.top + 1, 21);
    EXPECT_LT(ink.right, 600);
    // Antialiased edges, not a hard threshold.
    EXPECT_GT(ink.partial, ink.count / 10);
    EXPECT_TRUE(ink_of(page).count == 0);
}

TEST(DrawText, LongestSampleLineFitsAndDescendersStayNearTheLine) {
    Image page = Image::solid(860, 370, {255, 255, 255});
    Image out = draw_text(page, 34, 74, "Insurer: North Valley Example Mutual", "DejaVu Sans", 27,
                          {0, 0, 0});
    Ink ink = ink_of(out);
    EXPECT_LT(ink.right, 860 - 34);
    EXPECT_GE(ink.top, 74);
    EXPECT_LT(ink.bottom, 74 + 34);
}

TEST(DrawText, TextIsPlainAndClipped) {
    Image page = Image::solid(300, 60, {255, 255, 255});
    // Markup characters are drawn as themselves; a layout error would throw instead.
    Ink marked = ink_of(draw_text(page, 5, 5, "<b>Fish & Chips</b>", "DejaVu Sans", 20, {0, 0, 0}));
    Ink plain = ink_of(draw_text(page, 5, 5, "Fish & Chips", "DejaVu Sans", 20, {0, 0, 0}));
    // If the tags were parsed they would vanish, and both lines would end at about the same
    // column.
    EXPECT_GT(marked.right, plain.right + 30);
    // Partly outside: what falls outside is dropped, the rest drawn.
    Ink edge = ink_of(draw_text(page, 250, 40, "Overflow", "DejaVu Sans", 20, {0, 0, 0}));
    EXPECT_GT(edge.count, 0);
    EXPECT_EQ(edge.right, 299);
    EXPECT_EQ(ink_of(draw_text(page, 400, 400, "Gone", "DejaVu Sans", 20, {0, 0, 0})).count, 0);
    EXPECT_EQ(ink_of(draw_text(page, 5, 5, "  ", "DejaVu Sans", 20, {0, 0, 0})).count, 0);
}

TEST(DrawText, UsesTheColourAndKeepsAlpha) {
    Image page =
        imaging_test::generated(120, 40, 4, [](int, int, int b) { return b == 3 ? 77 : 255; });
    Image out = draw_text(page, 2, 2, "Red", "DejaVu Sans", 24, {255, 0, 0});
    ASSERT_EQ(out.bands(), 4);
    std::vector<std::uint8_t> px = pixels(out);
    int solid = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // Red is 255 in the page and in the ink, so no degree of blending may change it; green and
        // blue reach 0 only where the ink covers a pixel fully.
        EXPECT_EQ(px[i], 255);
        EXPECT_EQ(px[i + 3], 77);
        if (px[i + 1] == 0 && px[i + 2] == 0) ++solid;
    }
    EXPECT_GT(solid, 20);
}

}  // namespace
