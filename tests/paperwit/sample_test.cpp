/*
 * Checks the built-in sample page, which other tests use as their reference: its size, colours,
 * text position and the way prepare treats it. Positions are measured from the raw pixels, three
 * bytes to a pixel, without any recognition.
 */
#include <gtest/gtest.h>

#include "paperwit/paperwit.h"
#include "paperwit/prepare.h"

namespace {

TEST(SampleDocument, IsAFreshIdenticalWhiteRgbPageEachTime) {
    imaging::Image first = paperwit::sample_document();
    imaging::Image second = paperwit::sample_document();
    EXPECT_EQ(first.width(), 860);
    EXPECT_EQ(first.height(), 370);
    EXPECT_EQ(first.bands(), 3);
    // Different underlying images with equal pixels: the page is drawn anew and not handed out
    // from a shared copy.
    EXPECT_NE(&first.vips(), &second.vips());
    std::vector<std::uint8_t> a = imaging::pixels(first), b = imaging::pixels(second);
    EXPECT_EQ(a, b);
    // Black text on white: the corners are white and some ink reaches black.
    EXPECT_EQ(a[0], 255);
    EXPECT_EQ(a.back(), 255);
    auto stats = imaging::band_stats(first);
    EXPECT_EQ(stats.minimum[0], 0);
    EXPECT_EQ(stats.median[0], 255);
}

TEST(SampleDocument, TheTextStartsAtTheLeftMarginAndFitsTheWidth) {
    imaging::Image sample = paperwit::sample_document();
    std::vector<std::uint8_t> px = imaging::pixels(sample);
    // The starting values lie outside the page, so a page with no dark pixel leaves left at 860
    // and fails the margin check.
    int left = sample.width(), right = -1, top = sample.height();
    for (int y = 0; y < sample.height(); ++y)
        for (int x = 0; x < sample.width(); ++x)
            if (px[(std::size_t(y) * sample.width() + x) * 3] < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
            }
    EXPECT_NEAR(left, 34, 3);  // the glyphs' own side bearing lies within a few pixels
    EXPECT_NEAR(top, 20, 8);   // capitals start a little below the line's top
    // The right margin must be at least as wide as the left one: ink stays below column 826.
    EXPECT_LT(right, 860 - 34);
}

TEST(SampleDocument, IsEnlargedTwofoldAndNotInverted) {
    auto prepared = paperwit::prepare(paperwit::sample_document());
    ASSERT_TRUE(prepared);
    // Twofold is the most allowed, and 1720 × 740 stays under both the side and the area cap.
    EXPECT_EQ(prepared->gray.width(), 1720);
    EXPECT_EQ(prepared->gray.height(), 740);
    EXPECT_FALSE(prepared->inverted);
}

}  // namespace
