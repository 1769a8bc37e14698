/*
 * Checks the step that makes an image ready for recognition: the choice of size, the refusal of
 * images not worth reading, the inversion of dark pages and the change to one grey band. The size
 * rules are tested first as pure arithmetic through scaled_size and scale_factor, then again on
 * real images through prepare, which returns nothing for a refused image. Most pages come from one
 * generator whose ground and ink levels can be set.
 */
#include "paperwit/prepare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using imaging::Image;
using imaging::Size;

// A grey page with dark text-like bars, so it is neither flat nor dark.
Image page(int width, int height, std::uint8_t ground = 235, std::uint8_t ink = 20) {
    std::vector<std::uint8_t> px(std::size_t(width) * height, ground);
    // Ink fills every third band of rows, in every second block of columns, so it covers about a
    // sixth of a large page and the median stays at the ground level. A 400 × 300 page has bands
    // 25 high and blocks 20 wide. The max calls keep the divisors at 1 or more on pages under 12
    // high or 20 wide.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((y / std::max(1, height / 12)) % 3 == 1 && (x / std::max(1, width / 20)) % 2 == 0)
                px[std::size_t(y) * width + x] = ink;
    return Image::from_pixels(px.data(), width, height, 1);
}

TEST(ScaleCaps, LongerSideAreaAndEnlargementWithADeadBand) {
    struct Case {
        int w, h;
        Size size;
    };
    // The factor is the least of 2, 2200 over the longer side, and the square root of 3,000,000
    // over the area. For 7000 × 5000 the area decides: √(3/35) ≈ 0.2928 gives 2049 × 1464. For 100
    // × 30000 the longer side decides: 0.0733 gives 7 × 2200.
    for (const Case& c :
         std::vector<Case>{{36, 36, {72, 72}},          // enlarged twofold at most
                           {1000, 1000, {1732, 1732}},  // area cap
                           {4000, 3000, {2000, 1500}},  // area cap
                           {1920, 1080, {2200, 1238}},  // longer side; 1237.5 rounds to even
                           {860, 370, {1720, 740}},     // the sample document
                           {1600, 1900, {1600, 1900}},  // factor 0.993: within the dead band
                           {2200, 1000, {2200, 1000}},  // factor 1.0
                           {2300, 1000, {2300, 1000}},  // factor 0.957: still within
                           {2400, 1000, {2200, 917}},   // factor 0.917: resized
                           {7000, 5000, {2049, 1464}},
                           {100, 30000, {7, 2200}},
                           {1, 1, {2, 2}}}) {
        EXPECT_EQ(paperwit::scaled_size(c.w, c.h), c.size) << c.w << " × " << c.h;
    }
    // The factor itself comes back unrounded; only the sizes are rounded to whole pixels.
    EXPECT_DOUBLE_EQ(paperwit::scale_factor(36, 36), 2.0);
    EXPECT_DOUBLE_EQ(paperwit::scale_factor(4000, 3000), 0.5);
}

TEST(Prepare, RejectsTinyAndFlatImages) {
    EXPECT_FALSE(paperwit::prepare(page(30, 2000)));  // shorter side below 36
    EXPECT_FALSE(paperwit::prepare(page(2000, 35)));
    EXPECT_FALSE(paperwit::prepare(page(1, 5000)));  // a one-pixel strip
    EXPECT_FALSE(paperwit::prepare(Image::solid(1200, 900, {255, 255, 255})));  // blank page
    EXPECT_FALSE(paperwit::prepare(page(400, 300, 120, 124)));                  // contrast too low
    // 36 is the smallest shorter side accepted, and the enlargement happens after that test.
    auto small = paperwit::prepare(page(36, 36));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->gray.width(), 72);
    EXPECT_EQ(small->gray.height(), 72);
    EXPECT_EQ(small->gray.bands(), 1);
    EXPECT_DOUBLE_EQ(small->scale, 2.0);
}

TEST(Prepare, ScalesToTheCaps) {
    for (auto [w, h, out_w, out_h] : std::vector<std::array<int, 4>>{{1000, 1000, 1732, 1732},
                                                                     {4000, 3000, 2000, 1500},
                                                                     {1920, 1080, 2200, 1238},
                                                                     {1600, 1900, 1600, 1900}}) {
        // The last size lies in the dead band, so its image must come out with its dimensions
        // unchanged.
        auto prepared = paperwit::prepare(page(w, h));
        ASSERT_TRUE(prepared) << w << " × " << h;
        EXPECT_EQ(prepared->gray.width(), out_w);
        EXPECT_EQ(prepared->gray.height(), out_h);
    }
}

TEST(Prepare, InvertsLightTextOnADarkGround) {
    // The median tells ground from ink here, since the ink covers too little of the page to move
    // it: 10 before inversion, above 200 after.
    auto dark = paperwit::prepare(page(400, 300, 10, 240));
    ASSERT_TRUE(dark);
    EXPECT_TRUE(dark->inverted);
    auto stats = imaging::band_stats(dark->gray);
    EXPECT_GT(stats.median[0], 200);  // the ground is now light
    auto light = paperwit::prepare(page(400, 300));
    ASSERT_TRUE(light);
    EXPECT_FALSE(light->inverted);
    EXPECT_GT(imaging::band_stats(light->gray).median[0], 200);
}

TEST(Prepare, TurnsColourToGreyAndLeavesTheInputAlone) {
    Image colour = Image::solid(200, 100, {200, 30, 30});
    // The frame gives the image a second tone; a plain red one would be refused as flat before its
    // bands could be checked.
    colour = imaging::draw_rectangle(colour, {20, 20, 180, 80}, {0, 0, 255}, 6);
    auto prepared = paperwit::prepare(colour);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->gray.bands(), 1);
    EXPECT_EQ(colour.bands(), 3);
    EXPECT_EQ(colour.width(), 200);
}

}  // namespace
