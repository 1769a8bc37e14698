/*
 * Checks which verdict assessment draws from two whole-image scores, the flagged regions and the
 * image itself. The first test varies scores and regions on an image large enough to judge; the
 * other two keep the regions empty and vary the size of the image, or of the photo framed inside
 * it.
 */
#include <gtest/gtest.h>

#include "engine/test_images.h"
#include "norvane_app/engine/engine.h"

namespace {

using namespace engine;
using engine_test::Canvas;
using engine_test::GREY;

TEST(Assessment, FirstRuleThatAppliesGivesTheVerdict) {
    // Both sides exceed the 160 pixels tested below, so size does not affect these cases.
    const imaging::Image plain = imaging::Image::solid(400, 300, GREY);
    const std::vector<PixelBox> none;
    const std::vector<PixelBox> one{{0, 0, 200, 150}};
    struct Case {
        const char* name;
        Scores scores;
        std::vector<PixelBox> regions;
        Verdict expected;
    };
    // Thresholds are inclusive: 0.65 flags and 0.6499999999 does not. Two flags outrank a region,
    // and a region outranks a single flag.
    const Case cases[] = {
        {"both at their thresholds", {0.65, 0.65}, none, "elevated"},
        {"both flag, regions or not", {0.99, 0.7}, one, "elevated"},
        {"one model and a region", {0.9, 0.3}, one, "regional"},
        {"one model", {0.9, 0.3}, none, "mixed"},
        {"the other model", {0.3, 0.65}, none, "mixed"},
        {"just under a threshold", {0.6499999999, 0.1}, none, "low"},
        {"a region without any whole-image flag", {0.1, 0.2}, one, "regional"},
        {"nothing at all", {0.1, 0.2}, none, "low"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assessment(c.scores, c.regions, plain), c.expected);
    }
}

// The shorter side decides, whichever it is: 159 is too little and 160 is enough.
TEST(Assessment, TooLittleDetailToJudge) {
    const Scores quiet{0.1, 0.2};
    EXPECT_EQ(assessment(quiet, {}, imaging::Image::solid(159, 1000, GREY)), "limited");
    EXPECT_EQ(assessment(quiet, {}, imaging::Image::solid(1000, 159, GREY)), "limited");
    EXPECT_EQ(assessment(quiet, {}, imaging::Image::solid(160, 1000, GREY)), "low");
    // A small image still gets "mixed" when one model flags it.
    EXPECT_EQ(assessment({0.1, 0.8}, {}, imaging::Image::solid(100, 100, GREY)), "mixed");
}

TEST(Assessment, FramedPhotoUnder192PixelsIsTooSmallToJudge) {
    struct Case {
        PixelBox photo;
        Verdict expected;
    };
    const Case cases[] = {
        {{80, 60, 271, 310}, "limited"},  // 191 wide
        {{80, 60, 272, 310}, "low"},      // 192 wide
        {{60, 80, 310, 271}, "limited"},  // 191 tall
        {{60, 80, 310, 272}, "low"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.photo);
        const imaging::Image image = Canvas(360, 360, GREY).grey_noise(c.photo).image();
        // Fatal, because the verdict means nothing unless the noise patch is found to the pixel:
        // 271 - 80 = 191 falls short, 272 - 80 = 192 does not.
        ASSERT_EQ(framed_photo_box(image), c.photo);
        EXPECT_EQ(assessment({0.1, 0.2}, {}, image), c.expected);
    }
}

}  // namespace
