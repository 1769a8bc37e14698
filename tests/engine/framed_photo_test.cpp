/*
 * Checks the search for a photo framed by plain margins, first step by step and then as a whole.
 * longest_band picks a run of active entries from a mask, flat_border judges whether a strip of
 * margin is of one colour, and thumbnail_box_in_image scales the bands found on a thumbnail back
 * to image pixels. The framed_photo_box tests then run on drawn canvases, with exact boxes where
 * the image is as small as its thumbnail and a tolerance where it is scaled down.
 */
#include <gtest/gtest.h>

#include "engine/test_images.h"
#include "norvane_app/engine/engine.h"

namespace engine {
// Googletest finds this by the namespace of Band, so it must stay in engine; failed comparisons
// then show the two ends instead of raw bytes.
void PrintTo(const Band& band, std::ostream* out) {
    *out << "(" << band.start << ", " << band.end << ")";
}
}  // namespace engine

namespace {

using namespace engine;
using engine_test::Canvas;
using engine_test::GREY;
using engine_test::WHITE;

// Both ends of a range are active here, while the end of a Band is exclusive: the range {40, 80}
// is expected back as Band{40, 81}.
std::vector<bool> mask(int length, std::initializer_list<std::pair<int, int>> true_ranges) {
    std::vector<bool> m(length, false);
    for (auto [first, last] : true_ranges)
        for (int i = first; i <= last; ++i) m[i] = true;
    return m;
}

TEST(LongestBand, RunsBridgeShortHolesAndTheLongestSpanWins) {
    struct Case {
        const char* name;
        std::vector<bool> mask;
        std::optional<Band> expected;
    };
    // The step that still bridges grows with the mask length: 3 on 100 entries, where 10 already
    // splits, but 10 on 450 entries, where 11 splits. Runs are compared by span and not by active
    // entries: 0, 3, 6, 9 and 12 span 13 and beat the 11 solid entries from 50 to 60, but lose to
    // the 14 from 50 to 63.
    const Case cases[] = {
        {"longest of three", mask(100, {{10, 20}, {24, 30}, {40, 80}}), Band{40, 81}},
        {"a step of exactly the gap bridges", mask(100, {{10, 20}, {23, 30}}), Band{10, 31}},
        {"equal spans: the earliest", mask(100, {{0, 10}, {20, 30}}), Band{0, 11}},
        {"gap 10 on 450 entries", mask(450, {{0, 10}, {20, 30}}), Band{0, 31}},
        {"a step of 11 splits on 450 entries", mask(450, {{0, 10}, {21, 25}}), Band{0, 11}},
        {"bridged holes beat a denser shorter run",
         mask(100, {{0, 0}, {3, 3}, {6, 6}, {9, 9}, {12, 12}, {50, 60}}), Band{0, 13}},
        {"a longer dense run beats bridged holes",
         mask(100, {{0, 0}, {3, 3}, {6, 6}, {9, 9}, {12, 12}, {50, 63}}), Band{50, 64}},
        {"single entry", mask(100, {{99, 99}}), Band{99, 100}},
        {"nothing active", mask(100, {}), std::nullopt},
        {"empty mask", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(longest_band(c.mask), c.expected);
    }
}

// A 10 × 10 strip of one colour with some pixels set to others.
RgbBlock strip(int rows, int cols, std::array<std::int16_t, 3> base) {
    RgbBlock s{rows, cols, {}};
    for (int i = 0; i < rows * cols; ++i) s.values.insert(s.values.end(), base.begin(), base.end());
    return s;
}
// The index counts pixels, and each pixel holds three consecutive values.
void set(RgbBlock& s, int index, std::array<std::int16_t, 3> colour) {
    std::copy(colour.begin(), colour.end(), s.values.begin() + 3 * index);
}

TEST(FlatBorder, ShareOfPixelsCloseToTheMedianColour) {
    struct Case {
        const char* name;
        RgbBlock strip;
        bool flat;
    };
    // Builds 100 pixels of which at most 15 differ from 100, so the median stays at 100 on each
    // channel. The limit lies between 85 and 86 close pixels: with 14 far ones, a single pixel 9
    // away still makes 86, while one that is 10 away on a single channel leaves 85 and the strip
    // is not flat.
    auto with = [](int close_nines, int tens, int far) {
        RgbBlock s = strip(10, 10, {100, 100, 100});
        int i = 100 - close_nines - tens - far;  // the rest stay exactly at the median
        for (int k = 0; k < close_nines; ++k) set(s, i++, {109, 91, 100});
        for (int k = 0; k < tens; ++k) set(s, i++, {100, 110, 100});
        for (int k = 0; k < far; ++k) set(s, i++, {200, 0, 50});
        return s;
    };
    // Half the pixels are 95 and half 105. The mean of the middle two is 100, which leaves every
    // pixel 5 away; taking either middle value instead would put half of them 10 away and fail the
    // strip.
    auto split = [] {
        RgbBlock s = strip(10, 10, {95, 95, 95});
        for (int i = 50; i < 100; ++i) set(s, i, {105, 105, 105});
        return s;
    };
    const Case cases[] = {
        {"86 close", with(0, 0, 14), true},
        {"85 close", with(0, 0, 15), false},
        {"9 away is close", with(1, 0, 14), true},
        {"10 away on one channel is not", with(0, 1, 14), false},
        {"even count: the median is the mean of the middle two", split(), true},
        {"2 rows", strip(2, 50, {7, 7, 7}), false},
        {"2 columns", strip(50, 2, {7, 7, 7}), false},
        {"3 × 3 uniform", strip(3, 3, {7, 7, 7}), true},
        {"empty", strip(0, 0, {7, 7, 7}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flat_border(c.strip), c.flat);
    }
}

TEST(FramedPhoto, MapsThumbnailBandsOutwardToImagePixels) {
    // The column band comes first, then the row band, the thumbnail size and the image size. Rows
    // 20 to 183 of 203 on 1080 pixels give 106.4 and 973.6, widened to 106 and 974, so rounding
    // never cuts into the photo.
    EXPECT_EQ(thumbnail_box_in_image({36, 324}, {20, 183}, {360, 203}, {1920, 1080}),
              (PixelBox{192, 106, 1728, 974}));
    EXPECT_EQ(thumbnail_box_in_image({0, 360}, {0, 203}, {360, 203}, {1920, 1080}),
              (PixelBox{0, 0, 1920, 1080}));
    EXPECT_EQ(thumbnail_box_in_image({1, 2}, {1, 2}, {3, 3}, {10, 10}), (PixelBox{3, 3, 7, 7}));
}

TEST(FramedPhoto, FindsAPhotoInsideFlatMargins) {
    // A screenshot: a photo on a white page.
    const PixelBox photo{300, 150, 980, 650};
    const auto box = framed_photo_box(Canvas(1280, 800).grey_noise(photo).image());
    // Stops here when nothing was found, since the lines below dereference the optional.
    ASSERT_TRUE(box);
    // The thumbnail is 360 wide: the box covers the photo, at most about two thumbnail pixels more.
    const int slack = 2 * 1280 / 360 + 1;
    // Each edge is bounded on both sides: the box may not cut into the photo, nor reach further
    // out than slack, which is 2560 / 360 = 7 plus 1, so 8 pixels.
    EXPECT_LE(box->left, photo.left);
    EXPECT_GE(box->left, photo.left - slack);
    EXPECT_LE(box->top, photo.top);
    EXPECT_GE(box->top, photo.top - slack);
    EXPECT_GE(box->right, photo.right);
    EXPECT_LE(box->right, photo.right + slack);
    EXPECT_GE(box->bottom, photo.bottom);
    EXPECT_LE(box->bottom, photo.bottom + slack);
}

TEST(FramedPhoto, ExactBoxWhenTheImageIsItsOwnThumbnail) {
    struct Case {
        const char* name;
        PixelBox photo;
    };
    const Case cases[] = {
        {"centred", {80, 60, 271, 310}},
        // The strips beyond an edge the photo touches are empty, so only the other pair counts.
        {"touching the left edge", {0, 100, 200, 260}},
        {"touching the bottom edge", {100, 150, 300, 360}},
        {"touching the top and bottom", {100, 0, 250, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(framed_photo_box(Canvas(360, 360, GREY).grey_noise(c.photo).image()), c.photo);
    }
}

TEST(FramedPhoto, NothingWithoutAFramedPhoto) {
    struct Case {
        const char* name;
        imaging::Image image;
    };
    // Each image breaks one condition of the search. A photo touching both left and top leaves
    // neither pair of opposite margins complete, and 300 × 300 pixels in 1000 × 1000 are only 9
    // percent of the image.
    const Case cases[] = {
        {"uniform", imaging::Image::solid(1000, 700, {40, 90, 200})},
        {"photo filling the image", Canvas(800, 600).grey_noise({0, 0, 800, 600}).image()},
        {"photo touching left and top", Canvas(360, 360).grey_noise({0, 0, 200, 200}).image()},
        {"too small a share of the image",
         Canvas(1000, 1000).grey_noise({400, 400, 700, 700}).image()},
        // A steep ramp has no edges for the band search but is far from one colour.
        {"margins that are not flat",
         Canvas(360, 360).ramp({0, 0, 360, 360}).grey_noise({80, 60, 280, 300}).image()},
        {"143 pixels wide", Canvas(143, 1000).grey_noise({22, 200, 121, 800}).image()},
        // The thumbnail is one column wide: no row has neighbours to compare.
        {"one thumbnail column", Canvas(144, 144 * 360).grey_noise({0, 0, 144, 144 * 360}).image()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(framed_photo_box(c.image), std::nullopt);
    }
}

TEST(FramedPhoto, SearchesFrom144PixelsOnTheShorterSide) {
    // The same layout as the 143 pixel case above, one pixel wider, so the pair pins the limit.
    // One thumbnail pixel covers 1000 / 360 = 2.8 image pixels here, which is why the edges may be
    // off by up to 4.
    const auto box = framed_photo_box(Canvas(144, 1000).grey_noise({22, 200, 122, 800}).image());
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->left, 22, 4);
    EXPECT_NEAR(box->right, 122, 4);
    EXPECT_NEAR(box->top, 200, 4);
    EXPECT_NEAR(box->bottom, 800, 4);
}

}  // namespace
